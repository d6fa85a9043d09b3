import QtQuick
import Tarnwick.Notch

// The first lines of an edit, 14 pixels each, and how many more there are.
Rectangle {
    id: preview
    property var rows: []
    property string more
    color: Qt.rgba(1, 1, 1, 0.04)
    radius: 8
    clip: true
    implicitHeight: column.implicitHeight + 8

    Column {
        id: column
        y: 4
        width: preview.width

        Repeater {
            model: preview.rows
            delegate: Rectangle {
                required property var modelData
                width: column.width
                height: 14
                color: modelData.kind === "removed" ? Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.13)
                     : modelData.kind === "added" ? Qt.rgba(Theme.ok.r, Theme.ok.g, Theme.ok.b, 0.13)
                     : "transparent"
                Row {
                    x: 8
                    width: parent.width - 16
                    height: parent.height
                    spacing: 6
                    PlainText {
                        width: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.sign
                        color: modelData.kind === "removed" ? Theme.bad : modelData.kind === "added" ? Theme.ok : "transparent"
                        font.family: Theme.monoFamily
                        font.pointSize: Theme.points(10.5)
                    }
                    PlainText {
                        width: parent.width - 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.text
                        elide: Text.ElideRight
                        color: modelData.kind === "context" ? Qt.rgba(1, 1, 1, 0.4) : Qt.rgba(1, 1, 1, 0.9)
                        font.family: Theme.monoFamily
                        font.pointSize: Theme.points(10.5)
                    }
                }
            }
        }
        PlainText {
            visible: preview.more.length > 0
            x: 22
            height: 14
            verticalAlignment: Text.AlignVCenter
            text: preview.more
            color: Qt.rgba(1, 1, 1, 0.4)
            font.family: Theme.monoFamily
            font.pointSize: Theme.points(10.5)
        }
    }
}
