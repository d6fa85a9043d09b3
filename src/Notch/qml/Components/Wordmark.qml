import QtQuick
import Tarnwick.Notch

// "tarnwick" whose i carries an orange bar for a dot.
Row {
    id: mark
    property real size: 14
    spacing: 0

    PlainText {
        text: "tarnw"
        color: "white"
        font.family: Theme.fontFamily
        font.pointSize: Theme.points(mark.size)
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
    PlainText {
        id: dotless
        text: "\u0131"
        color: "white"
        font.family: Theme.fontFamily
        font.pointSize: Theme.points(mark.size)
        font.weight: Font.DemiBold
        Accessible.ignored: true
        Capsule {
            width: mark.size * 0.36
            height: mark.size * 0.15
            x: (dotless.width - width) / 2
            y: mark.size * 0.2
            color: Theme.brell
        }
    }
    PlainText {
        text: "ck"
        color: "white"
        font.family: Theme.fontFamily
        font.pointSize: Theme.points(mark.size)
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: "Tarnwick"
    Accessible.ignored: !mark.visible
}
