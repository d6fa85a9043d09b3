/*
 * Renames one tool call and its arguments by a table lookup and stores the result in the hook
 * object.
 */
#include "Integrations/Agents/ToolNames.h"

#include <algorithm>

namespace ToolNames {

void write(std::span<const Tool> table, const QString &name, QJsonObject input, QJsonObject &hook)
{
    const auto tool = std::find_if(table.begin(), table.end(), [&](const Tool &t) { return t.agent == name; });
    if (tool != table.end()) {
        for (const auto &[from, to] : tool->arguments) {
            // An absent argument is skipped; otherwise take() would leave a null or undefined
            // entry under the new name.
            if (input.contains(from))
                input.insert(to, input.take(from));
        }
    }
    hook.insert(QLatin1StringView("tool_name"), tool != table.end() ? QString(tool->claude) : name);
    hook.insert(QLatin1StringView("tool_input"), input);
}

} // namespace ToolNames
