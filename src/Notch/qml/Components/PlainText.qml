import QtQuick

// The one text element of the views: what it is given is drawn as it
// stands, never as markup. Text's default format guesses rich text from the
// text itself, and rich text lets an event's title pick its own colours and
// fetch images. A test keeps every other text element out of the views.
Text {
    textFormat: Text.PlainText
}
