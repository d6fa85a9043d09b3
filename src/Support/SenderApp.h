#pragma once
// The desktop application id of the program that started the client (its
// terminal or editor), which the application matches against the active window.

#include <QLatin1StringView>
#include <QString>

#include <functional>

namespace SenderApp {

// Reads one environment variable; empty when it is unset or empty.
using Environment = std::function<QString(const char *name)>;

// BRELL_APP, else __CFBundleIdentifier, else the id inferred from the variables
// that well-known terminals and editors set; empty when nothing fits.
QString identify(const Environment &environment);

// identify() over the process environment.
QString identify();

// POSIX sh statements that set the shell variable `variable` to what identify()
// gives for the shell's environment, with builtins only (no child process), for
// commands that other programs run in the user's terminal.
QString shellAssignment(QLatin1StringView variable);

} // namespace SenderApp
