#pragma once
// `brell claude`, `codex`, `copilot`, `gemini` and `opencode`: connect the coding agents to Tarnwick,
// disconnect them, or tell whether they are connected. No running application
// is needed.

#include <QStringList>

namespace CLI {

// Each takes the arguments after the command word and returns the exit status.
int claude(const QStringList &arguments);
int codex(const QStringList &arguments);
int copilot(const QStringList &arguments);
int gemini(const QStringList &arguments);
int opencode(const QStringList &arguments);

} // namespace CLI
