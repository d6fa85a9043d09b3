/*
 * Writes a hook file for Copilot and translates the calls those hooks make into Claude Code's
 * field names. The `events` table drives both directions: install() puts each Copilot name into
 * the file as a key and as the last part of the URL, and asClaudeHook() looks the same name up to
 * find the Claude Code event. decision() then builds the reply to a permission request. Nothing is
 * kept between calls except the list of event names.
 */
#include "Integrations/Agents/CopilotCli.h"

#include "Integrations/Agents/HookJson.h"
#include "Integrations/Agents/OwnedFile.h"
#include "Integrations/Agents/ToolNames.h"

#include <QDir>
#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace CopilotCli {

namespace {

// Copilot's hook events and the Claude Code events they stand for.
struct EventName {
    QLatin1StringView copilot;
    QLatin1StringView claude;
};

// A row added here gets a hook entry and is accepted by asClaudeHook(); an event without a row
// gets neither.
constexpr EventName events[] = {
    { "userPromptSubmitted"_L1, "UserPromptSubmit"_L1 },
    { "preToolUse"_L1, "PreToolUse"_L1 },
    { "permissionRequest"_L1, "PermissionRequest"_L1 },
    { "subagentStart"_L1, "SubagentStart"_L1 },
    { "subagentStop"_L1, "SubagentStop"_L1 },
    { "agentStop"_L1, "Stop"_L1 },
    { "sessionEnd"_L1, "SessionEnd"_L1 },
};

// Copilot's tools as Claude Code's.
const ToolNames::Tool tools[] = {
    { "bash"_L1, "Bash"_L1 },
    { "edit"_L1, "Edit"_L1,
        { { "path"_L1, "file_path"_L1 }, { "old_str"_L1, "old_string"_L1 }, { "new_str"_L1, "new_string"_L1 } } },
    { "create"_L1, "Write"_L1, { { "path"_L1, "file_path"_L1 }, { "file_text"_L1, "content"_L1 } } },
    { "view"_L1, "Read"_L1, { { "path"_L1, "file_path"_L1 } } },
    { "rg"_L1, "Grep"_L1 },
    { "glob"_L1, "Glob"_L1 },
    { "task"_L1, "Task"_L1 },
    { "web_fetch"_L1, "WebFetch"_L1 },
};

// Seconds Copilot gives a hook: a permission request waits for the user, the
// rest only report.
constexpr int permissionTimeout = 600;
constexpr int reportTimeout = 5;

} // namespace

const QStringList &hookEvents()
{
    // Built at the first call and kept, so the returned reference stays valid.
    static const QStringList names = [] {
        QStringList list;
        for (const EventName &event : events)
            list.append(event.copilot);
        return list;
    }();
    return names;
}

QString home()
{
    // An empty COPILOT_HOME counts as unset.
    const QString configured = qEnvironmentVariable("COPILOT_HOME");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QDir::homePath() + u"/.copilot"_s;
}

QString hooksPath()
{
    return home() + u"/hooks/tarnwick.json"_s;
}

bool isInstalled()
{
    return OwnedFile::isOurs(hooksPath(), marker);
}

std::optional<ClaudeCode::WriteError> install(int port)
{
    if (port < 1 || port > 65535)
        return ClaudeCode::WriteError { ClaudeCode::WriteError::Kind::badPort,
            u"port %1 is out of range (1-65535)"_s.arg(port) };
    QJsonObject hooks;
    for (const EventName &event : events) {
        // Only permissionRequest holds: it gets 600 seconds where preToolUse, for one, gets 5.
        const bool holds = event.copilot == "permissionRequest"_L1;
        // asClaudeHook() takes the event as an argument and not from the body, so the URL has to
        // name it.
        const QString url = marker + u'/' + event.copilot;
        hooks.insert(event.copilot,
            QJsonArray { QJsonObject {
                { u"type"_s, u"command"_s },
                { u"bash"_s, ClaudeCode::hookCommand(port, url, holds) },
                { u"timeoutSec"_s, holds ? permissionTimeout : reportTimeout },
            } });
    }
    return OwnedFile::write(hooksPath(), HookJson::pretty({ { u"version"_s, 1 }, { u"hooks"_s, hooks } }), marker);
}

std::optional<ClaudeCode::WriteError> uninstall()
{
    return OwnedFile::remove(hooksPath(), marker);
}

std::optional<QJsonObject> asClaudeHook(const QJsonObject &hook, const QString &event)
{
    // Names match exactly, case included: "agentStop" gives "Stop", but "Stop" itself gives none.
    const auto name
        = std::find_if(std::begin(events), std::end(events), [&](const EventName &e) { return e.copilot == event; });
    if (name == std::end(events))
        return std::nullopt;

    QJsonObject claude;
    claude.insert(u"hook_event_name"_s, name->claude);
    // Here and below only strings are copied; a field that is missing or of another type is left
    // out.
    if (const QJsonValue session = hook.value("sessionId"_L1); session.isString())
        claude.insert(u"session_id"_s, session);
    if (const QJsonValue cwd = hook.value("cwd"_L1); cwd.isString())
        claude.insert(u"cwd"_s, cwd);
    if (const QJsonValue prompt = hook.value("prompt"_L1); prompt.isString())
        claude.insert(u"prompt"_s, prompt);

    const QJsonValue toolName = hook.value("toolName"_L1);
    if (toolName.isString()) {
        // A permission request carries toolInput, the other tool hooks toolArgs;
        // a free-form tool (apply_patch) passes its text as it is.
        const QJsonValue arguments
            = hook.contains("toolInput"_L1) ? hook.value("toolInput"_L1) : hook.value("toolArgs"_L1);
        // Plain text becomes {"patch": text}, an object passes as it is, and anything else, a
        // missing value included, becomes an empty object.
        const QJsonObject input
            = arguments.isString() ? QJsonObject { { u"patch"_s, arguments } } : arguments.toObject();
        ToolNames::write(tools, toolName.toString(), input, claude);
    }
    return claude;
}

QJsonObject decision(ApprovalAnswer answer)
{
    // `always` gets the same "allow" as a single approval; only `deny` carries a message.
    if (answer == ApprovalAnswer::deny)
        return { { u"behavior"_s, u"deny"_s }, { u"message"_s, u"The user denied this from Tarnwick."_s } };
    return { { u"behavior"_s, u"allow"_s } };
}

} // namespace CopilotCli
