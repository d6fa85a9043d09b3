#include "Integrations/Agents/AgentHooks.h"

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"

namespace AgentHooks {

void refresh(int port)
{
    if (ClaudeCode::isInstalled())
        ClaudeCode::install(port);
    if (Codex::isInstalled())
        Codex::install(port);
}

} // namespace AgentHooks
