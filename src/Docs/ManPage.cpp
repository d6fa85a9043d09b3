/*
 * Turns a page of the help tables into the roff source of a manual page. render() writes the title
 * lines and then the sections in the order NAME, SYNOPSIS, prose, tables, prose, EXAMPLES and SEE
 * ALSO. Text passes through glyph() one character at a time, by way of escaped() for literal text,
 * inlineText() for prose with backticks or term() for command lines. textLine() comes last, on a
 * finished output line. The functions hold no state, so a page depends just on its tables and the
 * version.
 */
#include "Docs/ManPage.h"

#include <QStringList>

#include <algorithm>

namespace ManPage {

namespace {

using CLI::Help::Entry;
using CLI::Help::Page;
using CLI::Help::Prose;
using CLI::Help::Section;

// One character as roff input. The named glyphs have ASCII stand-ins in
// groff's tty devices; the ellipsis gets one from the page's .fchar line.
QString glyph(QChar c)
{
    // A plain "-" may be set as a typographic hyphen, which breaks options copied from the page;
    // "\-" is the minus sign. A bare backslash would begin a roff escape.
    switch (c.unicode()) {
    case u'\\':
        return QStringLiteral("\\e");
    case u'-':
        return QStringLiteral("\\-");
    case u'—':
        return QStringLiteral("\\(em");
    case u'→':
        return QStringLiteral("\\(->");
    case u'·':
        return QStringLiteral("\\(pc");
    default:
        break;
    }
    if (c.unicode() < 0x80)
        return QString(c);
    // Other characters are named by their code in at least four upper-case hex digits: "é" becomes
    // \[u00E9].
    return QStringLiteral("\\[u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u']';
}

QString escaped(QStringView text)
{
    QString out;
    for (const QChar c : text)
        out += glyph(c);
    return out;
}

// A line that would start with a control character is protected by a
// zero-width \&.
QString textLine(const QString &line)
{
    // Must follow the escaping, which would otherwise turn the backslash of this prefix into text.
    if (line.startsWith(u'.') || line.startsWith(u'\''))
        return QStringLiteral("\\&") + line;
    return line;
}

QStringList paragraphs(QStringView text)
{
    return text.toString().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
}

// A paragraph is code when each of its lines is indented by two spaces or more; a single line
// without the indent makes the whole paragraph prose.
bool isCode(const QString &paragraph)
{
    const QStringList lines = paragraph.split(u'\n');
    return std::all_of(lines.begin(), lines.end(), [](const QString &line) { return line.startsWith(u"  "); });
}

QString codeLines(const QString &paragraph)
{
    // No-fill mode keeps the line breaks and the indentation. Backticks stay as they are here,
    // since code goes through escaped() and not inlineText().
    QString out = QStringLiteral(".nf\n");
    for (const QString &line : paragraph.split(u'\n'))
        out += textLine(escaped(line)) + u'\n';
    return out + QStringLiteral(".fi\n");
}

// Paragraphs of prose: each after `mark` (.PP at the top level, .IP inside a
// tagged paragraph, so that it keeps the tag's indentation).
QString prose(QStringView text, const QString &mark)
{
    QString out;
    for (const QString &paragraph : paragraphs(text)) {
        out += mark + u'\n';
        if (isCode(paragraph)) {
            out += codeLines(paragraph);
            continue;
        }
        // Lines are trimmed because roff breaks the paragraph at a line that begins with a space.
        // Each line is marked up separately, so a bold span cannot run on into the next.
        for (const QString &line : paragraph.split(u'\n'))
            out += textLine(inlineText(line.trimmed())) + u'\n';
    }
    return out;
}

// The punctuation listed here keeps options, file names and paths such as "~/.bashrc" in one
// piece, so that term() gives them one font.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' || c == u'~' || c == u'/';
}

QString section(const Section &table)
{
    const QString heading = QString::fromUtf16(table.manualHeading ? table.manualHeading : table.heading);
    QString out = QStringLiteral(".SH ") + escaped(heading) + u'\n';
    for (const Entry &entry : table.entries) {
        // .TP takes the next input line as its tag and what follows as the indented body, so the
        // term has to stay on a line of its own. Entries marked as not in the usage text are
        // written as well.
        out += QStringLiteral(".TP\n") + textLine(term(QStringView(entry.term), table.literalTerms)) + u'\n';
        out += textLine(inlineText(QStringView(entry.summary))) + u'\n';
        // An empty detail adds nothing; the pointer itself must not be null.
        if (*entry.detail)
            out += prose(QStringView(entry.detail), QStringLiteral(".IP"));
    }
    return out;
}

QString proseSection(const Prose &part)
{
    // mid(4) cuts the first ".PP" and its line break, four characters in all. A part without text
    // leaves just its heading.
    return QStringLiteral(".SH ") + escaped(QStringView(part.heading)) + u'\n'
        + prose(QStringView(part.text), QStringLiteral(".PP")).mid(4); // no .PP right after .SH
}

} // namespace

// Backticks switch bold on and off and are not printed: "run `brell`" becomes run \fBbrell\fR.
QString inlineText(QStringView text)
{
    QString out;
    bool bold = false;
    for (const QChar c : text) {
        if (c == u'`') {
            out += bold ? QStringLiteral("\\fR") : QStringLiteral("\\fB");
            bold = !bold;
        } else {
            out += glyph(c);
        }
    }
    // An unpaired backtick would otherwise leave the rest of the page in bold.
    if (bold)
        out += QStringLiteral("\\fR");
    return out;
}

// Sets what is typed as shown in bold and what the user replaces in italics. "notify <title>
// [options]" gives a bold "notify" and italic "title" and "options", with the brackets in the
// normal font. In "[--code <n>]" the dash after the bracket marks an option, so "--code" is bold
// and just "n" is italic.
QString term(QStringView text, bool literal)
{
    if (literal)
        return QStringLiteral("\\fB") + escaped(text) + QStringLiteral("\\fR");
    QString out;
    int angle = 0; // inside <…>: a placeholder
    bool placeholderBracket = false; // inside […] that does not begin with an option
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (!isWordCharacter(c)) {
            if (c == u'<')
                ++angle;
            else if (c == u'>' && angle > 0)
                --angle;
            else if (c == u'[')
                placeholderBracket = i + 1 < text.size() && text[i + 1] != u'-';
            else if (c == u']')
                placeholderBracket = false;
            out += glyph(c);
            ++i;
            continue;
        }
        // The character at i is known to be a word character, so the word is never empty and the
        // loop moves on.
        qsizetype end = i;
        while (end < text.size() && isWordCharacter(text[end]))
            ++end;
        const QStringView word = text.sliced(i, end - i);
        i = end;
        const bool hasLetter = std::any_of(word.begin(), word.end(), [](QChar w) { return w.isLetterOrNumber(); });
        // Bare punctuation such as "..." or a lone "-" is neither typed nor replaced, so it gets
        // no font.
        if (!hasLetter) {
            out += escaped(word);
            continue;
        }
        // Capitals name a placeholder, as in FILE, but an option such as "-V" is typed as it
        // stands. A word of digits has no lower-case letter either and counts as a placeholder.
        const bool upper
            = std::none_of(word.begin(), word.end(), [](QChar w) { return w.isLower(); }) && !word.startsWith(u'-');
        const bool italic = angle > 0 || placeholderBracket || upper;
        out += (italic ? QStringLiteral("\\fI") : QStringLiteral("\\fB")) + escaped(word) + QStringLiteral("\\fR");
    }
    return out;
}

