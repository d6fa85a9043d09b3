import QtQuick
import Tarnwick.Notch

// One dev server: its port, project or command, pid, and the open, copy and
// stop buttons.
Rectangle {
    id: row
    required property ExpandedViewModel panel
    required property var model

    implicitHeight: line.implicitHeight + 12
    radius: 11
    antialiasing: true
    color: Qt.rgba(1, 1, 1, hover.hovered ? 0.09 : 0.045)

    HoverHandler { id: hover }
    Accessible.role: Accessible.ListItem
    Accessible.name: row.model.portText + " " + row.model.name
    Accessible.description: row.model.detail
    Accessible.ignored: !row.visible

    // The port (64 px at least), the title block taking the room the
    // buttons leave, the buttons.
    Row {
        id: line
        x: 10
        y: 6
        width: row.width - 20
        spacing: 10

        PlainText {
            id: port
            width: Math.max(64, Math.ceil(implicitWidth))
            y: Math.round((line.height - height) / 2)
            text: row.model.portText
            color: Theme.sourceColor("port")
            font.family: Theme.monoFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Column {
            width: Math.max(0, line.width - port.width - buttons.width - 2 * line.spacing)
            y: Math.round((line.height - height) / 2)
            spacing: 2
            TitleLine {
                width: parent.width
                text: row.model.name
                tooltip: row.model.nameTooltip
                Chip {
                    visible: row.model.orphan
                    text: "orphan"
                    tint: Theme.warn
                    tooltip: "Nothing owns it any more: its terminal or agent session is gone"
                }
            }
            PlainText {
                width: parent.width
                text: row.model.detail
                color: Qt.rgba(1, 1, 1, 0.45)
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.family: Theme.monoFamily
                font.pointSize: Theme.points(10.5)
            }
        }
        Row {
            id: buttons
            width: Math.ceil(implicitWidth)
            y: Math.round((line.height - height) / 2)
            spacing: 4
            opacity: hover.hovered ? 1 : 0.55
            IconButton {
                symbol: "safari"
                help: "Open in browser"
                onClicked: row.panel.openPort(row.model.port)
            }
            IconButton {
                symbol: "doc.on.doc"
                help: "Copy URL"
                onClicked: row.panel.copyPortUrl(row.model.port)
            }
            IconButton {
                symbol: "xmark"
                help: "Stop process (SIGTERM)"
                onClicked: row.panel.stopPort(row.model.port)
            }
        }
    }
}
