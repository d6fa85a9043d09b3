import QtQuick
import Tarnwick.Notch

// A plain capsule button with a text label: the whole capsule is the target.
Capsule {
    id: button
    property string label
    property string tooltip
    property color textColor: "white"
    property bool compact: true
    signal clicked

    implicitWidth: text.implicitWidth + 2 * (compact ? 9 : 11)
    implicitHeight: compact ? 22 : 24

    PlainText {
        id: text
        anchors.centerIn: parent
        text: button.label
        color: button.textColor
        font.family: Theme.fontFamily
        font.pointSize: Theme.points(button.compact ? 11 : 11.5)
        font.weight: Font.DemiBold
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
    ToolTip {
        shown: area.containsMouse && button.tooltip.length > 0
        text: button.tooltip
    }

    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.description: button.tooltip
    Accessible.ignored: !button.visible
    Accessible.focusable: false
    Accessible.onPressAction: if (button.visible) button.clicked()
}
