#include "Integrations/Agents/ClaudeCodeSettings.h"

#include "Integrations/Agents/HookJson.h"
#include "Support/SenderApp.h"
#include "Support/SenderWindow.h"
#include "Support/ShortcutActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

namespace ClaudeCode {

namespace {

// wrapStatusLine writes this text and userCommand searches for it to find where the user's command
// starts. If it changes, wrappers already stored in settings files can no longer be taken apart.
// The leading & puts the curl before it in the background.
const QString joinText = QStringLiteral("& printf '%s' \"$input\" | { ");
// Stands in the wrapper when the user has no command: it consumes the input and prints nothing.
// userCommand recognises it and reports no command, so it is not restored as if the user had
// written it.
const QString noCommand = QStringLiteral("cat >/dev/null");

QString folderError(const QString &folder)
{
    return QStringLiteral("cannot create the folder %1").arg(folder);
}

// Line and column of the character at which the parser stopped (Qt reports
// the offset just past it), as editors count them.
QString position(const QByteArray &text, int offset)
{
    const QByteArray before = text.left(qMax(0, offset - 1));
    const qsizetype line = before.count('\n') + 1;
    // Decoded before counting, so a letter of several bytes does not push the column too far. On
    // the first line lastIndexOf gives -1 and the cut starts at 0.
    const qsizetype column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// Parses the file's bytes into the root object, or says why it cannot.
std::optional<WriteError> parse(const QString &file, const QByteArray &bytes, QJsonObject &root)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isObject()) {
        root = document.object();
        return std::nullopt;
    }
    // Qt refuses a lone scalar as a document; inside an array it parses, and
    // then it is JSON that is simply not an object.
    const bool isJson
        = !document.isNull() || !QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("]")).isNull();
    if (isJson)
        return WriteError { WriteError::Kind::notObject, file + QStringLiteral(" is not a JSON object") };
    return WriteError {
        WriteError::Kind::invalidJson,
        QStringLiteral("%1 is not valid JSON: %2 at %3").arg(file, error.errorString(), position(bytes, error.offset))
    };
}

// Copies the file's bytes, as read, beside it once; later runs keep that copy.
// The copy gets the file's permissions: settings may hold tokens in `env`.
void backUp(const QString &file, const QByteArray &bytes)
{
    const QString path = file + QStringLiteral(".tarnwick-backup");
    const QFileInfo existing(path);
    // exists() follows links and is false for a dangling one, hence the second test: a link under
    // that name also counts as taken.
    if (existing.exists() || existing.isSymLink())
        return;
    QSaveFile backup(path);
    if (!backup.open(QIODevice::WriteOnly))
        return;
    // Set before the first byte is written, so the contents do not sit in the temporary file under
    // wider permissions. A failure anywhere in this function is not reported and does not stop
    // writeHooks.
    backup.setPermissions(QFileInfo(file).permissions());
    if (backup.write(bytes) == bytes.size())
        backup.commit();
    else
        backup.cancelWriting();
}

// The group list of one event after removing Tarnwick's entries. Elements that
// are not groups are the user's business and stay where they are.
QJsonArray cleaned(const QJsonArray &groups, const QString &marker)
{
    QJsonArray result;
    for (const QJsonValue &value : groups) {
        if (!value.isObject()) {
            result.append(value);
            continue;
        }
        QJsonObject group = value.toObject();
        QJsonArray kept;
        for (const QJsonValue &entry : group.value(QLatin1StringView("hooks")).toArray()) {
            // An entry that is no object, or has no string command, reads as an empty command and
            // is kept. In a group shared with the user, the marked entry goes while the other
            // entries and the matcher stay.
            if (!entry.toObject().value(QLatin1StringView("command")).toString().contains(marker))
                kept.append(entry);
        }
        if (kept.isEmpty())
            continue;
        group.insert(QLatin1StringView("hooks"), kept);
        result.append(group);
    }
    return result;
}

