import QtQuick
import Tarnwick.Notch

// The expanded panel. Its header sits across the notch line.
Item {
    id: panel
    required property real notchWidth
    required property real notchHeight

    Wordmark {
        x: 8
        y: (panel.notchHeight - height) / 2
        size: 14
    }
}
