#pragma once
// The brell command-line client.

#include <QStringList>

namespace CLI {

// Runs one client command line (without the program name); returns the exit status.
int run(const QStringList &arguments);

} // namespace CLI
