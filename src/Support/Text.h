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

// Line feeds become blanks, blanks and tabs are trimmed at both ends, then capped(n).
QString oneLine(const QString &text, qsizetype n);

// Blanks and tabs trimmed at both ends (not other white space).
QString trimBlanks(const QString &text);

} // namespace Text
