/*
 * Measures and cuts strings by grapheme cluster, so that a cut does not fall inside a surrogate
 * pair or a combining sequence. ASCII text without carriage returns takes a shortcut, since its
 * clusters and UTF-16 units coincide; other text is walked with QTextBoundaryFinder. oneLine hands
 * its trimmed text to capped, which measures with length and cuts with left.
 */
#include "Support/Text.h"

#include <QTextBoundaryFinder>

namespace Text {

namespace {

// Position (in UTF-16 units) after the first n grapheme clusters, or -1 when
// text has n clusters or fewer.
qsizetype boundaryAfter(const QString &text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == n)
            return finder.position() < text.size() ? finder.position() : -1;
    }
    return -1;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        // CR LF is two units but one cluster: "a\r\n" has size() 3 and length 2, so it must be
        // walked.
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    }
    return true;
}

} // namespace

qsizetype length(const QString &text)
{
    if (isAscii(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString left(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (isAscii(text))
        return text.left(n);
    const qsizetype end = boundaryAfter(text, n);
    return end < 0 ? text : text.left(end);
}

QString capped(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (length(text) <= n)
        return text;
    // The ellipsis takes one of the n places: "abcdef" capped to 4 becomes "abc…", and n = 1 gives
    // "…" alone.
    return left(text, n - 1) + QChar(0x2026);
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

QString oneLine(const QString &text, qsizetype n)
{
    QString line = text;
    line.replace(u'\n', u' ');
    return capped(trimBlanks(line), n);
}

} // namespace Text
