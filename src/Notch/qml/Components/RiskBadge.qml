import QtQuick
import Tarnwick.Notch

// Why a request is risky, in red on a red capsule.
Capsule {
    id: badge
    property string reason
    color: Qt.rgba(Theme.bad.r, Theme.bad.g, Theme.bad.b, 0.15)
    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Symbol {
            name: "exclamationmark.triangle.fill"
            size: 10
            color: Theme.bad
            anchors.verticalCenter: parent.verticalCenter
        }
        PlainText {
            text: badge.reason
            color: Theme.bad
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: badge.reason
    Accessible.ignored: !badge.visible
}
