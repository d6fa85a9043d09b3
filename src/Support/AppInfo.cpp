/*
 * Gives the version text set at build time, or a fallback when blank.
 */
#include "Support/AppInfo.h"

#include "Version.h"

namespace AppInfo {

QString version()
{
    const QString v = QStringLiteral(TARNWICK_VERSION);
    return v.trimmed().isEmpty() ? QStringLiteral("dev") : v;
}

} // namespace AppInfo
