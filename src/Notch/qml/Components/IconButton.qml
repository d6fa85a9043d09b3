import QtQuick
import Tarnwick.Notch

// A round button with one symbol; its help text is its tooltip and its
// accessible name. Enter or Space presses it while it has the keyboard.
Item {
    id: button
    property string symbol
    property string help
    // What the button acts on, for a screen reader (a row's title).
    property string about
    // The keyboard is on it, though it has no focus of its own (a row's buttons).
    property bool current: false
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
    FocusRing {
        visible: button.activeFocus || button.current
    }
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: button.clicked()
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
    Accessible.description: button.about
    Accessible.ignored: !button.visible
    Accessible.focusable: false
    Accessible.onPressAction: if (button.visible) button.clicked()
}
