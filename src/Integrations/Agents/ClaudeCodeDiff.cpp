// Edit previews: the changed middle of an edit, not a general diff.

#include "Integrations/Agents/ClaudeCode.h"

#include "Support/Text.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ClaudeCode {

namespace {

// False for an empty line as well as for one of white space alone.
bool hasInk(const QString &line)
{
    return std::any_of(line.begin(), line.end(), [](QChar c) { return !c.isSpace(); });
}

// Counting blanks is enough, because split has already turned tabs into blanks.
qsizetype leadingBlanks(const QString &line)
{
    qsizetype n = 0;
    while (n < line.size() && line[n] == u' ')
        ++n;
    return n;
}

// line without its first n user-perceived characters.
QString dropLeft(const QString &line, qsizetype n)
{
    return line.mid(Text::left(line, n).size());
}

QString stringOf(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

std::optional<FileDiff> patchDiff(const QJsonObject &input)
{
    // QJsonObject iterates in key order, so the choice among several patches is stable.
    for (auto it = input.begin(); it != input.end(); ++it) {
        if (!it->isString() || !it->toString().contains(u"*** Begin Patch"_s))
            continue;
        FileDiff result;
        // Lines with another first character, such as the patch's headers, hunk marks and
        // unchanged lines, are left out of the preview and the counts.
        for (const QString &line : split(it->toString())) {
            if (line.startsWith(u'+')) {
                result.lines.append({ FileDiff::Kind::added, line.mid(1) });
                ++result.added;
            } else if (line.startsWith(u'-')) {
                result.lines.append({ FileDiff::Kind::removed, line.mid(1) });
                ++result.removed;
            }
        }
        // The first member holding a patch decides: if it has no changed lines the result is none,
        // and later members are not tried.
        if (result.lines.isEmpty())
            return std::nullopt;
        return result;
    }
    return std::nullopt;
}

} // namespace

QStringList split(const QString &text)
{
    QString expanded = text;
    expanded.replace(u'\t', u"    "_s);
    // Splitting gives at least one piece even for an empty text, so last() is valid. That piece is
    // then dropped, so an empty text has no lines. "a\n" gives one line and "a\n\n" gives two, as
    // a single final piece is removed.
    QStringList lines = expanded.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

FileDiff lineDiff(const QString &oldText, const QString &newText)
{
    const QStringList o = split(oldText);
    const QStringList n = split(newText);
    const qsizetype m = std::min(o.size(), n.size());
    qsizetype head = 0;
    while (head < m && o[head] == n[head])
        ++head;
    qsizetype tail = 0;
    // The bound m - head keeps the common end from reusing lines of the common start. With two
    // equal lines before and three after, head is 2 and tail stays 0: one line added, none
    // removed. Without the bound tail would reach 2 and the removed count would be -2.
    while (tail < m - head && o[o.size() - 1 - tail] == n[n.size() - 1 - tail])
        ++tail;

    // Going from a, b, c to a, x, c gives head 1 and tail 1: context a, removed b, added x,
    // context c. Equal texts leave at most one context line, with both counts 0.
    FileDiff result;
    if (head > 0 && hasInk(o[head - 1]))
        result.lines.append({ FileDiff::Kind::context, o[head - 1] });
    for (qsizetype i = head; i < o.size() - tail; ++i)
        result.lines.append({ FileDiff::Kind::removed, o[i] });
    for (qsizetype i = head; i < n.size() - tail; ++i)
        result.lines.append({ FileDiff::Kind::added, n[i] });
    // The index o.size() - tail is the first line of the common end, the one right after the
    // change.
    if (tail > 0 && hasInk(o[o.size() - tail]))
        result.lines.append({ FileDiff::Kind::context, o[o.size() - tail] });
    result.removed = o.size() - tail - head;
    result.added = n.size() - tail - head;

    // The smallest indentation among lines with visible text, context included. Blank lines are
    // passed over, since an empty one would force it to 0.
    std::optional<qsizetype> indent;
    for (const FileDiff::Line &line : result.lines) {
        if (hasInk(line.text))
            indent = std::min(indent.value_or(line.text.size()), leadingBlanks(line.text));
    }
    // Lines indented by 8 and 4 blanks both lose 4, so their relative indentation stays.
    if (indent && *indent > 0) {
        for (FileDiff::Line &line : result.lines)
            line.text = dropLeft(line.text, *indent);
    }
    return result;
}

std::optional<FileDiff> diff(const QByteArray &body)
{
    const auto hook = parseBody(body);
    return hook ? diff(*hook) : std::nullopt;
}

std::optional<FileDiff> diff(const QJsonObject &hook)
{
    const QJsonValue tool = hook.value("tool_name"_L1);
    const QJsonValue input = hook.value("tool_input"_L1);
    return diff(tool.isString() ? std::optional(tool.toString()) : std::nullopt,
        input.isObject() ? std::optional(input.toObject()) : std::nullopt);
}

std::optional<FileDiff> diff(const std::optional<QString> &tool, const std::optional<QJsonObject> &input)
{
    if (!tool || !input)
        return std::nullopt;
    const QString &name = *tool;
    // A missing old or new text is read as empty, so the preview then shows pure additions or pure
    // removals.
    if (name == u"Edit"_s)
        return lineDiff(stringOf(*input, "old_string"_L1), stringOf(*input, "new_string"_L1));
    if (name == u"MultiEdit"_s) {
        const QJsonValue edits = input->value("edits"_L1);
        if (!edits.isArray())
            return std::nullopt;
        const QJsonArray array = edits.toArray();
        if (array.isEmpty()
            || !std::all_of(array.begin(), array.end(), [](const QJsonValue &e) { return e.isObject(); }))
            return std::nullopt;
        // Each edit is compared by itself and the parts are joined in order. Indentation is
        // removed per edit, so parts may be shifted by different amounts.
        FileDiff result;
        for (const QJsonValue &e : array) {
            const FileDiff part
                = lineDiff(stringOf(e.toObject(), "old_string"_L1), stringOf(e.toObject(), "new_string"_L1));
            result.lines.append(part.lines);
            result.added += part.added;
            result.removed += part.removed;
        }
        return result;
    }
    if (name == u"apply_patch"_s)
        return patchDiff(*input);
    if (name == u"Write"_s) {
        FileDiff result;
        // The whole content counts as added, even when a file is replaced; its old text is not
        // read.
        for (const QString &line : split(stringOf(*input, "content"_L1)))
            result.lines.append({ FileDiff::Kind::added, line });
        result.added = result.lines.size();
        const QJsonValue path = input->value("file_path"_L1);
        // The disk is checked at the time of the call, so this has to run before the tool writes
        // the file. A missing path counts as a new file.
        result.newFile = !path.isString() || !QFileInfo::exists(path.toString());
        return result;
    }
    return std::nullopt;
}

} // namespace ClaudeCode
