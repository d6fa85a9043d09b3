#include "CLI/CLI.h"

#include "Support/AppInfo.h"

#include <cstdio>

namespace CLI {

int run(const QStringList &arguments)
{
    if (!arguments.isEmpty() && (arguments[0] == u"version" || arguments[0] == u"--version" || arguments[0] == u"-v")) {
        std::printf("brell (Tarnwick) %s\n", qUtf8Printable(AppInfo::version()));
        return 0;
    }
    std::fprintf(stderr, "brell: the client is not built yet\n");
    return 2;
}

} // namespace CLI
