import QtQuick
import QtQuick.Controls.Basic as Controls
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

    Text {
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
    Controls.ToolTip.visible: hover.hovered && chip.tooltip.length > 0
    Controls.ToolTip.delay: 600
    Controls.ToolTip.text: chip.tooltip

    Accessible.role: Accessible.StaticText
    Accessible.name: chip.text
    Accessible.description: chip.tooltip
}
