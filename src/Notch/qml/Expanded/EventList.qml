import QtQuick
import Tarnwick.Notch

// The events of the Activity or Agents tab, or a placard when there are none.
Item {
    id: list
    required property ExpandedViewModel panel
    // The list, where the keyboard goes (shown only while it has rows).
    readonly property alias rowView: rowView
    required property EventListModel rows
    property string emptyIcon
    property string emptyTitle
    property string emptyHint

    EmptyState {
        anchors.fill: parent
        visible: list.rows.count === 0
        icon: list.emptyIcon
        title: list.emptyTitle
        hint: list.emptyHint
        onCopyRequested: (text) => list.panel.copyText(text)
    }
    RowList {
        id: rowView
        anchors.fill: parent
        visible: list.rows.count > 0
        model: list.rows
        delegate: EventRow {
            width: ListView.view.width
            panel: list.panel
            // A row resting in the pool is nobody's: hidden, screen readers skip it.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true
        }
    }
}
