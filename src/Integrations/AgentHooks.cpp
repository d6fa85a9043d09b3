/*
 * Installs the Claude Code and Codex hooks again with the given port, each only if already
 * installed.
 */
#include "Integrations/AgentHooks.h"

#include "Integrations/ClaudeCodeSettings.h"
#include "Integrations/Codex.h"

namespace AgentHooks {

void refresh(int port)
{
    if (ClaudeCode::isInstalled())
        ClaudeCode::install(port);
    if (Codex::isInstalled())
        Codex::install(port);
}

} // namespace AgentHooks
