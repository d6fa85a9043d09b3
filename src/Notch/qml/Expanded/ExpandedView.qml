import QtQuick
import Tarnwick.Notch

// The expanded panel: the header across the notch line, the tabs with the
// quota and server badges, and the selected tab's list.
Item {
    id: panel
    required property ExpandedViewModel model
    required property real notchWidth
    required property real notchHeight

    readonly property int tab: panel.model.tab

    Column {
        id: stack
        x: 14
        width: panel.width - 28
        height: panel.height - 14
        spacing: 10

        // Header: wordmark and status left of the notch, buttons right of it.
        Item {
            id: header
            width: stack.width
            height: panel.notchHeight

            Row {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: (header.width - panel.notchWidth) / 2 - 8
                spacing: 6
                Wordmark {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                }
                PlainText {
                    id: status
                    visible: panel.model.statusText.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.model.statusText
                    color: Theme.brell
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: status.text
                    Accessible.ignored: !status.visible
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                IconButton {
                    symbol: panel.model.pauseSymbol
                    help: panel.model.pauseHelp
                    onClicked: panel.model.togglePause()
                }
                IconButton {
                    symbol: "trash"
                    help: "Clear finished events"
                    onClicked: panel.model.clearFinished()
                }
                IconButton {
                    symbol: "gearshape.fill"
                    help: "Settings"
                    onClicked: panel.model.openSettings()
                }
            }
        }

        // Tabs, then the badges at the far end.
        Item {
            id: tabsRow
            width: stack.width
            height: tabs.implicitHeight

            Row {
                id: tabs
                spacing: 4
                TabButton {
                    symbol: "list.bullet"
                    title: "Activity"
                    selected: panel.tab === ExpandedViewModel.Activity
                    onClicked: panel.model.selectTab(ExpandedViewModel.Activity)
                }
                TabButton {
                    symbol: "sparkle"
                    title: "Agents"
                    count: panel.model.agentsCount
                    selected: panel.tab === ExpandedViewModel.Agents
                    onClicked: panel.model.selectTab(ExpandedViewModel.Agents)
                }
                TabButton {
                    symbol: "gearshape.2"
                    title: "CI"
                    count: panel.model.ciCount
                    selected: panel.tab === ExpandedViewModel.Ci
                    onClicked: panel.model.selectTab(ExpandedViewModel.Ci)
                }
                TabButton {
                    symbol: "network"
                    title: "Ports"
                    count: panel.model.portsCount
                    selected: panel.tab === ExpandedViewModel.Ports
                    onClicked: panel.model.selectTab(ExpandedViewModel.Ports)
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: panel.model.quotas
                    delegate: QuotaBadge {
                        required property var modelData
                        anchors.verticalCenter: parent.verticalCenter
                        agent: modelData.agent
                        labeled: modelData.labeled
                        parts: modelData.parts
                    }
                }
                // The local API's state and port.
                Row {
                    id: server
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        antialiasing: true
                        color: panel.model.serverOffline ? Theme.bad : Theme.ok
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: panel.model.serverText
                        color: Qt.rgba(1, 1, 1, 0.5)
                        font.family: Theme.monoFamily
                        font.pointSize: Theme.points(10.5)
                    }
                    HoverHandler { id: serverHover }
                    ToolTip {
                        shown: serverHover.hovered
                        text: panel.model.serverTooltip
                    }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: panel.model.serverText
                    Accessible.description: panel.model.serverTooltip
                    Accessible.ignored: !server.visible
                }
            }
        }

        // The selected tab. Every list stays made, so each keeps its scroll
        // position while another tab shows.
        Item {
            width: stack.width
            height: stack.height - header.height - tabsRow.height - 2 * stack.spacing

            EventList {
                anchors.fill: parent
                visible: panel.tab === ExpandedViewModel.Activity
                panel: panel.model
                rows: panel.model.activity
                emptyIcon: "bell"
                emptyTitle: "Nothing yet"
                emptyHint: "brell run npm test\nbrell notify \"Deployed\" --status success"
            }
            EventList {
                anchors.fill: parent
                visible: panel.tab === ExpandedViewModel.Agents
                panel: panel.model
                rows: panel.model.agents
                emptyIcon: "sparkle"
                emptyTitle: "No agent sessions"
                emptyHint: "Settings → Integrations → Connect Claude Code"
            }
            CIList {
                anchors.fill: parent
                visible: panel.tab === ExpandedViewModel.Ci
                panel: panel.model
            }
            PortList {
                anchors.fill: parent
                visible: panel.tab === ExpandedViewModel.Ports
                panel: panel.model
            }
        }
    }
}