QJsonObject tarnwickGroup(
    int port, const QString &event, const QString &marker, const QHash<QString, int> &timeoutCaps, int timeoutUnit)
{
    const bool permission = event == u"PermissionRequest";
    const int timeout = permission ? 600 : 5;
    QJsonObject entry {
        { QStringLiteral("type"), QStringLiteral("command") },
        { QStringLiteral("command"), hookCommand(port, event, marker) },
        { QStringLiteral("timeout"), qMin(timeout, timeoutCaps.value(event, timeout)) * timeoutUnit },
    };
    QJsonObject group { { QStringLiteral("hooks"), QJsonArray { entry } } };
    if (event == u"PreToolUse")
        group.insert(QLatin1StringView("matcher"), QStringLiteral("*"));
    return group;
}

// The user's own command inside a status line (none when there is none), or
// the whole object when it is not a command status line, which stays as it is.
struct UserCommand {
    std::optional<QString> command;
    bool leaveAlone = false;
};

UserCommand userCommand(const std::optional<QJsonObject> &current)
{
    if (!current)
        return {};
    const QJsonValue type = current->value(QLatin1StringView("type"));
    if (current->isEmpty() || !type.isString() || type.toString() != u"command")
        return { std::nullopt, true };
    const QJsonValue value = current->value(QLatin1StringView("command"));
    if (!value.isString())
        return {};
    const QString command = value.toString();
    if (!command.contains(statusMarker))
        return { command };
    const qsizetype join = command.indexOf(joinText);
    const QString tail = QStringLiteral("; }");
    if (join < 0 || !command.endsWith(tail))
        return { command };
    const qsizetype start = join + joinText.size();
    const QString inner = command.mid(start, command.size() - tail.size() - start);
    if (inner == noCommand || inner.trimmed().isEmpty())
        return {};
    return { inner };
}

} // namespace

const QStringList &hookEvents()
{
    static const QStringList events {
        QStringLiteral("UserPromptSubmit"),
        QStringLiteral("PreToolUse"),
        QStringLiteral("PermissionRequest"),
        QStringLiteral("PreCompact"),
        QStringLiteral("Notification"),
        QStringLiteral("SubagentStart"),
        QStringLiteral("SubagentStop"),
        QStringLiteral("Stop"),
        QStringLiteral("SessionEnd"),
    };
    return events;
}

QString settingsPath()
{
    return QDir::homePath() + QStringLiteral("/.claude/settings.json");
}

bool isInstalled()
{
    // A plain text search, not a parse: the marker counts wherever it stands, even in a file that
    // is not valid JSON.
    const auto text = HookJson::readUtf8(settingsPath());
    return text && text->contains(marker);
}

