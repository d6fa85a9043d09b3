import QtQuick
import Tarnwick.Notch

// A small monospaced label on a faint capsule, optionally tinted.
Capsule {
    id: chip
    property string text
    property color tint: Qt.rgba(1, 1, 1, 0.6)
    property string tooltip
    color: Qt.rgba(1, 1, 1, 0.08)
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 2

    PlainText {
        id: label
        anchors.centerIn: parent
        text: chip.text
        color: chip.tint
        maximumLineCount: 1
        font.family: Theme.monoFamily
        font.pixelSize: 10
        font.weight: Font.Medium
    }
    HoverHandler { id: hover }
    ToolTip {
        shown: hover.hovered && chip.tooltip.length > 0
        text: chip.tooltip
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: chip.text
    Accessible.description: chip.tooltip
    Accessible.ignored: !chip.visible
}
