import QtQuick
import Tarnwick.Notch

// A round button with one symbol; its help text is its tooltip and its
// accessible name.
Item {
    id: button
    property string symbol
    property string help
    signal clicked

    implicitWidth: 24
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        antialiasing: true
        color: area.containsMouse ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(1, 1, 1, 0.07)
    }
    Symbol {
        anchors.centerIn: parent
        name: button.symbol
        size: 13
        color: Qt.rgba(1, 1, 1, 0.88)
    }
    // A press puts the tooltip away until the pointer comes back.
    property bool tipDismissed: false
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onPressed: button.tipDismissed = true
        onContainsMouseChanged: if (!containsMouse) button.tipDismissed = false
        onClicked: button.clicked()
    }
    ToolTip {
        shown: area.containsMouse && !button.tipDismissed && button.help.length > 0
        text: button.help
    }

    // Only while shown: a screen reader finds and presses what is on screen,
    // never a button of a hidden tab or row.
    Accessible.role: Accessible.Button
    Accessible.name: button.help
    Accessible.ignored: !button.visible
    Accessible.focusable: false
    Accessible.onPressAction: if (button.visible) button.clicked()
}
