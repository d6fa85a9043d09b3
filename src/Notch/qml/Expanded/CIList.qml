import QtQuick
import Tarnwick.Notch

// The watched repositories' workflow runs, or why there are none.
Item {
    id: list
    required property ExpandedViewModel panel
    // The list, where the keyboard goes (shown only while it has rows).
    readonly property alias rowView: rowView

    EmptyState {
        anchors.fill: parent
        visible: list.panel.ciView === ExpandedViewModel.NotWatched
        icon: "gearshape.2"
        title: "No repositories watched"
        hint: "Settings → Integrations → GitHub Actions"
        onCopyRequested: (text) => list.panel.copyText(text)
    }
    EmptyState {
        anchors.fill: parent
        visible: list.panel.ciView === ExpandedViewModel.Message
        icon: "gearshape.2"
        title: list.panel.ciEmptyTitle
        hint: list.panel.ciEmptyHint
        onCopyRequested: (text) => list.panel.copyText(text)
    }
    RowList {
        id: rowView
        anchors.fill: parent
        visible: list.panel.ciView === ExpandedViewModel.List
        model: list.panel.ciRuns
        delegate: CIRow {
            width: ListView.view.width
            panel: list.panel
            // A row resting in the pool is nobody's: hidden, screen readers skip it.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true
        }
    }
}
