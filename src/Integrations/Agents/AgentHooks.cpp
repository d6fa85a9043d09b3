#include "Integrations/Agents/AgentHooks.h"

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"

namespace AgentHooks {

Refresh refresh(int port)
{
    Refresh result;
    // Hooks that post to a Unix socket name no port: they stay as they are.
    if (ClaudeCode::isInstalled() && !ClaudeCode::usesSocket(ClaudeCode::settingsPath(), ClaudeCode::marker))
        ClaudeCode::install(port);
    if (Codex::isInstalled() && !ClaudeCode::usesSocket(Codex::hooksPath(), Codex::marker))
        Codex::install(port, &result.codexTrustLost);
    return result;
}

} // namespace AgentHooks