std::optional<WriteError> writeHooks(const QString &file, const QStringList &events, const QString &entryMarker,
    std::optional<int> port, bool withStatusLine, const QHash<QString, int> &timeoutCaps, int timeoutUnit)
{
    if (port && (*port < 1 || *port > 65535))
        return WriteError { WriteError::Kind::badPort, QStringLiteral("port %1 is out of range (1-65535)").arg(*port) };

    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return WriteError { WriteError::Kind::folder, folderError(folder) };

    // A missing file starts empty. One that exists but cannot be read is not
    // replaced: that would throw away settings we never saw.
    QJsonObject root;
    QByteArray original;
    QFile input(file);
    if (input.exists()) {
        if (!input.open(QIODevice::ReadOnly))
            return WriteError { WriteError::Kind::unreadable,
                QStringLiteral("cannot read %1: %2").arg(file, input.errorString()) };
        original = input.readAll();
        if (input.error() != QFileDevice::NoError)
            return WriteError { WriteError::Kind::unreadable,
                QStringLiteral("cannot read %1: %2").arg(file, input.errorString()) };
        input.close();
        if (!original.isEmpty()) {
            if (auto error = parse(file, original, root))
                return error;
        }
    }

    // On removal, members of a shape we do not know are not ours to drop.
    const bool removing = !port;
    const QJsonValue hooksValue = root.value(QLatin1StringView("hooks"));
    const bool foreignHooks = !hooksValue.isUndefined() && !hooksValue.isObject();
    if (!(removing && foreignHooks)) {
        QJsonObject hooks = hooksValue.toObject();
        for (const QString &event : events) {
            const QJsonValue current = hooks.value(event);
            if (removing && !current.isUndefined() && !current.isArray())
                continue;
            QJsonArray groups = cleaned(current.toArray(), entryMarker);
            if (port)
                groups.append(tarnwickGroup(*port, event, entryMarker, timeoutCaps, timeoutUnit));
            if (groups.isEmpty())
                hooks.remove(event);
            else
                hooks.insert(event, groups);
        }
        if (hooks.isEmpty())
            root.remove(QLatin1StringView("hooks"));
        else
            root.insert(QLatin1StringView("hooks"), hooks);
    }

    if (withStatusLine) {
        const QJsonValue value = root.value(QLatin1StringView("statusLine"));
        if (!(removing && !value.isUndefined() && !value.isObject())) {
            const auto current = value.isObject() ? std::optional(value.toObject()) : std::nullopt;
            if (const auto next = statusLine(current, port))
                root.insert(QLatin1StringView("statusLine"), *next);
            else
                root.remove(QLatin1StringView("statusLine"));
        }
    }

    // The text is never empty, so a missing file always gets written.
    const QByteArray text = HookJson::pretty(root);
    if (original == text)
        return std::nullopt;
    // Saved once, before the first change; a file that was not there (or
    // empty) has nothing to keep.
    if (!original.isEmpty())
        backUp(file, original);

    // QSaveFile writes beside the file and renames over it, keeping the file's
    // permissions and following a symbolic link to its target.
    QSaveFile output(file);
    if (!output.open(QIODevice::WriteOnly))
        return WriteError { WriteError::Kind::write,
            QStringLiteral("cannot write %1: %2").arg(file, output.errorString()) };
    if (output.write(text) != text.size() || !output.commit()) {
        const QString reason = output.errorString();
        output.cancelWriting();
        return WriteError { WriteError::Kind::write, QStringLiteral("cannot write %1: %2").arg(file, reason) };
    }
    return std::nullopt;
}

QJsonObject markedEntries(const QString &file, const QString &entryMarker)
{
    const auto text = HookJson::readUtf8(file);
    const QJsonObject hooks = text
        ? QJsonDocument::fromJson(text->toUtf8()).object().value(QLatin1StringView("hooks")).toObject()
        : QJsonObject();
    QJsonObject result;
    for (auto event = hooks.begin(); event != hooks.end(); ++event) {
        QJsonArray entries;
        for (const QJsonValue &group : event.value().toArray()) {
            for (const QJsonValue &entry : group.toObject().value(QLatin1StringView("hooks")).toArray()) {
                if (entry.toObject().value(QLatin1StringView("command")).toString().contains(entryMarker))
                    entries.append(entry);
            }
        }
        if (!entries.isEmpty())
            result.insert(event.key(), entries);
    }
    return result;
}

bool usesSocket(const QString &file, const QString &entryMarker)
{
    const QJsonObject entries = markedEntries(file, entryMarker);
    for (const QJsonValue &list : entries) {
        for (const QJsonValue &entry : list.toArray()) {
            if (entry.toObject().value(QLatin1StringView("command")).toString().contains(u"--unix-socket "))
                return true;
        }
    }
    return false;
}

std::optional<WriteError> install(int port)
{
    return writeHooks(settingsPath(), hookEvents(), marker, port, true);
}

std::optional<WriteError> uninstall()
{
    // No port is what tells writeHooks to remove.
    return writeHooks(settingsPath(), hookEvents(), marker, std::nullopt, true);
}

