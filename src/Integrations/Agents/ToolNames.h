#pragma once
// Another agent's tools named as Claude Code's: the readers of hook calls
// (descriptions, risks, edit previews) then serve every agent.

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <initializer_list>
#include <span>
#include <utility>

namespace ToolNames {

// One of the agent's tools, the Claude Code tool of the same meaning, and the
// arguments the agent names otherwise (its name, Claude Code's).
struct Tool {
    QLatin1StringView agent;
    QLatin1StringView claude;
    std::initializer_list<std::pair<QLatin1StringView, QLatin1StringView>> arguments = {};
};

// Puts tool_name and tool_input into `hook` in Claude Code's terms; a tool the
// table does not name keeps its name and arguments.
void write(std::span<const Tool> table, const QString &name, QJsonObject input, QJsonObject &hook);

} // namespace ToolNames
