import QtQuick
import Tarnwick.Notch

// One workflow run: status, workflow and branch, repository and title, and
// how long ago it finished or how long it has run. A click opens the run.
Rectangle {
    id: row
    required property ExpandedViewModel panel
    required property var model

    implicitHeight: line.implicitHeight + 14
    radius: 11
    antialiasing: true
    color: Qt.rgba(1, 1, 1, hover.hovered ? 0.09 : 0.045)

    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        cursorShape: row.model.hasUrl ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.panel.openRun(row.model.runId)
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: row.model.workflow
    Accessible.description: row.model.detail
    Accessible.ignored: !row.visible
    Accessible.onPressAction: if (row.visible) row.panel.openRun(row.model.runId)

    // With the keyboard on the row, Enter or Space opens the run as a click does.
    FocusRing {
        visible: row.activeFocus
        outside: 0
        cornerRadius: row.radius
    }
    Keys.onReturnPressed: row.panel.openRun(row.model.runId)
    Keys.onEnterPressed: row.panel.openRun(row.model.runId)
    Keys.onSpacePressed: row.panel.openRun(row.model.runId)

    // Status, the title block taking the room the time leaves, the time.
    Row {
        id: line
        x: 10
        y: 7
        width: row.width - 20
        spacing: 10

        Item {
            width: 20
            height: 17
            y: Math.round((line.height - height) / 2)
            StatusIcon {
                anchors.centerIn: parent
                kind: row.model.icon
                symbol: row.model.iconSymbol
                color: row.model.iconColor
                size: 15
            }
        }
        Column {
            width: Math.max(0, line.width - 20 - time.width - 2 * line.spacing)
            y: Math.round((line.height - height) / 2)
            spacing: 2
            TitleLine {
                width: parent.width
                text: row.model.workflow
                Chip { text: row.model.branch }
            }
            PlainText {
                width: parent.width
                text: row.model.detail
                color: Qt.rgba(1, 1, 1, 0.55)
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: 11
            }
        }
        PlainText {
            id: time
            width: Math.ceil(implicitWidth)
            y: Math.round((line.height - height) / 2)
            text: row.model.timeText
            color: Qt.rgba(1, 1, 1, 0.4)
            font.family: Theme.fontFamily
            font.pointSize: Theme.points(10.5)
        }
    }
}
