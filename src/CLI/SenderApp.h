#pragma once
// The desktop application id of the program that started the client (its
// terminal or editor), which the application matches against the active window.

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

} // namespace SenderApp
