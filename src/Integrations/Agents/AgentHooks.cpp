/*
 * Installs the hooks again for whichever agents already have them; codexTrustLost stays false
 * unless Codex's install sets it.
 */
#include "Integrations/Agents/AgentHooks.h"

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"

namespace AgentHooks {

Refresh refresh(int port)
{
    Refresh result;
    if (ClaudeCode::isInstalled())
        ClaudeCode::install(port);
    if (Codex::isInstalled())
        Codex::install(port, &result.codexTrustLost);
    return result;
}

} // namespace AgentHooks
