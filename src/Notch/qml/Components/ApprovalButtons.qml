import QtQuick
import Tarnwick.Notch

// Deny, Always (when offered) and Allow for a pending request. vm is the
// live view model, or any object with the same tooltips, labels, flags and
// answer(LiveViewModel.Answer) (an event row's).
Row {
    id: buttons
    required property QtObject vm
    property bool compact: true
    spacing: 6

    PillButton {
        label: "Deny"
        tooltip: buttons.vm.denyTooltip
        color: Qt.rgba(1, 1, 1, 0.12)
        compact: buttons.compact
        onClicked: buttons.vm.answer(LiveViewModel.Deny)
    }
    PillButton {
        visible: buttons.vm.canAlways
        label: "Always"
        tooltip: buttons.vm.alwaysTooltip
        color: Qt.rgba(1, 1, 1, 0.12)
        compact: buttons.compact
        onClicked: buttons.vm.answer(LiveViewModel.Always)
    }
    PillButton {
        label: buttons.vm.allowLabel
        tooltip: buttons.vm.allowTooltip
        color: buttons.vm.risky ? Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.22) : Theme.brell
        textColor: buttons.vm.risky ? Theme.bad : "black"
        compact: buttons.compact
        onClicked: buttons.vm.answer(LiveViewModel.Allow)
    }
}
