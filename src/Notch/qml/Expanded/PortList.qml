import QtQuick
import Tarnwick.Notch

// The dev servers listening on local ports, behind a banner when several
// were left running by terminals or agents that are gone.
Item {
    id: list
    required property ExpandedViewModel panel
    // The list, where the keyboard goes (shown only while it has rows).
    readonly property alias rowView: rowView

    EmptyState {
        anchors.fill: parent
        visible: list.panel.ports.count === 0
        icon: "network"
        title: "No dev servers listening"
        hint: "Start one and it shows up here"
        onCopyRequested: (text) => list.panel.copyText(text)
    }
    RowList {
        id: rowView
        anchors.fill: parent
        visible: list.panel.ports.count > 0
        model: list.panel.ports
        header: Item {
            width: ListView.view.width
            height: banner.visible ? banner.height + 4 : 0
            Item {
                id: banner
                visible: list.panel.orphanBanner.length > 0
                x: 10
                width: parent.width - 20
                height: stopAll.implicitHeight + 2
                PlainText {
                    anchors.left: parent.left
                    anchors.right: stopAll.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: stopAll.verticalCenter
                    text: list.panel.orphanBanner
                    color: Qt.rgba(1, 1, 1, 0.55)
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                }
                PlainText {
                    id: stopAll
                    anchors.right: parent.right
                    text: "Stop all"
                    color: Theme.warn
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        cursorShape: Qt.PointingHandCursor
                        onClicked: list.panel.stopOrphans()
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: "Stop all"
                    Accessible.description: list.panel.orphanBanner
                    Accessible.ignored: !stopAll.visible
                    Accessible.focusable: false
                    Accessible.onPressAction: if (stopAll.visible) list.panel.stopOrphans()
                }
            }
        }
        delegate: PortRow {
            width: ListView.view.width
            panel: list.panel
            // A row resting in the pool is nobody's: hidden, screen readers skip it.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true
        }
    }
}
