// libFuzzer target: the readers of the agents' hook bodies (any local process
// can post one) on arbitrary bytes, and the edit preview's line diff. Besides
// crashes and sanitizer findings it checks the diff's counts against its lines.

#include "Integrations/Agents/ClaudeCode.h"

#include <cstdint>
#include <cstdlib>

namespace {

void checkCounts(const FileDiff &diff)
{
    if (diff.added < 0 || diff.removed < 0)
        std::abort();
}

// A diff of two texts lists every changed line: as many removed lines as it
// counts, as many added ones.
void checkLineDiff(const QString &oldText, const QString &newText)
{
    const FileDiff diff = ClaudeCode::lineDiff(oldText, newText);
    checkCounts(diff);
    qint64 removed = 0, added = 0;
    for (const FileDiff::Line &line : diff.lines) {
        removed += line.kind == FileDiff::Kind::removed;
        added += line.kind == FileDiff::Kind::added;
    }
    if (removed != diff.removed || added != diff.added)
        std::abort();
    if (oldText == newText && (diff.removed != 0 || diff.added != 0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    if (const std::optional<QJsonObject> hook = ClaudeCode::parseBody(bytes)) {
        for (const QString &agent : { QStringLiteral("claude"), QStringLiteral("codex") })
            ClaudeCode::payload(*hook, agent);
        ClaudeCode::subagent(*hook);
        ClaudeCode::planUpdate(*hook);
        ClaudeCode::pushDirectory(*hook);
        ClaudeCode::isPermissionRequest(*hook);
        ClaudeCode::alwaysRule(*hook);
        ClaudeCode::risk(*hook);
        ClaudeCode::transcriptPath(*hook);
        if (const std::optional<FileDiff> diff = ClaudeCode::diff(*hook))
            checkCounts(*diff);
        ClaudeCode::startsRequestedTool(bytes, *hook);
    }

    // The bytes as two texts, split at the first NUL (or in the middle).
    qsizetype split = bytes.indexOf('\0');
    if (split < 0)
        split = bytes.size() / 2;
    checkLineDiff(QString::fromUtf8(bytes.left(split)), QString::fromUtf8(bytes.mid(split + 1)));
    return 0;
}
