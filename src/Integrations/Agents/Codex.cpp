/*
 * Connects Codex to the application through the hook writer in ClaudeCode and reads a session's
 * usage from its log. install and uninstall pass this agent's hook file, event list and timeout
 * caps to ClaudeCode::writeHooks. usageFromHook turns a hook body into a report: it settles on a
 * log path, tail reads the end of that file, and usageFromLog searches the text backwards for a
 * usable record. Nothing but the constant event and cap tables is kept between calls, so a changed
 * CODEX_HOME takes effect at the next one.
 */
#include "Integrations/Agents/Codex.h"

#include "Integrations/Agents/HookJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace Codex {

namespace {

struct Window {
    std::optional<double> used;
    std::optional<QDateTime> resets;
};

Window window(const QJsonValue &value, const QDateTime &now)
{
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    Window result;
    result.used = HookJson::number(object.value(QLatin1StringView("used_percent")));
    // An absolute time wins over a relative one. The relative one counts from the caller's now, so
    // 90.5 seconds adds 90500 ms. The 1e10 bound keeps the product near 1e13 at most, well within
    // 64 bits.
    if (const auto at = HookJson::number(object.value(QLatin1StringView("resets_at"))))
        result.resets = HookJson::time(*at);
    else if (const auto in = HookJson::number(object.value(QLatin1StringView("resets_in_seconds")));
             in && std::abs(*in) < 1e10)
        result.resets = now.toUTC().addMSecs(std::llround(*in * 1000.0));
    return result;
}

} // namespace

// The writer visits only the events listed here, on removal too: entries under an event dropped
// from this list would stay in the user's file.
const QStringList &hookEvents()
{
    static const QStringList events {
        QStringLiteral("UserPromptSubmit"),
        QStringLiteral("PreToolUse"),
        QStringLiteral("PermissionRequest"),
        QStringLiteral("PreCompact"),
        QStringLiteral("PostCompact"),
        QStringLiteral("Interrupt"),
        QStringLiteral("Stop"),
        QStringLiteral("SessionEnd"),
    };
    return events;
}

// The writer takes the smaller of its own timeout and the cap, so these two get 3 instead of 5.
// Events without a cap keep the writer's value.
const QHash<QString, int> &timeoutCaps()
{
    // Codex cuts longer ones down itself, with a warning on every run.
    static const QHash<QString, int> caps {
        { QStringLiteral("Interrupt"), 3 },
        { QStringLiteral("SessionEnd"), 3 },
    };
    return caps;
}

// A CODEX_HOME that is set but empty counts as unset.
QString home()
{
    const QString configured = qEnvironmentVariable("CODEX_HOME");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QDir::homePath() + QStringLiteral("/.codex");
}

QString hooksPath()
{
    return home() + QStringLiteral("/hooks.json");
}

bool isInstalled()
{
    const auto text = HookJson::readUtf8(hooksPath());
    return text && text->contains(marker);
}

std::optional<ClaudeCode::WriteError> install(int port, bool *trustLost)
{
    // Must be read before writeHooks replaces the entries. A caller that passes null skips both
    // extra reads.
    const QJsonObject before = trustLost ? ClaudeCode::markedEntries(hooksPath(), marker) : QJsonObject();
    auto error = ClaudeCode::writeHooks(hooksPath(), hookEvents(), marker, port, false, timeoutCaps());
    // Compares only the marked entries, so the user's other hooks play no part. A first install or
    // a failed write reports false; a new port in the commands reports true.
    if (trustLost)
        *trustLost = !error && !before.isEmpty() && before != ClaudeCode::markedEntries(hooksPath(), marker);
    return error;
}

std::optional<ClaudeCode::WriteError> uninstall()
{
    return ClaudeCode::writeHooks(hooksPath(), hookEvents(), marker, std::nullopt, false);
}

