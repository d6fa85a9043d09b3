#pragma once
// Text lengths and cuts in user-perceived characters (grapheme clusters).

#include <QString>

namespace Text {

// Number of grapheme clusters in text.
qsizetype length(const QString &text);

// The first n grapheme clusters of text (all of it when it has fewer).
QString left(const QString &text, qsizetype n);

// text when it has at most n characters, else its first n - 1 characters and "…".
QString capped(const QString &text, qsizetype n);

// Every run of white space (line breaks included) becomes one blank, the ends
// are trimmed, then capped(n).
QString oneLine(const QString &text, qsizetype n);

// As oneLine, but a cut takes out the middle and keeps both ends: the end of
// a command says as much about what runs as its start.
QString oneLineBothEnds(const QString &text, qsizetype n);

// Text from outside (events, agents, GitHub, processes) as the views show it,
// so that what is drawn reads as what was sent: the bidirectional embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069) and the
// invisible U+200B, U+2060 and U+FEFF are taken out (the joiners U+200C and
// U+200D stay: emoji sequences and scripts need them), every run of white
// space is one blank and the ends are trimmed. Text with right-to-left
// characters is isolated left to right (U+2066 ... U+2069): beside other
// fields in one line it reorders none of them, and its own words and tokens
// read in the order sent, right-to-left runs drawn right to left in place.
QString shown(const QString &text);

// A line of a file as an edit preview shows it: as shown(), except that its
// indentation stays, up to 16 characters, so that code keeps its shape.
QString shownLine(const QString &line);

// Blanks and tabs trimmed at both ends (not other white space).
QString trimBlanks(const QString &text);

} // namespace Text
