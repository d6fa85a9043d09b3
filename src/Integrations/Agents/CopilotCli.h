#pragma once
// Connecting GitHub Copilot CLI: a hook file of Tarnwick's own among Copilot's
// hook files, and its hook calls read as the Claude Code calls they match.

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Model/Api.h"
#include "Model/BrellEvent.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace CopilotCli {

// Marker of Tarnwick's hooks in Copilot's hook file; also their URL path.
inline constexpr QLatin1StringView marker = Api::Route::hooksCopilot;

// The Copilot hook events that get an entry, in file order.
const QStringList &hookEvents();

// COPILOT_HOME when set, else ~/.copilot (both looked up at every call).
QString home();
// Tarnwick's own file among Copilot's hook files: hooks/tarnwick.json in the home.
QString hooksPath();

// Whether Tarnwick's hook file is there (it mentions the marker).
bool isInstalled();

// Writes Tarnwick's hook file for `port`, atomically and only when its bytes
// change; a file of that name that Tarnwick did not write is left alone.
std::optional<ClaudeCode::WriteError> install(int port);
// Removes Tarnwick's hook file; nothing else of Copilot's is touched.
std::optional<ClaudeCode::WriteError> uninstall();

// A Copilot hook call, for the event its URL names, as the Claude Code hook call
// that means the same (hook_event_name, session_id, tool_name, tool_input, …),
// so that one reader serves both; none for a call to ignore.
std::optional<QJsonObject> asClaudeHook(const QJsonObject &hook, const QString &event);

// The reply to a permission request for the user's answer.
QJsonObject decision(ApprovalAnswer answer);

} // namespace CopilotCli
