#pragma once
// Connecting Claude Code (and, through the same writer, Codex): the hook-file
// writer, the installed hook and status-line commands, and the usage that the
// status line reports.

#include "Model/Api.h"
#include "Model/BrellEvent.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace ClaudeCode {

// Marker of Tarnwick's hook entries in Claude Code's settings; also their URL path.
inline constexpr QLatin1StringView marker = Api::Route::hooksClaude;
// Marker of Tarnwick's status-line wrapper; also its URL path.
inline constexpr QLatin1StringView statusMarker = Api::Route::hooksClaudeStatus;

// The Claude Code hook events that get an entry, in file order.
const QStringList &hookEvents();

// ~/.claude/settings.json (follows HOME at every call).
QString settingsPath();

// Whether the settings file reads as UTF-8 text that mentions the marker.
bool isInstalled();

// Why a hook file was not written. The file is then exactly as it was.
struct WriteError {
    enum class Kind { folder, unreadable, invalidJson, notObject, badPort, write };
    Kind kind = Kind::write;
    QString description;
    bool operator==(const WriteError &) const = default;
};

// Rewrites the hook file at `file`: removes every entry whose command holds
// `entryMarker` from the given events, then, with a port, appends one fresh entry
// per event posting to that path. With `withStatusLine` the status line is wrapped
// (with a port) or unwrapped (without). Keeps everything else of the file; writes
// atomically, and only when the bytes change. `timeoutCaps` holds the most seconds
// an agent allows for some events, where that is below the usual entry timeout;
// `timeoutUnit` is how many of the file's timeout units make a second (1000 for
// an agent that counts milliseconds). Returns the error, none on success.
std::optional<WriteError> writeHooks(const QString &file, const QStringList &events, const QString &entryMarker,
    std::optional<int> port, bool withStatusLine, const QHash<QString, int> &timeoutCaps = {}, int timeoutUnit = 1);

// The entries of a hook file whose command holds `entryMarker`, by event name;
// empty when the file is missing or unreadable.
QJsonObject markedEntries(const QString &file, const QString &entryMarker);

// writeHooks on the settings file with the Claude Code events and the status line.
std::optional<WriteError> install(int port);
std::optional<WriteError> uninstall();

// The shell command of one hook entry. It reads the hook's JSON on standard
// input and posts it on the port, or on BRELL_SOCKET's Unix socket when that
// names one as the command is made. Every hook command is made here, so that
// each gets the same transport and header checks.
QString hookCommand(int port, const QString &event, const QString &path);
// The same for an entry that posts to `path` and, when it `holds`, waits for the
// user's answer instead of only reporting.
QString hookCommand(int port, const QString &path, bool holds);

// The socket the hook commands made now post to: BRELL_SOCKET as an absolute
// path, or none when it is unset.
std::optional<QString> hookSocket();
// Why BRELL_SOCKET cannot be written into a hook command, or none.
std::optional<QString> hookSocketProblem();
// The curl arguments that reach path on the application: the socket, or the port.
QString hookTarget(int port, const QString &path);

// Whether the hook file's Tarnwick entries post to a Unix socket (they name
// no port, so a new port leaves them as they are).
bool usesSocket(const QString &file, const QString &entryMarker);

// The status-line member to store, given the current one; none removes it.
std::optional<QJsonObject> statusLine(const std::optional<QJsonObject> &current, std::optional<int> port);

// A status-line command that posts its input to the application and hands the
// same input to `command` (whose output stays the status line).
QString wrapStatusLine(const std::optional<QString> &command, int port);

// What a status-line refresh or a Codex log says about a session.
struct UsageReport {
    QString session;
    SessionUsage usage;
    std::optional<Quota> quota;
    bool operator==(const UsageReport &) const = default;
};

// Reads the body of a status-line report; none without a string session_id.
std::optional<UsageReport> usage(const QByteArray &body);

} // namespace ClaudeCode
