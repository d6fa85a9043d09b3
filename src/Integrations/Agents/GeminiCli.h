#pragma once
// Connecting Gemini CLI: Tarnwick's hooks in its settings.json, and its hook
// calls read as the Claude Code calls they match. Gemini CLI asks for
// permission in its own dialog, which no hook can answer, so its requests are
// shown as waiting for an answer in the terminal.

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Model/Api.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace GeminiCli {

// Marker of Tarnwick's hook entries in Gemini CLI's settings; also their URL path.
inline constexpr QLatin1StringView marker = Api::Route::hooksGemini;

// The Gemini CLI hook events that get an entry, in file order.
const QStringList &hookEvents();

// .gemini/settings.json in GEMINI_CLI_HOME when set, else in the home folder.
QString settingsPath();

// Whether the settings file reads as UTF-8 text that mentions the marker.
bool isInstalled();

// The hook-file writer on settings.json with the Gemini CLI events (whose
// timeouts count milliseconds), without status line.
std::optional<ClaudeCode::WriteError> install(int port);
std::optional<ClaudeCode::WriteError> uninstall();

// A Gemini CLI hook call as the Claude Code hook call that means the same; none
// for a call to ignore. Its permission dialog becomes a PermissionRequest.
std::optional<QJsonObject> asClaudeHook(const QJsonObject &hook);

} // namespace GeminiCli
