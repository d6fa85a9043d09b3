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
    // Rows that scroll out go back to a pool: a stream of new events reuses
    // them instead of making and destroying a delegate for each.
    reuseItems: true
    Accessible.role: Accessible.List

    // Benchmarks read the frames drawn while a list scrolls.
    onMovingChanged: console.debug(motionLog, moving ? "list motion starts" : "list motion stops")
    LoggingCategory {
        id: motionLog
        name: "tarnwick.brell.motion"
        defaultLogLevel: LoggingCategory.Warning
    }
}
