#pragma once
// `brell claude`, `brell codex`, `brell copilot` and `brell gemini`: connect the coding agents to Tarnwick,
// disconnect them, or tell whether they are connected. No running application
// is needed.

#include <QStringList>

namespace CLI {

// Each takes the arguments after the command word and returns the exit status.
int claude(const QStringList &arguments);
int codex(const QStringList &arguments);
int copilot(const QStringList &arguments);
int gemini(const QStringList &arguments);

} // namespace CLI
