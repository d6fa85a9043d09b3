#include "Integrations/Agents/AgentHooks.h"

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"
#include "Integrations/Agents/CopilotCli.h"
#include "Integrations/Agents/GeminiCli.h"
#include "Integrations/Agents/OpenCode.h"

namespace AgentHooks {

Refresh refresh(int port)
{
    Refresh result;
    if (ClaudeCode::isInstalled())
        ClaudeCode::install(port);
    if (Codex::isInstalled())
        Codex::install(port, &result.codexTrustLost);
    if (CopilotCli::isInstalled())
        CopilotCli::install(port);
    if (GeminiCli::isInstalled())
        GeminiCli::install(port);
    if (OpenCode::isInstalled())
        OpenCode::install(port);
    return result;
}

} // namespace AgentHooks
