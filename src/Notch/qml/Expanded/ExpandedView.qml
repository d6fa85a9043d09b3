import QtQuick
import Tarnwick.Notch

// The expanded panel: the header across the notch line, the tabs with the
// quota and server badges, and the selected tab's list.
//
// While it has the keyboard (opened by the shortcut) the keys go through it:
// Tab and Shift+Tab go round the selected tab, the list and the header's
// buttons; Left and Right change the tab (or the button); Down goes from the
// tabs into the list and Up from its first row back; the rows take Enter,
// Delete and their own Left and Right; Escape closes the panel.
FocusScope {
    id: panel
    required property ExpandedViewModel model
    required property real notchWidth
    required property real notchHeight
    // The window has the keyboard: it starts on the selected tab.
    property bool keyboard: false
    signal closeRequested

    readonly property int tab: panel.model.tab
    readonly property var tabOrder: [ExpandedViewModel.Activity, ExpandedViewModel.Agents, ExpandedViewModel.Ci,
                                     ExpandedViewModel.Ports]

    function selectedTab() {
        return [activityTab, agentsTab, ciTab, portsTab][Math.max(0, panel.tabOrder.indexOf(panel.tab))]
    }
    // The selected tab's list while it has rows.
    function rows() {
        const list = [activityList, agentsList, ciList, portsList][Math.max(0, panel.tabOrder.indexOf(panel.tab))]
        return list.rowView.visible && list.rowView.count > 0 ? list.rowView : null
    }
    function stops() {
        const list = panel.rows()
        return [panel.selectedTab()].concat(list ? [list] : []).concat([pauseButton, clearButton, settingsButton])
    }
    function step(forward) {
        const all = panel.stops()
        const at = all.findIndex(item => item.activeFocus)
        all[at < 0 ? 0 : (at + (forward ? 1 : all.length - 1)) % all.length].forceActiveFocus()
    }
    function moveTab(by) {
        const at = panel.tabOrder.indexOf(panel.tab)
        const next = Math.min(Math.max(at + by, 0), panel.tabOrder.length - 1)
        panel.model.selectTab(panel.tabOrder[next])
        panel.selectedTab().forceActiveFocus()
    }
    onKeyboardChanged: if (panel.keyboard) panel.selectedTab().forceActiveFocus()
    Component.onCompleted: if (panel.keyboard) panel.selectedTab().forceActiveFocus()
    Keys.onTabPressed: panel.step(true)
    Keys.onBacktabPressed: panel.step(false)
    Keys.onEscapePressed: panel.closeRequested()
    Keys.onUpPressed: if (panel.rows() && panel.rows().activeFocus) panel.selectedTab().forceActiveFocus()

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
                Keys.onLeftPressed: {
                    const buttons = [pauseButton, clearButton, settingsButton]
                    buttons[Math.max(0, buttons.findIndex(b => b.activeFocus) - 1)].forceActiveFocus()
                }
                Keys.onRightPressed: {
                    const buttons = [pauseButton, clearButton, settingsButton]
                    buttons[Math.min(2, buttons.findIndex(b => b.activeFocus) + 1)].forceActiveFocus()
                }
                IconButton {
                    id: pauseButton
                    symbol: panel.model.pauseSymbol
                    help: panel.model.pauseHelp
                    onClicked: panel.model.togglePause()
                }
                IconButton {
                    id: clearButton
                    symbol: "trash"
                    help: "Clear finished events"
                    onClicked: panel.model.clearFinished()
                }
                IconButton {
                    id: settingsButton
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
                Keys.onLeftPressed: panel.moveTab(-1)
                Keys.onRightPressed: panel.moveTab(1)
                Keys.onDownPressed: if (panel.rows()) panel.rows().forceActiveFocus()
                TabButton {
                    id: activityTab
                    symbol: "list.bullet"
                    title: "Activity"
                    selected: panel.tab === ExpandedViewModel.Activity
                    onClicked: panel.model.selectTab(ExpandedViewModel.Activity)
                }
                TabButton {
                    id: agentsTab
                    symbol: "sparkle"
                    title: "Agents"
                    count: panel.model.agentsCount
                    selected: panel.tab === ExpandedViewModel.Agents
                    onClicked: panel.model.selectTab(ExpandedViewModel.Agents)
                }
                TabButton {
                    id: ciTab
                    symbol: "gearshape.2"
                    title: "CI"
                    count: panel.model.ciCount
                    selected: panel.tab === ExpandedViewModel.Ci
                    onClicked: panel.model.selectTab(ExpandedViewModel.Ci)
                }
                TabButton {
                    id: portsTab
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
                id: activityList
                anchors.fill: parent
                visible: panel.tab === ExpandedViewModel.Activity
                panel: panel.model
                rows: panel.model.activity
                emptyIcon: "bell"
                emptyTitle: "Nothing yet"
                emptyHint: "brell run npm test\nbrell notify \"Deployed\" --status success"
            }
            EventList {
                id: agentsList
                anchors.fill: parent
                visible: panel.tab === ExpandedViewModel.Agents
                panel: panel.model
                rows: panel.model.agents
                emptyIcon: "sparkle"
                emptyTitle: "No agent sessions"
                emptyHint: "Settings → Integrations → Connect Claude Code"
            }
            CIList {
                id: ciList
                anchors.fill: parent
                visible: panel.tab === ExpandedViewModel.Ci
                panel: panel.model
            }
            PortList {
                id: portsList
                anchors.fill: parent
                visible: panel.tab === ExpandedViewModel.Ports
                panel: panel.model
            }
        }
    }
}
