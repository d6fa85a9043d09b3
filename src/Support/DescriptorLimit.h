#pragma once
// The process's limit on open descriptors: raised to its hard limit while the
// application runs (a desktop session's soft limit of 1,024 is soon reached by
// held connections), and handed back unchanged to the programs it starts.

namespace DescriptorLimit {

// Raises the soft limit to the hard limit and remembers the original. Call it
// once at start-up, before any thread starts a child process.
void raise();

// Restores the soft limit remembered by raise(); for a child process between
// fork and exec (async-signal-safe). Does nothing when raise() changed nothing.
void restoreInChild();

} // namespace DescriptorLimit
