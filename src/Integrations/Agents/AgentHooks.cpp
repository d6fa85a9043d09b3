#include "Integrations/Agents/AgentHooks.h"

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"
#include "Integrations/Agents/CopilotCli.h"
#include "Integrations/Agents/GeminiCli.h"
#include "Integrations/Agents/HookJson.h"
#include "Integrations/Agents/OpenCode.h"

namespace AgentHooks {

namespace {

// A file of Tarnwick's own (Copilot's hook file, opencode's plugin) written for a socket.
bool postsToSocket(const QString &path)
{
    const auto text = HookJson::readUtf8(path);
    return text && (text->contains(u"--unix-socket ") || text->contains(u"const socket = \""));
}

} // namespace

Refresh refresh(int port)
{
    Refresh result;
    // Hooks that post to a Unix socket name no port: they stay as they are.
    if (ClaudeCode::isInstalled() && !ClaudeCode::usesSocket(ClaudeCode::settingsPath(), ClaudeCode::marker))
        ClaudeCode::install(port);
    if (Codex::isInstalled() && !ClaudeCode::usesSocket(Codex::hooksPath(), Codex::marker))
        Codex::install(port, &result.codexTrustLost);
    if (CopilotCli::isInstalled() && !postsToSocket(CopilotCli::hooksPath()))
        CopilotCli::install(port);
    if (GeminiCli::isInstalled() && !ClaudeCode::usesSocket(GeminiCli::settingsPath(), GeminiCli::marker))
        GeminiCli::install(port);
    if (OpenCode::isInstalled() && !postsToSocket(OpenCode::pluginPath()))
        OpenCode::install(port);
    return result;
}

} // namespace AgentHooks
