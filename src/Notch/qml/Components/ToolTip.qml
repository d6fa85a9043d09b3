import QtQuick
import Tarnwick.Notch

// A tooltip for the item it is declared in: once `shown` has held for the
// delay, its text shows beside that item, in the panel's tooltip layer, until
// `shown` turns false or the item goes. Draws nothing itself.
Item {
    id: tip
    property string text
    property bool shown
    property int delay: 600
    // The item the tooltip belongs to and is placed against.
    readonly property Item target: parent
    readonly property bool wanted: shown && text.length > 0

    visible: false
    width: 0
    height: 0

    onWantedChanged: {
        if (wanted) {
            delayTimer.restart()
        } else {
            delayTimer.stop()
            ToolTips.hide(tip)
        }
    }
    Timer {
        id: delayTimer
        interval: tip.delay
        onTriggered: ToolTips.show(tip)
    }
    Component.onDestruction: ToolTips.hide(tip)
}
