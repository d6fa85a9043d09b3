import QtQuick
import Tarnwick.Notch

// One event: status, title block and the trailing part (approval buttons,
// the row's buttons while hovered, or its time), then the edit preview and
// the active subagents. A click runs the row's open action. With the
// keyboard on the row, Left and Right step through its buttons, Enter or
// Space does what the one stepped to does (the row itself: a click), Delete
// dismisses.
Rectangle {
    id: row
    required property ExpandedViewModel panel
    required property var model
    readonly property bool hovered: hover.hovered
    // The row's buttons show under the pointer and the keyboard, and all the
    // time while a screen reader listens: it finds only what is shown.
    readonly property bool showsActions: row.hovered || row.activeFocus || Theme.assistive
    // The button the keyboard stepped to; -1: the row itself.
    property int actionIndex: -1
    ListView.onIsCurrentItemChanged: row.actionIndex = -1
    onActiveFocusChanged: if (!row.activeFocus) row.actionIndex = -1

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
    Accessible.ignored: !row.visible
    Accessible.onPressAction: if (row.visible) row.panel.openEvent(row.model.eventId)

    FocusRing {
        visible: row.activeFocus && row.actionIndex < 0
        outside: 0
        cornerRadius: row.radius
    }
    Keys.onPressed: (event) => {
        const buttons = row.model.asking ? [] : [openButton, muteButton, dismissButton].filter(b => b.visible)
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
            if (row.actionIndex >= 0 && row.actionIndex < buttons.length)
                buttons[row.actionIndex].clicked()
            else
                row.panel.openEvent(row.model.eventId)
            break
        case Qt.Key_Delete:
            row.panel.dismiss(row.model.eventId)
            break
        default:
            return
        }
        event.accepted = true
    }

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

        // Status, the title block taking the room the others leave, then the
        // ring and the trailing part, each centred on the line. Widths are
        // whole pixels and the centring rounds, so that the parts sit on
        // the pixel grid.
        Row {
            id: line
            width: lines.width
            spacing: 10

            // 24 high: the line keeps its height when the buttons replace the time.
            Item {
                width: 20
                height: 24
                y: Math.round((line.height - height) / 2)
                StatusIcon {
                    anchors.centerIn: parent
                    kind: row.model.icon
                    symbol: row.model.iconSymbol
                    color: row.model.iconColor
                    size: 15
                }
            }

            // Title block.
            Column {
                width: Math.max(0, line.width - 20 - line.spacing
                                - (ring.visible ? ring.width + line.spacing : 0)
                                - (asking.visible ? asking.width + line.spacing : 0)
                                - (trailing.visible ? trailing.width + line.spacing : 0))
                y: Math.round((line.height - height) / 2)
                spacing: 2

                TitleLine {
                    width: parent.width
                    text: row.model.title
                    tooltip: row.model.urlText
                    Chip {
                        visible: row.model.projectChip
                        text: row.model.projectText
                    }
                    Symbol {
                        visible: row.model.muted
                        anchors.verticalCenter: parent.verticalCenter
                        name: "speaker.slash.fill"
                        size: 9
                        color: Qt.rgba(1, 1, 1, 0.4)
                        HoverHandler { id: mutedHover }
                        ToolTip {
                            shown: mutedHover.hovered
                            text: row.model.mutedTooltip
                        }
                        // Only this symbol says the project is muted: read it out.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.model.mutedTooltip
                        Accessible.ignored: !visible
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
                PlainText {
                    id: subtitle
                    visible: row.model.subtitle.length > 0
                    width: parent.width
                    text: row.model.subtitle
                    color: Qt.rgba(1, 1, 1, 0.55)
                    wrapMode: row.model.subtitleWraps ? Text.Wrap : Text.NoWrap
                    maximumLineCount: row.model.subtitleWraps ? 2 : 1
                    elide: row.model.subtitleWraps ? Text.ElideRight : Text.ElideMiddle
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    HoverHandler { id: subtitleHover }
                    ToolTip {
                        shown: subtitleHover.hovered
                        text: row.model.subtitle
                    }
                }
            }

            ProgressRing {
                id: ring
                visible: row.model.ring
                width: 14
                height: 14
                y: Math.round((line.height - height) / 2)
                value: row.model.ringValue
                color: row.model.ringColor
            }

            // Trailing part: the first that applies. The parts a row seldom
            // shows are made only while it shows them: a long list scrolls
            // and updates faster with fewer items in each row.
            Loader {
                id: asking
                active: row.model.asking
                visible: active
                y: Math.round((line.height - height) / 2)
                sourceComponent: Row {
                    width: Math.ceil(implicitWidth)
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
            }
            // The row's buttons stay made: rows pass under a resting pointer
            // as the list scrolls, and making them at each would cost frames.
            // They take the time's place while they show.
            Item {
                id: trailing
                visible: !row.model.asking
                width: row.showsActions ? actions.width : time.width
                height: Math.max(actions.height, time.height)
                y: Math.round((line.height - height) / 2)
                Row {
                    id: actions
                    visible: row.showsActions
                    width: Math.ceil(implicitWidth)
                    anchors.right: parent.right
                    y: Math.round((trailing.height - height) / 2)
                    spacing: 4
                    IconButton {
                        id: openButton
                        visible: row.model.canOpen
                        symbol: "arrow.up.right"
                        help: row.model.openHelp
                        about: row.model.title
                        current: row.activeFocus && row.actionIndex === 0
                        onClicked: row.panel.openEvent(row.model.eventId)
                    }
                    IconButton {
                        id: muteButton
                        visible: row.model.canMute
                        symbol: row.model.muteSymbol
                        help: row.model.muteHelp
                        about: row.model.title
                        current: row.activeFocus && row.actionIndex === (openButton.visible ? 1 : 0)
                        onClicked: row.panel.toggleMute(row.model.project)
                    }
                    IconButton {
                        id: dismissButton
                        symbol: "xmark"
                        help: "Dismiss"
                        about: row.model.title
                        current: row.activeFocus
                                 && row.actionIndex === (openButton.visible ? 1 : 0) + (muteButton.visible ? 1 : 0)
                        onClicked: row.panel.dismiss(row.model.eventId)
                    }
                }
                PlainText {
                    id: time
                    width: Math.ceil(implicitWidth)
                    visible: !row.showsActions
                    anchors.right: parent.right
                    y: Math.round((trailing.height - height) / 2)
                    text: row.model.timeText
                    color: row.model.stale ? Theme.warn : Qt.rgba(1, 1, 1, 0.4)
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.points(10.5)
                    HoverHandler { id: timeHover }
                    ToolTip {
                        shown: timeHover.hovered && row.model.stale
                        text: "No activity from this session for a while; it may have stopped"
                    }
                }
            }
        }

        // The edit waiting for approval.
        Loader {
            active: row.model.asking && row.model.hasDiff
            visible: active
            x: 30
            width: lines.width - 30
            sourceComponent: DiffPreview {
                    rows: row.model.diffRows
                    more: row.model.diffMore
            }
        }

        // Active subagents: the first few, then how many more.
        Loader {
            active: row.model.subagents.length > 0
            visible: active
            x: 30
            width: lines.width - 30
            sourceComponent: Column {
                spacing: 3
                Repeater {
                    model: row.model.subagents
                    // Type and activity on the left, the duration 6 px further off.
                    delegate: Row {
                        id: subagent
                        required property var modelData
                        width: parent.width
                        spacing: 6
                        Symbol {
                            id: arrow
                            y: Math.round((subagent.height - height) / 2)
                            name: "arrow.turn.down.right"
                            size: 9
                            color: Qt.rgba(1, 1, 1, 0.35)
                        }
                        PlainText {
                            id: type
                            width: Math.ceil(implicitWidth)
                            y: Math.round((subagent.height - height) / 2)
                            text: subagent.modelData.type
                            color: "white"
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                        PlainText {
                            y: Math.round((subagent.height - height) / 2)
                            width: Math.max(0, subagent.width - arrow.width - type.width
                                            - 3 * subagent.spacing - durationSlot.width)
                            text: subagent.modelData.activity
                            color: Qt.rgba(1, 1, 1, 0.5)
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                        }
                        Item {
                            id: durationSlot
                            width: 6 + duration.width
                            height: duration.height
                            y: Math.round((subagent.height - height) / 2)
                            PlainText {
                                id: duration
                                x: 6
                                width: Math.ceil(implicitWidth)
                                text: subagent.modelData.duration
                                color: Qt.rgba(1, 1, 1, 0.4)
                                font.family: Theme.fontFamily
                                font.pointSize: Theme.points(10.5)
                            }
                        }
                    }
                }
                PlainText {
                    visible: row.model.subagentsMore.length > 0
                    text: row.model.subagentsMore
                    color: Qt.rgba(1, 1, 1, 0.4)
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.points(10.5)
                }
            }
        }
    }
}
