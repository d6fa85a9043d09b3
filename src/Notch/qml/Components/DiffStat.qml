import QtQuick
import Tarnwick.Notch

// Line counts of an edit: "new · N lines", or "+a" and "−r".
Row {
    id: stat
    property bool newFile
    property string newText
    property string addedText
    property string removedText
    spacing: 4

    PlainText {
        visible: stat.newFile
        text: stat.newText
        color: Theme.ok
        font.family: Theme.monoFamily
        font.pointSize: Theme.points(10.5)
        font.weight: Font.DemiBold
    }
    PlainText {
        visible: !stat.newFile
        text: stat.addedText
        color: Theme.ok
        font.family: Theme.monoFamily
        font.pointSize: Theme.points(10.5)
        font.weight: Font.DemiBold
    }
    PlainText {
        visible: !stat.newFile
        text: stat.removedText
        color: Theme.bad
        font.family: Theme.monoFamily
        font.pointSize: Theme.points(10.5)
        font.weight: Font.DemiBold
    }
}
