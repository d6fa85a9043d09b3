import QtQuick
import Tarnwick.Notch

// An agent's rate limits: a ring and "5h 42%" per limit, with the agent's
// name in front when several agents report.
Row {
    id: badge
    property string agent
    property bool labeled
    // {label, value, text, ringColor, textColor, tooltip} per limit.
    property var parts: []
    spacing: 8

    PlainText {
        visible: badge.labeled
        anchors.verticalCenter: parent.verticalCenter
        text: badge.agent
        color: Qt.rgba(1, 1, 1, 0.4)
        font.family: Theme.fontFamily
        font.pointSize: Theme.points(10.5)
        font.weight: Font.Medium
    }
    Repeater {
        model: badge.parts
        delegate: Row {
            id: part
            required property var modelData
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            ProgressRing {
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                value: part.modelData.value
                color: part.modelData.ringColor
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: part.modelData.text
                color: part.modelData.textColor
                font.family: Theme.fontFamily
                font.pointSize: Theme.points(10.5)
                font.weight: Font.Medium
            }
            HoverHandler { id: hover }
            ToolTip {
                shown: hover.hovered
                text: part.modelData.tooltip
            }
            Accessible.role: Accessible.StaticText
            Accessible.name: part.modelData.text
            Accessible.description: part.modelData.tooltip
            Accessible.ignored: !part.visible
        }
    }
}
