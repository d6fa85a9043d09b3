/*
 * Works out from the stored preferences and the environment where the local API is served, and
 * checks whether a Content-Type names JSON.
 */
#include "Model/Api.h"

#include "Support/Prefs.h"

#include <unistd.h>

namespace Api {

int effectivePort()
{
    return effectivePort(Prefs::intValue(Prefs::Keys::serverPort, 0));
}

bool isJsonContentType(QStringView value)
{
    const qsizetype parameters = value.indexOf(u';');
    const QStringView type = (parameters < 0 ? value : value.first(parameters)).trimmed();
    return type.compare(jsonContentType, Qt::CaseInsensitive) == 0;
}

QString localSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative or unset path falls back to /tmp, with one folder per effective user id.
    const QString folder = runtime.startsWith(u'/') ? runtime + QStringLiteral("/tarnwick")
                                                    : QStringLiteral("/tmp/tarnwick-%1").arg(::geteuid());
    return folder + QStringLiteral("/brell.sock");
}

} // namespace Api