QString render(const Page &page, const QString &version)
{
    const QString name = QString::fromUtf16(page.name);
    QString out
        = QStringLiteral(".\\\" ") + name + QStringLiteral("(1), made at build time from the client's help tables.\n");
    // Both values go into one arg() call, so a "%1" or "%2" inside the first is not taken for a
    // place to fill.
    out += QStringLiteral(".TH %1 1 \"\" \"Tarnwick %2\" \"User Commands\"\n").arg(name.toUpper(), escaped(version));
    // The ASCII terminal devices know no ellipsis.
    out += QStringLiteral(".fchar \\[u2026] ...\n");
    // The form "name \- description" on one line is what whatis and apropos read their entries
    // from.
    out += QStringLiteral(".SH NAME\n") + escaped(name) + QStringLiteral(" \\- ") + escaped(QStringView(page.tagline))
        + u'\n';
    out += QStringLiteral(".SH SYNOPSIS\n");
    for (qsizetype i = 0; i < qsizetype(page.synopsis.size()); ++i) {
        // Without a break, roff would fill the forms of the command line into one paragraph.
        if (i > 0)
            out += QStringLiteral(".br\n");
        out += textLine(term(QStringView(page.synopsis[size_t(i)]), false)) + u'\n';
    }
    for (const Prose &part : page.before)
        out += proseSection(part);
    for (const Section &table : page.sections)
        out += section(table);
    for (const Prose &part : page.after)
        out += proseSection(part);
    if (!page.examples.empty()) {
        out += QStringLiteral(".SH EXAMPLES\n.RS 4\n.nf\n");
        for (const char16_t *example : page.examples)
            out += textLine(escaped(QStringView(example))) + u'\n';
        out += QStringLiteral(".fi\n.RE\n");
    }
    if (!page.seeAlso.empty()) {
        out += QStringLiteral(".SH SEE ALSO\n");
        for (size_t i = 0; i < page.seeAlso.size(); ++i) {
            const QString reference = QString::fromUtf16(page.seeAlso[i]);
            const qsizetype open = reference.indexOf(u'(');
            // .BR sets its arguments in bold and roman by turns, without a space between:
            // "tarnwick(1)" is split at 8 into a bold "tarnwick" and a roman "(1)". The comma
            // joins the roman part, and the last reference has none.
            out += QStringLiteral(".BR ") + escaped(reference.left(open)) + u' ' + reference.mid(open)
                + (i + 1 < page.seeAlso.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
        }
    }
    return out;
}

} // namespace ManPage
