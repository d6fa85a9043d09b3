#include "Integrations/Agents/GeminiCli.h"

#include "Integrations/Agents/HookJson.h"
#include "Integrations/Agents/ToolNames.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace GeminiCli {

namespace {

// Gemini CLI's hook events and the Claude Code events they stand for. A tool
// that has run leaves the session running, as the next tool call would.
// (PreCompress is left out: it comes at every prompt, compacting or not.)
struct EventName {
    QLatin1StringView gemini;
    QLatin1StringView claude;
};

constexpr EventName events[] = {
    { "BeforeAgent"_L1, "UserPromptSubmit"_L1 },
    { "BeforeTool"_L1, "PreToolUse"_L1 },
    { "AfterTool"_L1, "PreToolUse"_L1 },
    { "Notification"_L1, "PermissionRequest"_L1 },
    { "AfterAgent"_L1, "Stop"_L1 },
    { "SessionEnd"_L1, "SessionEnd"_L1 },
};

// Gemini CLI's tools as Claude Code's (their arguments already have Claude Code's names).
const ToolNames::Tool tools[] = {
    { "run_shell_command"_L1, "Bash"_L1 },
    { "replace"_L1, "Edit"_L1 },
    { "write_file"_L1, "Write"_L1 },
    { "read_file"_L1, "Read"_L1 },
    { "grep_search"_L1, "Grep"_L1 },
    { "glob"_L1, "Glob"_L1 },
    { "google_web_search"_L1, "WebSearch"_L1 },
    { "web_fetch"_L1, "WebFetch"_L1 },
};

// The tool a permission dialog asks about, from the notification's details.
void readDialog(const QJsonObject &details, QJsonObject &claude)
{
    const QString type = details.value("type"_L1).toString();
    if (type == u"exec"_s) {
        ToolNames::write({}, u"Bash"_s, { { u"command"_s, details.value("command"_L1) } }, claude);
    } else if (type == u"edit"_s) {
        const QJsonValue path
            = details.contains("filePath"_L1) ? details.value("filePath"_L1) : details.value("fileName"_L1);
        ToolNames::write({}, u"Edit"_s, { { u"file_path"_s, path } }, claude);
    } else if (type == u"mcp"_s && details.value("toolName"_L1).isString()) {
        ToolNames::write({}, details.value("toolName"_L1).toString(), {}, claude);
    }
}

} // namespace

const QStringList &hookEvents()
{
    static const QStringList names = [] {
        QStringList list;
        for (const EventName &event : events)
            list.append(event.gemini);
        return list;
    }();
    return names;
}

QString settingsPath()
{
    const QString configured = qEnvironmentVariable("GEMINI_CLI_HOME");
    const QString home = configured.isEmpty() ? QDir::homePath() : QDir::cleanPath(configured);
    return home + u"/.gemini/settings.json"_s;
}

bool isInstalled()
{
    const auto text = HookJson::readUtf8(settingsPath());
    return text && text->contains(marker);
}

std::optional<ClaudeCode::WriteError> install(int port)
{
    return ClaudeCode::writeHooks(settingsPath(), hookEvents(), marker, port, false, {}, 1000);
}

std::optional<ClaudeCode::WriteError> uninstall()
{
    return ClaudeCode::writeHooks(settingsPath(), hookEvents(), marker, std::nullopt, false);
}

std::optional<QJsonObject> asClaudeHook(const QJsonObject &hook)
{
    const QString event = hook.value("hook_event_name"_L1).toString();
    const auto name
        = std::find_if(std::begin(events), std::end(events), [&](const EventName &e) { return e.gemini == event; });
    if (name == std::end(events))
        return std::nullopt;
    // Only the permission dialog among the notifications means the session waits.
    if (event == u"Notification"_s && hook.value("notification_type"_L1).toString() != u"ToolPermission"_s)
        return std::nullopt;

    QJsonObject claude;
    claude.insert(u"hook_event_name"_s, name->claude);
    for (const QLatin1StringView key : { "session_id"_L1, "cwd"_L1, "prompt"_L1 }) {
        if (hook.contains(key))
            claude.insert(key, hook.value(key));
    }
    if (const QJsonValue tool = hook.value("tool_name"_L1); tool.isString())
        ToolNames::write(tools, tool.toString(), hook.value("tool_input"_L1).toObject(), claude);
    if (const QJsonValue reply = hook.value("prompt_response"_L1); reply.isString())
        claude.insert(u"last_assistant_message"_s, reply);
    if (event == u"Notification"_s)
        readDialog(hook.value("details"_L1).toObject(), claude);
    return claude;
}

} // namespace GeminiCli