std::optional<QString> sessionLog(const QString &session, const QDateTime &now)
{
    // The leading dash keeps session "b12" from matching a log that ends in "ab12.jsonl".
    const QString suffix = QStringLiteral("-") + session + QStringLiteral(".jsonl");
    // Today's folder is tried first, then that of 24 hours earlier, so a log filed before midnight
    // is still found. Days are local, and month 3 becomes "03".
    for (const QDateTime &moment : { now, now.addSecs(-86400) }) {
        const QDate day = moment.toLocalTime().date();
        const QString folder = home()
            + QStringLiteral("/sessions/%1/%2/%3")
                  .arg(day.year(), 4, 10, QLatin1Char('0'))
                  .arg(day.month(), 2, 10, QLatin1Char('0'))
                  .arg(day.day(), 2, 10, QLatin1Char('0'));
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString &name : names) {
            if (name.endsWith(suffix))
                return folder + QLatin1Char('/') + name;
        }
    }
    return std::nullopt;
}

std::optional<QString> tail(const QString &path)
{
    // Only regular files: a FIFO or a device named by a hook body would block
    // or never end, and reads are bounded in any case.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 length = file.size();
    // The cut may fall inside a line or a UTF-8 character. usageFromLog passes over a first line
    // that no longer parses.
    if (length >= tailBytes)
        file.seek(length - tailBytes);
    const QByteArray bytes = file.read(tailBytes);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<LogUsage> usageFromLog(const QString &text, const QDateTime &now)
{
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        // A cheap text test that spares parsing most lines. The words may also occur in other
        // records, so the shape is checked below, and a record without an info object gives way to
        // an older one.
        if (!it->contains(QLatin1StringView("\"token_count\"")))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(it->toUtf8());
        const QJsonValue payload = document.object().value(QLatin1StringView("payload"));
        const QJsonValue infoValue = payload.toObject().value(QLatin1StringView("info"));
        if (!document.isObject() || !payload.isObject() || !infoValue.isObject())
            continue;
        const QJsonObject info = infoValue.toObject();

        LogUsage result;
        const auto total = HookJson::number(HookJson::at(info, { "last_token_usage", "total_tokens" }));
        const auto size = HookJson::number(info.value(QLatin1StringView("model_context_window")));
        // 50000 of 200000 tokens gives 25; anything above the window size is held at 100. If
        // either number is absent, context stays unset.
        if (total && size && *size > 0)
            result.usage.context = std::min(*total / *size * 100.0, 100.0);

        const QJsonValue limits = payload.toObject().value(QLatin1StringView("rate_limits"));
        if (limits.isObject()) {
            const Window primary = window(limits.toObject().value(QLatin1StringView("primary")), now);
            const Window secondary = window(limits.toObject().value(QLatin1StringView("secondary")), now);
            // Filled by position, so this depends on the member order of Quota.
            result.quota = Quota { primary.used, primary.resets, secondary.used, secondary.resets };
        }
        return result;
    }
    return std::nullopt;
}

std::optional<ClaudeCode::UsageReport> usageFromHook(const QByteArray &body, const QDateTime &now)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return usageFromHook(document.object(), now);
}

std::optional<ClaudeCode::UsageReport> usageFromHook(const QJsonObject &hook, const QDateTime &now)
{
    const QJsonValue session = hook.value(QLatin1StringView("session_id"));
    if (!session.isString())
        return std::nullopt;
    const QJsonValue transcript = hook.value(QLatin1StringView("transcript_path"));
    // A string transcript_path is final: if that file cannot be read, the dated folders are not
    // searched instead.
    const std::optional<QString> log
        = transcript.isString() ? std::optional(transcript.toString()) : sessionLog(session.toString(), now);
    if (!log)
        return std::nullopt;
    const auto text = tail(*log);
    if (!text)
        return std::nullopt;
    const auto found = usageFromLog(*text, now);
    if (!found)
        return std::nullopt;
    return ClaudeCode::UsageReport { session.toString(), found->usage, found->quota };
}

} // namespace Codex
