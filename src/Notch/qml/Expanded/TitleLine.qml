import QtQuick
import Tarnwick.Notch

// A row's title in one line, cut at the end only when the chips after it
// need the room.
Item {
    id: line
    property string text
    property string tooltip
    default property alias chips: chipRow.data
    implicitHeight: Math.max(title.implicitHeight, chipRow.implicitHeight)
    implicitWidth: title.implicitWidth + (chipRow.width > 0 ? 6 + chipRow.width : 0)

    PlainText {
        id: title
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, line.width - (chipRow.width > 0 ? chipRow.width + 6 : 0))
        text: line.text
        color: "white"
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pointSize: Theme.points(12.5)
        font.weight: Font.DemiBold
        HoverHandler { id: hover }
        ToolTip {
            shown: hover.hovered && line.tooltip.length > 0
            text: line.tooltip
        }
    }
    Row {
        id: chipRow
        x: title.width + 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }
}
