import QtQuick
import Tarnwick.Notch

// The live event in one line: the title from the left edge up to the status
// at the right (no screen here has a camera housing to leave room for), and
// below either the subtitle or the approval row with its diff.
Column {
    id: view
    required property LiveViewModel vm
    required property real notchHeight
    spacing: 0

    // The notch line.
    Item {
        width: view.width
        height: view.notchHeight

        Row {
            id: left
            x: 8
            // All the width left of the trailing part, less a gap as wide as
            // the line's padding.
            width: Math.max(0, parent.width - 16 - right.width - 8)
            height: parent.height
            spacing: 7
            StatusIcon {
                anchors.verticalCenter: parent.verticalCenter
                kind: view.vm.icon
                symbol: view.vm.iconSymbol
                color: view.vm.iconColor
                size: 13
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, left.width - 15 - left.spacing)
                text: view.vm.title
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }

        Row {
            id: right
            anchors.right: parent.right
            anchors.rightMargin: 8
            height: parent.height
            spacing: 6
            layoutDirection: Qt.LeftToRight

            // Running: subagents and the running indicator.
            Row {
                visible: view.vm.trailing === LiveViewModel.Running
                anchors.verticalCenter: parent.verticalCenter
                spacing: 7
                Row {
                    id: subagents
                    visible: view.vm.subagents > 0
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Symbol {
                        name: "person.2.fill"
                        size: 9
                        color: Qt.rgba(1, 1, 1, 0.6)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    PlainText {
                        text: view.vm.subagents
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.family: Theme.fontFamily
                        font.pointSize: Theme.points(11.5)
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    HoverHandler { id: subagentsHover }
                    ToolTip {
                        shown: subagentsHover.hovered
                        text: view.vm.subagentsTooltip
                    }
                }
                ProgressText {
                    visible: view.vm.running !== LiveViewModel.Elapsed
                    anchors.verticalCenter: parent.verticalCenter
                    value: view.vm.ringValue
                    ringColor: view.vm.ringColor
                    text: view.vm.runningText
                    HoverHandler { id: runningHover }
                    ToolTip {
                        shown: runningHover.hovered && view.vm.runningTooltip.length > 0
                        text: view.vm.runningTooltip
                    }
                }
                PlainText {
                    visible: view.vm.running === LiveViewModel.Elapsed
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.vm.runningText
                    color: Qt.rgba(1, 1, 1, 0.75)
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.points(11.5)
                    font.weight: Font.DemiBold
                }
            }
            PlainText {
                visible: view.vm.trailing === LiveViewModel.Text
                anchors.verticalCenter: parent.verticalCenter
                text: view.vm.trailingText
                color: view.vm.trailingColor
                font.family: Theme.fontFamily
                font.pointSize: Theme.points(11.5)
                font.weight: Font.DemiBold
            }
            Symbol {
                visible: view.vm.trailing === LiveViewModel.Symbol
                anchors.verticalCenter: parent.verticalCenter
                name: view.vm.trailingSymbol
                size: 11.5
                color: view.vm.trailingColor
            }
            // Others badge.
            Capsule {
                visible: view.vm.others > 0
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(1, 1, 1, 0.16)
                implicitWidth: othersText.implicitWidth + 10
                implicitHeight: othersText.implicitHeight + 2
                PlainText {
                    id: othersText
                    anchors.centerIn: parent
                    text: view.vm.othersText
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                }
                HoverHandler { id: othersHover }
                ToolTip {
                    shown: othersHover.hovered
                    text: view.vm.othersTooltip
                }
            }
        }
    }

    // The approval row and the edit it asks for, made only while asking:
    // most live events never show them.
    Loader {
        active: view.vm.asking
        visible: active
        width: view.width
        height: active ? 22 + (view.vm.hasDiff ? 6 : 10) : 0
        sourceComponent: Item {
            Row {
                id: approvalRow
                x: 14
                width: parent.width - 28
                height: 22
                spacing: 8

                RiskBadge {
                    id: risk
                    visible: view.vm.risk.length > 0
                    reason: view.vm.risk
                    anchors.verticalCenter: parent.verticalCenter
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: approvalRow.width - (risk.visible ? risk.width + approvalRow.spacing : 0)
                           - (stat.visible ? stat.width + approvalRow.spacing : 0) - buttons.width - approvalRow.spacing
                    text: view.vm.approvalText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    color: Qt.rgba(1, 1, 1, 0.85)
                    font.family: Theme.monoFamily
                    font.pointSize: Theme.points(11.5)
                }
                DiffStat {
                    id: stat
                    visible: view.vm.hasDiff
                    anchors.verticalCenter: parent.verticalCenter
                    newFile: view.vm.diffNewFile
                    newText: view.vm.diffNewText
                    addedText: view.vm.diffAddedText
                    removedText: view.vm.diffRemovedText
                }
                ApprovalButtons {
                    id: buttons
                    vm: view.vm
                    compact: true
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
    Loader {
        active: view.vm.asking && view.vm.hasDiff
        visible: active
        width: view.width
        sourceComponent: Item {
            implicitHeight: diff.implicitHeight + 4
            DiffPreview {
                id: diff
                x: 14
                width: parent.width - 28
                height: implicitHeight
                rows: view.vm.diffRows
                more: view.vm.diffMore
            }
        }
    }

    // The detail line.
    Item {
        visible: !view.vm.asking && view.vm.showsDetail && view.vm.detail.length > 0
        width: view.width
        height: detail.implicitHeight + 8
        PlainText {
            id: detail
            x: 14
            width: parent.width - 28
            horizontalAlignment: Text.AlignHCenter
            text: view.vm.detail
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: Qt.rgba(1, 1, 1, 0.72)
            font.family: Theme.fontFamily
            font.pointSize: Theme.points(11.5)
        }
    }
}
