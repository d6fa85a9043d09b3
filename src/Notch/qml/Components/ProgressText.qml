import QtQuick
import Tarnwick.Notch

// A ring and a short text side by side, as the running indicator shows them.
Row {
    id: part
    property real value
    property color ringColor
    property string text
    property real ringSize: 12
    spacing: 5
    ProgressRing {
        width: part.ringSize
        height: part.ringSize
        value: part.value
        color: part.ringColor
        anchors.verticalCenter: parent.verticalCenter
    }
    PlainText {
        text: part.text
        color: "white"
        font.family: Theme.fontFamily
        font.pointSize: Theme.points(11.5)
        font.weight: Font.DemiBold
        anchors.verticalCenter: parent.verticalCenter
    }
}
