import QtQuick
import Tarnwick.Notch

// One dev server: its port, project or command, pid, and the open, copy and
// stop buttons. With the keyboard on the row, Left and Right step through the
// buttons and Enter or Space presses the one stepped to.
Rectangle {
    id: row
    required property ExpandedViewModel panel
    required property var model
    // The button the keyboard stepped to; -1: the row itself.
    property int actionIndex: -1
    ListView.onIsCurrentItemChanged: row.actionIndex = -1
    onActiveFocusChanged: if (!row.activeFocus) row.actionIndex = -1

    implicitHeight: line.implicitHeight + 12
    radius: 11
    antialiasing: true
    color: Qt.rgba(1, 1, 1, hover.hovered ? 0.09 : 0.045)

    HoverHandler { id: hover }
    Accessible.role: Accessible.ListItem
    Accessible.name: row.model.portText + " " + row.model.name
    Accessible.description: row.model.detail
    Accessible.ignored: !row.visible

    FocusRing {
        visible: row.activeFocus && row.actionIndex < 0
        outside: 0
        cornerRadius: row.radius
    }
    Keys.onPressed: (event) => {
        const buttons = [openButton, copyButton, stopButton]
        switch (event.key) {
        case Qt.Key_Right:
            row.actionIndex = Math.min(row.actionIndex + 1, buttons.length - 1)
            break
        case Qt.Key_Left:
            row.actionIndex = Math.max(row.actionIndex - 1, -1)
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            // The row itself has no click of its own.
            if (row.actionIndex >= 0)
                buttons[row.actionIndex].clicked()
            break
        default:
            return
        }
        event.accepted = true
    }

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
            opacity: hover.hovered || row.activeFocus ? 1 : 0.55
            IconButton {
                id: openButton
                symbol: "safari"
                help: "Open in browser"
                about: row.model.portText
                current: row.activeFocus && row.actionIndex === 0
                onClicked: row.panel.openPort(row.model.port)
            }
            IconButton {
                id: copyButton
                symbol: "doc.on.doc"
                help: "Copy URL"
                about: row.model.portText
                current: row.activeFocus && row.actionIndex === 1
                onClicked: row.panel.copyPortUrl(row.model.port)
            }
            IconButton {
                id: stopButton
                symbol: "xmark"
                help: "Stop process (SIGTERM)"
                about: row.model.portText
                current: row.activeFocus && row.actionIndex === 2
                onClicked: row.panel.stopPort(row.model.port)
            }
        }
    }
}
