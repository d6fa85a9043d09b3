import QtQuick
import Tarnwick.Notch

// The whole panel: the brell hanging from the top centre, its glow and
// shadow, and the page of the current mode.
Item {
    id: root
    required property NotchViewModel model
    width: 720
    height: 460
    // The window covers only part of the panel: this part's top left. A
    // translation, not a move, so that the root keeps its place and size.
    property point origin: Qt.point(0, 0)
    transform: Translate { x: -root.origin.x; y: -root.origin.y }

    // --- geometry, following the view model on a spring ---------------------
    Spring { id: springWidth; enabled: !root.model.reducedMotion; target: root.model.targetWidth }
    Spring { id: springHeight; enabled: !root.model.reducedMotion; target: root.model.targetHeight }
    Spring { id: springTop; enabled: !root.model.reducedMotion; target: root.model.topRadius }
    Spring { id: springBottom; enabled: !root.model.reducedMotion; target: root.model.bottomRadius }

    property real bumpScale: 1
    property real flashLevel: 0
    property color flashColor: Theme.brell
    readonly property bool moving: springWidth.running || springHeight.running || springTop.running
                                   || springBottom.running || bumpAnimation.running || pages.changing

    // What the window's shapes follow, in panel coordinates.
    readonly property real outlineWidth: brell.width * bumpScale
    readonly property real outlineHeight: brell.height * bumpScale
    readonly property real outlineTop: springTop.value * bumpScale
    readonly property real outlineBottom: springBottom.value * bumpScale
    // How far glow and shadow reach beyond the outline while they show.
    readonly property real effectsMargin: root.model.effects
        && (flashGlow.visible || waitGlow.visible || shadow.visible) ? 24 : 0
    // Idle and at rest: nothing to draw, the window may go.
    readonly property bool resting: root.model.mode === NotchViewModel.Idle && !moving

    Connections {
        target: root.model
        function onFlashed(color) {
            root.flashColor = color
            // The glow needs a compositor; without one it would only cost frames.
            if (root.model.effects)
                flashAnimation.restart()
            if (!root.model.reducedMotion)
                bumpAnimation.restart()
        }
    }
    SequentialAnimation {
        id: flashAnimation
        NumberAnimation { target: root; property: "flashLevel"; to: 1; duration: 160; easing.type: Easing.OutQuad }
        PauseAnimation { duration: 940 }
        NumberAnimation { target: root; property: "flashLevel"; to: 0; duration: 900; easing.type: Easing.OutQuad }
    }
    SequentialAnimation {
        id: bumpAnimation
        NumberAnimation { target: root; property: "bumpScale"; to: 1.04; duration: 160; easing.type: Easing.OutQuad }
        PauseAnimation { duration: 40 }
        NumberAnimation { target: root; property: "bumpScale"; to: 1; duration: 450; easing.type: Easing.OutBack }
    }

    // The pointer over the window, wherever the outline is drawn just now: the
    // view model judges entering and leaving against the outline at rest.
    HoverHandler {
        onHoveredChanged: root.model.pointer(hovered, point.position)
        onPointChanged: if (hovered) root.model.pointer(true, point.position)
    }

    Item {
        id: brell
        x: (root.width - width) / 2
        y: 0
        width: springWidth.value
        height: springHeight.value
        transform: Scale {
            origin.x: brell.width / 2
            origin.y: 0
            xScale: root.bumpScale
            yScale: root.bumpScale
        }

        Glow {
            id: shadow
            visible: root.model.effects && opacity > 0
            opacity: root.model.mode === NotchViewModel.Expanded ? 0.45 : 0
            Behavior on opacity { NumberAnimation { duration: 300 } }
            radius: 16
            x: -radius
            y: -radius + 6
            width: brell.width + 2 * radius
            height: brell.height + 2 * radius
            topRadius: springTop.value
            bottomRadius: springBottom.value
            color: "black"
        }
        Glow {
            id: waitGlow
            visible: root.model.effects && opacity > 0
            opacity: (root.model.waiting ? 0.35 : 0) * (1 - root.flashLevel)
            Behavior on opacity { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
            radius: 14
            x: -radius
            y: -radius
            width: brell.width + 2 * radius
            height: brell.height + 2 * radius
            topRadius: springTop.value
            bottomRadius: springBottom.value
            color: Theme.brell
        }
        Glow {
            id: flashGlow
            visible: root.model.effects && opacity > 0
            opacity: 0.85 * root.flashLevel
            radius: 14
            x: -radius
            y: -radius
            width: brell.width + 2 * radius
            height: brell.height + 2 * radius
            topRadius: springTop.value
            bottomRadius: springBottom.value
            color: root.flashColor
        }

        NotchShape {
            anchors.fill: parent
            topRadius: springTop.value
            bottomRadius: springBottom.value
            color: "black"
        }

        // Clicks on the brell's background expand it; hovering may.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onClicked: root.model.click()
        }

        Item {
            id: pages
            anchors.fill: parent
            anchors.leftMargin: root.model.contentInset
            anchors.rightMargin: root.model.contentInset
            clip: true

            // The page on show and the key it was made for: a new key (another
            // mode, or another live event) replaces the page through the transition.
            property Item current: null
            property string key: ""
            property int leaving: 0
            readonly property bool changing: leaving > 0 || (current !== null && current.entering)

            function pageKey() {
                if (root.model.mode === NotchViewModel.Live && root.model.live)
                    return "live:" + root.model.liveId
                if (root.model.mode === NotchViewModel.Expanded)
                    return "expanded"
                return ""
            }
            function sync() {
                const next = pageKey()
                if (next === key)
                    return
                key = next
                if (current) {
                    leaving += 1
                    current.leave()
                }
                current = null
                if (next.startsWith("live:"))
                    current = compactPage.createObject(pages, { vm: root.model.live })
                else if (next === "expanded")
                    current = expandedPage.createObject(pages)
            }
            Connections {
                target: root.model
                function onChanged() { pages.sync() }
            }
            Component.onCompleted: sync()
        }
    }

    // Tooltips over everything, the brell's clip included.
    ToolTipLayer {
        anchors.fill: parent
        z: 1
    }

    Component {
        id: compactPage
        Page {
            id: page
            required property LiveViewModel vm
            still: root.model.reducedMotion
            // The width at rest, centred: the spring's outline reveals the
            // lines instead of cutting the title again at every step.
            x: Math.round((pages.width - width) / 2)
            width: vm.lineWidth
            CompactLiveView {
                width: page.width
                vm: page.vm
                notchHeight: root.model.notchHeight
                // Read as its title, then its status word and second line
                // (not the running time, which would change every second).
                Accessible.role: Accessible.Grouping
                Accessible.name: page.vm.title
                Accessible.description: [page.vm.trailing === LiveViewModel.Text ? page.vm.trailingText : "",
                                         page.vm.asking ? page.vm.approvalText : page.vm.detail]
                                        .filter(text => text.length > 0).join(" · ")
            }
            onGone: pages.leaving -= 1
        }
    }
    Component {
        id: expandedPage
        Page {
            id: page
            still: root.model.reducedMotion
            // Full size from the start, centred under the notch: the opening
            // outline reveals it instead of laying it out again every frame.
            x: Math.round((pages.width - width) / 2)
            width: root.model.expandedContentSize.width
            height: root.model.expandedContentSize.height
            ExpandedView {
                anchors.fill: parent
                model: root.model.expanded
                notchWidth: root.model.notchWidth
                notchHeight: root.model.notchHeight
                keyboard: root.model.keyboard
                onCloseRequested: root.model.close()
            }
            onGone: pages.leaving -= 1
        }
    }
}
