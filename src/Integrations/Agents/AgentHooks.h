#pragma once
// Keeping installed agent hooks pointed at the port the application listens on.

namespace AgentHooks {

// Rewrites Claude Code's and Codex's hook files with `port`, each only when it
// already holds Tarnwick's entries. Failures are left for the next start: the
// application has nowhere to show them and the files stay as they were.
void refresh(int port);

} // namespace AgentHooks
