import QtQuick
import Tarnwick.Notch

// A list of rows that scrolls with the wheel and the touchpad, without
// scroll bars. While the pointer is over it, rows added above the ones in
// view push nothing: what is under the pointer stays there.
ListView {
    id: view
    clip: true
    spacing: 4
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    pixelAligned: true
    reuseItems: false
    Accessible.role: Accessible.List
}
