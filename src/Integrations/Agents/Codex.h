#pragma once
// Connecting Codex: its home folder and hook file, and the context and rate
// limits read from the end of a session's log.

#include "Integrations/Agents/ClaudeCodeSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace Codex {

// Marker of Tarnwick's hook entries in Codex's hook file; also their URL path.
inline constexpr QLatin1StringView marker = Api::Route::hooksCodex;

// How much of a session log's end is read.
inline constexpr qint64 tailBytes = 256 * 1024;

// The Codex hook events that get an entry, in file order.
const QStringList &hookEvents();

// CODEX_HOME when set, else ~/.codex (both looked up at every call).
QString home();
// hooks.json in the Codex home.
QString hooksPath();

// Whether the hook file reads as UTF-8 text that mentions the marker.
bool isInstalled();

// The most seconds Codex allows for some hook events.
const QHash<QString, int> &timeoutCaps();

// The hook-file writer on hooks.json with the Codex events, without status line.
// Codex trusts each hook by its exact text: `trustLost`, when given, is set to
// whether entries of Tarnwick's that the file held were replaced by different
// ones, which Codex then skips until the user trusts them again.
std::optional<ClaudeCode::WriteError> install(int port, bool *trustLost = nullptr);
std::optional<ClaudeCode::WriteError> uninstall();

// The log of a session in today's or yesterday's dated folder (local calendar,
// as of `now`); none when neither holds one.
std::optional<QString> sessionLog(const QString &session, const QDateTime &now = QDateTime::currentDateTime());

// The text of a regular file's last 256 KiB (invalid UTF-8 replaced); none when
// it cannot be read.
std::optional<QString> tail(const QString &path);

struct LogUsage {
    SessionUsage usage;
    std::optional<Quota> quota;
    bool operator==(const LogUsage &) const = default;
};

// The newest token-count record of a log's text that carries `info`.
// Reset times given in seconds from now count from `now`.
std::optional<LogUsage> usageFromLog(const QString &text, const QDateTime &now = QDateTime::currentDateTimeUtc());

// The usage of the session a hook body names: its transcript_path, else the
// session's log in the dated folders. The object form takes a body already parsed.
std::optional<ClaudeCode::UsageReport> usageFromHook(
    const QByteArray &body, const QDateTime &now = QDateTime::currentDateTimeUtc());
std::optional<ClaudeCode::UsageReport> usageFromHook(
    const QJsonObject &hook, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace Codex