std::optional<QString> hookSocket()
{
    const QString socket = qEnvironmentVariable(Api::socketVariable);
    if (socket.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(QFileInfo(socket).absoluteFilePath());
}

std::optional<QString> hookSocketProblem()
{
    const auto socket = hookSocket();
    if (!socket)
        return std::nullopt;
    const bool control
        = std::any_of(socket->begin(), socket->end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (control)
        return QStringLiteral("%1 holds control characters; name a plain path")
            .arg(QLatin1StringView(Api::socketVariable));
    return std::nullopt;
}

QString hookTarget(int port, const QString &path)
{
    // The socket is named when the hooks are written, so that an agent started
    // without BRELL_SOCKET in its environment never falls back to a TCP port
    // another user may listen on.
    if (const auto socket = hookSocket())
        return QStringLiteral("--unix-socket ") + ShortcutActions::shellQuote(*socket)
            + QStringLiteral(" http://localhost") + path;
    return QStringLiteral("http://127.0.0.1:") + QString::number(port) + path;
}

QString hookCommand(int port, const QString &event, const QString &path)
{
    return hookCommand(port, path, event == u"PermissionRequest");
}

QString hookCommand(int port, const QString &path, bool permission)
{
    // The terminal and its window are found as the client finds them, with
    // shell builtins only, so that the hook costs its agent no more than the
    // curl. A value with a line break (or any control character) would add
    // headers of its own to the request: it is not sent.
    return SenderApp::shellAssignment(QLatin1StringView("brell_app")) + u' '
        + SenderWindow::shellAssignment(QLatin1StringView("brell_window"))
        + QStringLiteral(" case \"$brell_app\" in *[[:cntrl:]]*) brell_app=;; esac;"
                         " case \"$brell_window\" in *[[:cntrl:]]*) brell_window=;; esac;")
        + QStringLiteral(" curl -s -m %1 -X POST -H 'Content-Type: application/json' "
                         "-H \"X-Brell-App: $brell_app\" -H \"X-Brell-Window: $brell_window\" --data-binary @- "
                         "%2 %3 || true")
              .arg(permission ? QStringLiteral("590") : QStringLiteral("1"))
              .arg(hookTarget(port, path),
                  permission ? QStringLiteral("2>/dev/null") : QStringLiteral(">/dev/null 2>&1"));
}

std::optional<QJsonObject> statusLine(const std::optional<QJsonObject> &current, std::optional<int> port)
{
    const UserCommand user = userCommand(current);
    if (user.leaveAlone)
        return current;
    if (!port) {
        if (!user.command || !current)
            return std::nullopt;
        QJsonObject restored = *current;
        restored.insert(QLatin1StringView("command"), *user.command);
        return restored;
    }
    QJsonObject next = current.value_or(QJsonObject {
        { QStringLiteral("type"), QStringLiteral("command") },
        { QStringLiteral("padding"), 0 },
    });
    next.insert(QLatin1StringView("command"), wrapStatusLine(user.command, *port));
    return next;
}

QString wrapStatusLine(const std::optional<QString> &command, int port)
{
    return QStringLiteral("input=$(cat); printf '%s' \"$input\" | curl -s -m 1 -X POST "
                          "-H 'Content-Type: application/json' --data-binary @- ")
        + hookTarget(port, QString(statusMarker)) + QStringLiteral(" >/dev/null 2>&1 ") + joinText
        + command.value_or(noCommand) + QStringLiteral("; }");
}

std::optional<UsageReport> usage(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject root = document.object();
    const QJsonValue session = root.value(QLatin1StringView("session_id"));
    if (!document.isObject() || !session.isString())
        return std::nullopt;

    UsageReport report;
    report.session = session.toString();
    report.usage.context = HookJson::number(HookJson::at(root, { "context_window", "used_percentage" }));
    report.usage.cost = HookJson::number(HookJson::at(root, { "cost", "total_cost_usd" }));
    if (root.value(QLatin1StringView("rate_limits")).isObject()) {
        Quota quota;
        quota.fiveHour = HookJson::number(HookJson::at(root, { "rate_limits", "five_hour", "used_percentage" }));
        quota.fiveHourResets = HookJson::time(HookJson::at(root, { "rate_limits", "five_hour", "resets_at" }));
        quota.week = HookJson::number(HookJson::at(root, { "rate_limits", "seven_day", "used_percentage" }));
        quota.weekResets = HookJson::time(HookJson::at(root, { "rate_limits", "seven_day", "resets_at" }));
        report.quota = quota;
    }
    return report;
}

} // namespace ClaudeCode
