// Process entry: the brell client or the application.

#include "CLI/CLI.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

enum class Mode { client, application };

Mode modeFor(int argc, char **argv, int &firstArgument)
{
    const char *name = argc > 0 && argv[0] ? argv[0] : "";
    const char *slash = std::strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    firstArgument = 1;
    if (std::strcmp(base, "brell") == 0)
        return Mode::client;
    if (argc > 1 && std::strcmp(argv[1], "cli") == 0) {
        firstArgument = 2;
        return Mode::client;
    }
    return Mode::application;
}

// The application lives in its own library so that the client never loads it.
int runApplication(int argc, char **argv)
{
    void *library = dlopen(TARNWICK_APP_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "tarnwick: cannot load the application: %s\n", dlerror());
        return 1;
    }
    using Entry = int (*)(int, char **);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "tarnwick_application_main"));
    if (!entry) {
        std::fprintf(stderr, "tarnwick: %s has no entry point\n", TARNWICK_APP_LIBRARY);
        return 1;
    }
    return entry(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    if (modeFor(argc, argv, first) == Mode::application)
        return runApplication(argc, argv);
    QStringList arguments;
    for (int i = first; i < argc; ++i)
        arguments.append(CLI::argumentText(argv[i]));
    const int status = CLI::run(arguments);
    // The client holds nothing that needs tearing down: leave without running
    // the libraries' static destructors, which cost a noticeable part of a run.
    std::fflush(nullptr);
    std::_Exit(status);
}
