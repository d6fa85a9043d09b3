import QtQuick
import Tarnwick.Notch

// A list of rows that scrolls with the wheel and the touchpad, without
// scroll bars. While the pointer is over it, or once it is scrolled down,
// rows added, moved or removed above the ones in view push nothing: what is
// under the pointer stays there. At the top with the pointer elsewhere, a new
// first row shows at the top and pushes the others down.
ListView {
    id: view
    clip: true
    spacing: 4
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    pixelAligned: true
    // Rows that scroll out go back to a pool: a stream of new events reuses
    // them instead of making and destroying a delegate for each.
    reuseItems: true
    // Rows are made as they scroll into view, not ahead of it: every frame
    // visits, hovers and syncs fewer rows. A row made at the edge costs about
    // as much either way, and a glide makes one every few frames at most.
    cacheBuffer: 0
    Accessible.role: Accessible.List
    Accessible.ignored: !view.visible
    // The keyboard: Up and Down move between rows (the current row has the
    // focus); Up from the first row goes on to the panel, which takes it to
    // the tabs. Keyboard moves keep the row in view.
    keyNavigationEnabled: true
    onCurrentIndexChanged: if (view.activeFocus && view.currentIndex >= 0) view.positionViewAtIndex(view.currentIndex, ListView.Contain)
    onActiveFocusChanged: if (view.activeFocus && view.currentIndex < 0 && view.count > 0) view.currentIndex = 0

    // Benchmarks read the frames drawn while the list glides fast enough
    // that every step of the animation moves it by a pixel or more (slower,
    // pixel-aligned steps change nothing, and no frame is due). The velocity
    // Qt reports is the last step's, and a wheel's glide slows by up to
    // 100 px/s a step: 250 px/s leaves the next step a pixel at the least.
    // At either end the list stands still, though the glide's time runs on.
    readonly property bool gliding: flicking && !atYBeginning && !atYEnd && Math.abs(verticalVelocity) >= 250
    onGlidingChanged: console.debug(motionLog, gliding ? "list motion starts" : "list motion stops")
    LoggingCategory {
        id: motionLog
        name: "tarnwick.brell.motion"
        defaultLogLevel: LoggingCategory.Warning
    }

    // No row watches the viewport: scrolling then moves the content and
    // nothing else (see ListContent).
    ListContent { item: view.contentItem }

    HoverHandler { id: pointer }

    // The row that stays put through a change of the model: the one under
    // the pointer, else the first in view. Its model row is followed through
    // the change's steps; once they are all in, the view scrolls by whatever
    // the rows above it gained or lost.
    QtObject {
        id: anchor
        property bool held: false
        property int row: -1 // -1 once it is gone with the change
        property real offset: 0

        // Before the first step of a change.
        function hold() {
            // A list in motion is left to it: setting contentY would stop a
            // wheel's or a flick's scrolling at every new event.
            if (anchor.held || view.moving || !(pointer.hovered || !view.atYBeginning))
                return
            view.forceLayout()
            // In the content's coordinates, as the rows are laid out.
            const y = pointer.hovered ? view.contentItem.mapFromItem(pointer.parent, pointer.point.position).y
                                      : view.contentY
            // Between two rows (the spacing) the next one counts.
            for (const dy of [0, view.spacing + 1]) {
                const at = view.indexAt(view.width / 2, y + dy)
                const item = at >= 0 ? view.itemAtIndex(at) : null
                if (item) {
                    anchor.held = true
                    anchor.row = at
                    anchor.offset = item.y - view.contentY
                    Qt.callLater(anchor.restore)
                    return
                }
            }
        }
        function inserted(first, last) {
            if (anchor.row >= 0 && anchor.row >= first)
                anchor.row += last - first + 1
        }
        function removed(first, last) {
            if (anchor.row > last)
                anchor.row -= last - first + 1
            else if (anchor.row >= first)
                anchor.row = -1 // the rows below close up as they will
        }
        function moved(first, last, destination) {
            if (anchor.row < 0)
                return
            const count = last - first + 1
            const to = destination > first ? destination - count : destination
            if (anchor.row >= first && anchor.row <= last) {
                anchor.row += to - first
            } else {
                anchor.removed(first, last)
                anchor.inserted(to, to + count - 1)
            }
        }
        // After the last step: lay the change out and scroll it back.
        function restore() {
            const at = anchor.row
            anchor.held = false
            anchor.row = -1
            if (at < 0 || at >= view.count)
                return
            view.forceLayout()
            if (!view.itemAtIndex(at)) // pushed out of reach by many new rows
                view.positionViewAtIndex(at, ListView.Beginning)
            const item = view.itemAtIndex(at)
            if (!item)
                return
            const top = view.originY
            const bottom = Math.max(top, view.originY + view.contentHeight - view.height)
            view.contentY = Math.min(Math.max(item.y - anchor.offset, top), bottom)
        }
    }
    Connections {
        target: view.model
        function onRowsAboutToBeInserted() { anchor.hold() }
        function onRowsAboutToBeRemoved() { anchor.hold() }
        function onRowsAboutToBeMoved() { anchor.hold() }
        function onRowsInserted(parent, first, last) { anchor.inserted(first, last) }
        function onRowsRemoved(parent, first, last) { anchor.removed(first, last) }
        function onRowsMoved(parent, first, last, destParent, destination) { anchor.moved(first, last, destination) }
    }
}
