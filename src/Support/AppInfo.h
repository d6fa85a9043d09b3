#pragma once
// The application's identity: name and version text.

#include <QString>

namespace AppInfo {

// The project's version from the build, or "dev" when the build carries none.
QString version();

} // namespace AppInfo
