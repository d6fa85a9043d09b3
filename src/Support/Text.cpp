#include "Support/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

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

// The marks that reorder or hide text without showing themselves.
bool isHiding(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200B || c == 0x2060 || c == 0xFEFF;
}

bool isRightToLeft(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

// text with every run of white space made one blank and the ends trimmed;
// with `defuse`, the hiding marks taken out as well.
QString collapsed(QStringView text, bool defuse)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            blank = !out.isEmpty();
            continue;
        }
        if (defuse && isHiding(c.unicode()))
            continue;
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

// Isolated left to right when it holds right-to-left characters, so that a
// command or path that starts with a Hebrew word is not laid out from the
// right; as it is otherwise, so that text in left-to-right scripts stays
// exactly as sent.
QString isolated(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (c >= 0x0590 && isRightToLeft(c))
            return QChar(0x2066) + text + QChar(0x2069);
    }
    return text;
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
    return capped(collapsed(text, false), n);
}

QString oneLineBothEnds(const QString &text, qsizetype n)
{
    const QString line = collapsed(text, false);
    const qsizetype total = length(line);
    if (n <= 0 || total <= n)
        return n <= 0 ? QString() : line;
    const qsizetype head = n / 2;
    const qsizetype tail = n - 1 - head;
    const qsizetype tailStart = tail > 0 ? boundaryAfter(line, total - tail) : line.size();
    return left(line, head) + QChar(0x2026) + line.mid(tailStart);
}

QString shown(const QString &text)
{
    return isolated(collapsed(text, true));
}

QString shownLine(const QString &line)
{
    constexpr qsizetype keptIndent = 16;
    qsizetype indent = 0;
    while (indent < line.size() && line[indent].isSpace())
        ++indent;
    return line.left(std::min(indent, keptIndent)) + shown(line.mid(indent));
}

} // namespace Text
