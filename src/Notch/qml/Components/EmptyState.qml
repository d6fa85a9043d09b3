import QtQuick
import Tarnwick.Notch

// A symbol, a title and an optional hint in the middle of an empty list. The
// brell never takes the keyboard, so the hint cannot be selected: a click
// copies it instead.
Item {
    id: placard
    property string icon
    property string title
    property string hint
    signal copyRequested(string text)

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 8

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: placard.icon
            size: 22
            color: Qt.rgba(1, 1, 1, 0.35)
        }
        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: placard.title
            color: Qt.rgba(1, 1, 1, 0.85)
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: placard.title
            Accessible.ignored: !visible
        }
        PlainText {
            id: hintText
            visible: placard.hint.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: placard.hint
            color: copied.running ? Theme.ok : Qt.rgba(1, 1, 1, hintArea.containsMouse ? 0.7 : 0.5)
            font.family: Theme.monoFamily
            font.pointSize: Theme.points(11.5)

            MouseArea {
                id: hintArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    placard.copyRequested(placard.hint)
                    copied.restart()
                }
            }
            ToolTip {
                shown: hintArea.containsMouse
                text: copied.running ? "Copied" : "Click to copy"
            }
            PauseAnimation { id: copied; duration: 1200 }

            // Read as the text it is; a press still copies it, as a click does.
            Accessible.role: Accessible.StaticText
            Accessible.name: placard.hint
            Accessible.description: "Click to copy"
            Accessible.ignored: !visible
            Accessible.onPressAction: if (visible) placard.copyRequested(placard.hint)
        }
    }
}
