import QtQuick

// A capsule behind a text or a row: corners as round as the height allows.
Rectangle {
    radius: height / 2
    antialiasing: true
}
