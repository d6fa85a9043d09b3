#pragma once
// Connecting opencode: a plugin of Tarnwick's own in opencode's plugin folder
// that forwards its sessions' events, and the events read as the Claude Code
// hook calls they match. The plugin holds a permission request until the brell
// answers and then answers opencode through its own client.

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Model/Api.h"
#include "Model/BrellEvent.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace OpenCode {

// Marker of Tarnwick's plugin (it stands in the file); also its URL path.
inline constexpr QLatin1StringView marker = Api::Route::hooksOpencode;

// opencode's configuration folder: $XDG_CONFIG_HOME/opencode, else ~/.config/opencode.
QString configFolder();
// Tarnwick's plugin: plugin/tarnwick.js in that folder.
QString pluginPath();

// Whether Tarnwick's plugin is there (it mentions the marker).
bool isInstalled();

// The plugin's source for `port`.
QByteArray plugin(int port);

// Writes the plugin, atomically and only when its bytes change; a file of that
// name that Tarnwick did not write is left alone.
std::optional<ClaudeCode::WriteError> install(int port);
// Removes the plugin; nothing else of opencode's is touched.
std::optional<ClaudeCode::WriteError> uninstall();

// Whether a forwarded event is the plugin's lasting request that tells that its
// opencode still runs; the session ends when it closes.
bool isPresence(const QJsonObject &event);

// One forwarded event as the Claude Code hook call that means the same; none
// for an event to ignore.
std::optional<QJsonObject> asClaudeHook(const QJsonObject &event);

// The plugin's reply to a permission request for the user's answer: the
// response opencode takes.
QJsonObject decision(ApprovalAnswer answer);

} // namespace OpenCode
