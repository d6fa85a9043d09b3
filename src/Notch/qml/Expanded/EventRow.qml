import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import Tarnwick.Notch

// One event: status, title block and the trailing part (approval buttons,
// the row's buttons while hovered, or its time), then the edit preview and
// the active subagents. A click runs the row's open action.
Rectangle {
    id: row
    required property ExpandedViewModel panel
    required property var model
    readonly property bool hovered: hover.hovered

    implicitHeight: Math.max(40, lines.implicitHeight + 14)
    radius: 11
    antialiasing: true
    color: Qt.rgba(1, 1, 1, row.hovered ? 0.09 : 0.045)

    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        onClicked: row.panel.openEvent(row.model.eventId)
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: row.model.title
    Accessible.description: row.model.subtitle
    Accessible.onPressAction: row.panel.openEvent(row.model.eventId)

    // What the approval buttons read and answer through.
    QtObject {
        id: approval
        readonly property string denyTooltip: row.model.denyTooltip
        readonly property string alwaysTooltip: row.model.alwaysTooltip
        readonly property string allowTooltip: row.model.allowTooltip
        readonly property string allowLabel: row.model.allowLabel
        readonly property bool canAlways: row.model.canAlways
        readonly property bool risky: row.model.risky
        function answer(kind) {
            const answers = [ExpandedViewModel.Deny, ExpandedViewModel.Always, ExpandedViewModel.Allow]
            const which = kind === LiveViewModel.Deny ? 0 : kind === LiveViewModel.Always ? 1 : 2
            row.panel.answer(row.model.eventId, answers[which])
        }
    }

    Column {
        id: lines
        x: 10
        y: Math.max(7, (row.height - implicitHeight) / 2)
        width: row.width - 20
        spacing: 6

        RowLayout {
            width: lines.width
            spacing: 10

            // 24 high: the line keeps its height when the buttons replace the time.
            Item {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 24
                Layout.alignment: Qt.AlignVCenter
                StatusIcon {
                    anchors.centerIn: parent
                    kind: row.model.icon
                    symbol: row.model.iconSymbol
                    color: row.model.iconColor
                    size: 15
                }
            }

            // Title block.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                TitleLine {
                    Layout.fillWidth: true
                    text: row.model.title
                    Chip {
                        visible: row.model.projectChip
                        text: row.model.project
                    }
                    Symbol {
                        visible: row.model.muted
                        anchors.verticalCenter: parent.verticalCenter
                        name: "speaker.slash.fill"
                        size: 9
                        color: Qt.rgba(1, 1, 1, 0.4)
                        HoverHandler { id: mutedHover }
                        Controls.ToolTip.visible: mutedHover.hovered
                        Controls.ToolTip.delay: 600
                        Controls.ToolTip.text: row.model.mutedTooltip
                    }
                    Chip {
                        visible: row.model.planText.length > 0
                        text: row.model.planText
                        tint: row.model.planDone ? Theme.ok : Qt.rgba(1, 1, 1, 0.6)
                        tooltip: row.model.planTooltip
                    }
                    Chip {
                        visible: row.model.contextText.length > 0
                        text: row.model.contextText
                        tint: row.model.contextWarn ? Theme.warn : Qt.rgba(1, 1, 1, 0.6)
                        tooltip: "Context window used; the agent compacts it when it fills up"
                    }
                }
                Text {
                    id: subtitle
                    visible: row.model.subtitle.length > 0
                    Layout.fillWidth: true
                    text: row.model.subtitle
                    color: Qt.rgba(1, 1, 1, 0.55)
                    wrapMode: row.model.subtitleWraps ? Text.Wrap : Text.NoWrap
                    maximumLineCount: row.model.subtitleWraps ? 2 : 1
                    elide: row.model.subtitleWraps ? Text.ElideRight : Text.ElideMiddle
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    HoverHandler { id: subtitleHover }
                    Controls.ToolTip.visible: subtitleHover.hovered
                    Controls.ToolTip.delay: 600
                    Controls.ToolTip.text: row.model.subtitle
                }
            }

            ProgressRing {
                visible: row.model.ring
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                Layout.alignment: Qt.AlignVCenter
                value: row.model.ringValue
                color: row.model.ringColor
            }

            // Trailing part: the first that applies.
            Row {
                visible: row.model.asking
                Layout.alignment: Qt.AlignVCenter
                spacing: 10
                DiffStat {
                    visible: row.model.hasDiff
                    anchors.verticalCenter: parent.verticalCenter
                    newFile: row.model.diffNewFile
                    newText: row.model.diffNewText
                    addedText: row.model.diffAddedText
                    removedText: row.model.diffRemovedText
                }
                RiskBadge {
                    visible: row.model.risk.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    reason: row.model.risk
                }
                ApprovalButtons {
                    anchors.verticalCenter: parent.verticalCenter
                    vm: approval
                    compact: false
                }
            }
            Row {
                visible: !row.model.asking && row.hovered
                Layout.alignment: Qt.AlignVCenter
                spacing: 4
                IconButton {
                    visible: row.model.canOpen
                    symbol: "arrow.up.right"
                    help: row.model.openHelp
                    onClicked: row.panel.openEvent(row.model.eventId)
                }
                IconButton {
                    visible: row.model.canMute
                    symbol: row.model.muteSymbol
                    help: row.model.muteHelp
                    onClicked: row.panel.toggleMute(row.model.project)
                }
                IconButton {
                    symbol: "xmark"
                    help: "Dismiss"
                    onClicked: row.panel.dismiss(row.model.eventId)
                }
            }
            Text {
                visible: !row.model.asking && !row.hovered
                Layout.alignment: Qt.AlignVCenter
                text: row.model.timeText
                color: row.model.stale ? Theme.warn : Qt.rgba(1, 1, 1, 0.4)
                font.family: Theme.fontFamily
                font.pointSize: Theme.points(10.5)
                HoverHandler { id: timeHover }
                Controls.ToolTip.visible: timeHover.hovered && row.model.stale
                Controls.ToolTip.delay: 600
                Controls.ToolTip.text: "No activity from this session for a while; it may have stopped"
            }
        }

        // The edit waiting for approval.
        DiffPreview {
            visible: row.model.asking && row.model.hasDiff
            x: 30
            width: lines.width - 30
            height: visible ? implicitHeight : 0
            rows: row.model.diffRows
            more: row.model.diffMore
        }

        // Active subagents: the first few, then how many more.
        Column {
            visible: row.model.subagents.length > 0
            x: 30
            width: lines.width - 30
            spacing: 3
            Repeater {
                model: row.model.subagents
                delegate: RowLayout {
                    id: subagent
                    required property var modelData
                    width: parent.width
                    spacing: 6
                    Symbol {
                        name: "arrow.turn.down.right"
                        size: 9
                        color: Qt.rgba(1, 1, 1, 0.35)
                    }
                    Text {
                        text: subagent.modelData.type
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Medium
                    }
                    Text {
                        Layout.fillWidth: true
                        text: subagent.modelData.activity
                        color: Qt.rgba(1, 1, 1, 0.5)
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                    }
                    Text {
                        Layout.leftMargin: 6
                        text: subagent.modelData.duration
                        color: Qt.rgba(1, 1, 1, 0.4)
                        font.family: Theme.fontFamily
                        font.pointSize: Theme.points(10.5)
                    }
                }
            }
            Text {
                visible: row.model.subagentsMore.length > 0
                text: row.model.subagentsMore
                color: Qt.rgba(1, 1, 1, 0.4)
                font.family: Theme.fontFamily
                font.pointSize: Theme.points(10.5)
            }
        }
    }
}
