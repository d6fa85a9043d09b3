pragma Singleton
import QtQuick

// The panel shows one tooltip at a time: the ToolTip whose delay ran out last
// and is still wanted. The root's ToolTipLayer draws it.
QtObject {
    property Item current: null

    function show(tip) {
        current = tip
    }
    // Only the tip on show may take itself away: one that just lost its hover
    // must not hide the tooltip another item has opened since.
    function hide(tip) {
        if (current === tip)
            current = null
    }
}
