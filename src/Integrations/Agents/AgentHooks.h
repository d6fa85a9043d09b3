#pragma once
// Keeping installed agent hooks pointed at the port the application listens on.

namespace AgentHooks {

struct Refresh {
    // Codex's hooks were rewritten with different commands, which Codex skips
    // until the user trusts them again (with /hooks in Codex).
    bool codexTrustLost = false;
};

// Rewrites the agents' hook files (and opencode's plugin) with `port`, each only when it
// already holds Tarnwick's entries. Failures are left for the next start: the
// application has nowhere to show them and the files stay as they were.
Refresh refresh(int port);

} // namespace AgentHooks
