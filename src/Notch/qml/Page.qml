import QtQuick

// One page of the brell's content: it fades and grows in from 94 % when made,
// and fades and shrinks out before it goes; with reduced motion (`still`) it
// only fades, briefly.
Item {
    id: page
    property bool still: false
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    opacity: 0
    scale: still ? 1 : 0.94
    transformOrigin: Item.Top
    property bool entering: enter.running
    signal gone

    function leave() {
        enter.stop()
        exit.start()
    }

    ParallelAnimation {
        id: enter
        running: true
        NumberAnimation { target: page; property: "opacity"; to: 1; duration: page.still ? 120 : 320; easing.type: Easing.OutCubic }
        NumberAnimation { target: page; property: "scale"; to: 1; duration: page.still ? 0 : 320; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: exit
        ParallelAnimation {
            NumberAnimation { target: page; property: "opacity"; to: 0; duration: page.still ? 80 : 200; easing.type: Easing.InCubic }
            NumberAnimation { target: page; property: "scale"; to: page.still ? 1 : 0.94; duration: page.still ? 0 : 200; easing.type: Easing.InCubic }
        }
        ScriptAction {
            script: {
                page.gone()
                page.destroy()
            }
        }
    }
}
