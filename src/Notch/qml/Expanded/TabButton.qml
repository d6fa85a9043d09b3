import QtQuick
import Tarnwick.Notch

// One tab: its symbol, its title and, above 0, its count, on a capsule while
// selected. In the keyboard's path; Enter or Space selects it.
Capsule {
    id: tab
    property string symbol
    property string title
    property int count: 0
    property bool selected: false
    signal clicked

    color: tab.selected ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    readonly property color ink: Qt.rgba(1, 1, 1, tab.selected ? 1 : 0.55)

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: tab.symbol
            size: 10.5
            color: tab.ink
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: tab.title
            color: tab.ink
            font.family: Theme.fontFamily
            font.pointSize: Theme.points(11.5)
            font.weight: Font.Medium
        }
        Capsule {
            visible: tab.count > 0
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(1, 1, 1, 0.18)
            implicitWidth: countText.implicitWidth + 10
            implicitHeight: countText.implicitHeight + 2
            PlainText {
                id: countText
                anchors.centerIn: parent
                text: tab.count
                color: tab.ink
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.bold: true
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: tab.clicked()
    }
    FocusRing { visible: tab.activeFocus }
    Keys.onReturnPressed: tab.clicked()
    Keys.onEnterPressed: tab.clicked()
    Keys.onSpacePressed: tab.clicked()

    // Press is the tab's one action, as a click: without focusable off, Qt
    // lists a focus action first, which screen readers take as the default.
    Accessible.role: Accessible.PageTab
    Accessible.name: tab.title
    Accessible.description: tab.count > 0 ? String(tab.count) : ""
    Accessible.selectable: true
    Accessible.selected: tab.selected
    Accessible.focusable: false
    Accessible.ignored: !tab.visible
    Accessible.onPressAction: if (tab.visible) tab.clicked()
}
