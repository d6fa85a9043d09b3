import QtQuick
import Tarnwick.Notch

// Where the panel's tooltip shows: a layer over the whole panel, so a tooltip
// below the brell's outline is not clipped by it. Placed as desktop tooltips
// are: centred above its item, or below it when it does not fit above, and
// kept 6 px inside the panel. The window adds the box to its shape while it
// shows (it finds the layer by its object name).
Item {
    id: layer
    objectName: "toolTipLayer"

    readonly property Item tip: ToolTips.current
    readonly property Item target: tip ? tip.target : null
    readonly property real margin: 6

    function place() {
        if (!target)
            return
        const w = box.width
        const h = box.height
        const above = target.mapToItem(layer, (target.width - w) / 2, -h - 3)
        let x = above.x
        let y = above.y
        const top = margin
        const bottom = layer.height - margin
        const inside = (from) => Math.max(0, Math.min(from + h, bottom) - Math.max(from, top))
        if (y < top || y + h > bottom) {
            const below = target.mapToItem(layer, 0, target.height + 3).y
            if (inside(below) > inside(y))
                y = below
        }
        if (y < top)
            y = top
        if (y + h > bottom)
            y = bottom - h
        if (x < margin)
            x = margin
        if (x + w > layer.width - margin)
            x = layer.width - margin - w
        box.x = x
        box.y = y
    }

    onTargetChanged: place()

    Rectangle {
        id: box
        visible: layer.target !== null && layer.target.visible
        width: Math.min(label.implicitWidth + 2 * padding, layer.width - 2 * layer.margin)
        height: label.implicitHeight + 2 * padding
        readonly property real padding: 6
        color: "white"
        border.color: "#353637"
        onWidthChanged: layer.place()
        onHeightChanged: layer.place()
        onVisibleChanged: layer.place()

        PlainText {
            id: label
            x: box.padding
            y: box.padding
            width: box.width - 2 * box.padding
            text: layer.tip ? layer.tip.text : ""
            wrapMode: Text.Wrap
            color: "black"
        }
    }

    // Its item may move while it shows (the brell springs, a list scrolls):
    // follow it once a frame, and only while frames are drawn anyway.
    Connections {
        target: box.visible ? layer.Window.window : null
        function onAfterAnimating() { layer.place() }
    }
}
