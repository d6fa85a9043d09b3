// Process entry: the brell client or the application.

#include "CLI/CLI.h"
#include "Support/DescriptorLimit.h"

#include <QStringList>

#include <cerrno>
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
    // Held connections (agents waiting for an answer) need descriptors.
    DescriptorLimit::raise();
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
    int status = CLI::run(arguments);
    // Output that did not reach its file (a full disk, say) is no success: a
    // hook appended to a shell's start-up file would be cut short unnoticed.
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(
            stderr, "brell: cannot write the output%s%s\n", flushed ? "" : ": ", flushed ? "" : std::strerror(error));
        if (status == 0)
            status = 1;
    }
    // The client holds nothing that needs tearing down: leave without running
    // the libraries' static destructors, which cost a noticeable part of a run.
    std::fflush(nullptr);
    std::_Exit(status);
}
