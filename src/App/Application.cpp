#include "App/Application.h"

#include "App/AppDelegate.h"
#include "Support/AppInfo.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// SIGTERM and SIGINT end the event loop, so that everything closes in order.
bool quitOnSignals(QCoreApplication &app)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char drain[16];
        while (::read(signalPipe[0], drain, sizeof drain) > 0) {
        }
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

const char usage[] = "usage: tarnwick            run the application (headless without a display)\n"
                     "       tarnwick cli ...    the brell command-line client (same as brell ...)\n"
                     "       tarnwick --version  print the version\n";

} // namespace

int tarnwick_application_main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tarnwick (Tarnwick) %s\n", qPrintable(AppInfo::version()));
            return 0;
        }
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    if (!quitOnSignals(app)) {
        std::fprintf(stderr, "tarnwick: cannot watch for SIGTERM and SIGINT: %s\n", std::strerror(errno));
        return 1;
    }

    // There are no views yet: with or without a display the application serves
    // the local API, hooks and watchers only.
    const char *why = hasDisplay() ? "no views yet" : "no display";
    AppDelegate delegate;
    delegate.setInteractive(hasDisplay());
    bool reported = false;
    QObject::connect(&delegate, &AppDelegate::serverStateChanged, &app,
                     [&](const std::optional<QString> &error) {
                         if (reported)
                             return;
                         reported = true;
                         if (error) {
                             // A headless instance that cannot listen is of no use.
                             std::fprintf(stderr, "tarnwick: %s\n", qPrintable(*error));
                             QMetaObject::invokeMethod(&app, [&app] { app.exit(1); }, Qt::QueuedConnection);
                             return;
                         }
                         std::fprintf(stderr, "tarnwick: running headless (%s); local API on http://127.0.0.1:%d\n",
                                      why, delegate.runningPort());
                     });
    delegate.launch();
    return app.exec();
}
