import QtQuick
import Tarnwick.Notch

// The status of an event: a spinner while it runs, a pulsing dot while it
// waits, else a symbol in its colour.
Item {
    id: icon
    property int kind: LiveViewModel.Symbol
    property string symbol
    property color color: "white"
    property real size: 13
    implicitWidth: size + 2
    implicitHeight: size + 2

    Spinner {
        visible: icon.kind === LiveViewModel.Spinner
        anchors.centerIn: parent
        width: icon.size - 1
        height: icon.size - 1
        color: icon.color
    }
    PulseDot {
        visible: icon.kind === LiveViewModel.Pulse
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        color: icon.color
    }
    Symbol {
        visible: icon.kind === LiveViewModel.Symbol
        anchors.centerIn: parent
        name: icon.symbol
        size: icon.size
        color: icon.color
    }
}
