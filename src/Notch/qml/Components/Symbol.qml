import QtQuick
import Tarnwick.Notch

// One symbol of the icon font, by the views' symbol name.
PlainText {
    id: symbol
    property string name
    property real size: 13
    text: Theme.glyph(symbol.name)
    font.family: Theme.iconFamily
    font.pointSize: Theme.points(symbol.size)
    color: "white"
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
