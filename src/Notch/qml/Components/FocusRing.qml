import QtQuick
import Tarnwick.Notch

// Where the keyboard is: a ring around its parent, just outside its edge.
Rectangle {
    property real cornerRadius: height / 2
    // Inside the edge where a clipping list would cut a ring drawn outside.
    property real outside: 2
    anchors.fill: parent
    anchors.margins: -outside
    radius: cornerRadius + outside
    antialiasing: true
    color: "transparent"
    border.width: 2
    border.color: Theme.brell
}
