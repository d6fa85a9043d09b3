/*
 * Takes the program from its command line to one of two ways of running: with a desktop, loaded
 * from a separate library, or headless in this one. tarnwick_application_main first deals with the
 * options that only print, then looks for an instance already on the port, and only then examines
 * the display to choose. In headless mode a signal travels through signalPipe: the handler writes
 * a byte, and a notifier in the event loop reads it and quits. quitOnSignals therefore needs an
 * application object and has to come before the loop starts.
 */
#include "App/Application.h"

#include "App/AppDelegate.h"
#include "CLI/Help.h"
#include "CLI/LoopbackHttp.h"
#include "Model/Api.h"
#include "Support/AppInfo.h"
#include "Support/Prefs.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Read end first, write end second. It is global because a signal handler gets no pointer to data
// of its own.
int signalPipe[2] = { -1, -1 };

// Does no more than write, which is allowed in a signal handler, and restores errno for the code
// it interrupted. If the pipe is full the lost byte does no harm, as those waiting already wake
// the notifier.
extern "C" void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool quitOnSignals(QCoreApplication &app)
{
    // Without O_NONBLOCK the draining loop below would block once the pipe is empty, and the
    // handler could block on a full one. O_CLOEXEC keeps the pipe out of programs started later.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char drain[16];
        // Empties the pipe, so several signals lead to one quit: 20 waiting bytes are read as 16,
        // then 4, then the read fails and the loop ends.
        while (::read(signalPipe[0], drain, sizeof drain) > 0) { }
        app.quit();
    });
    struct sigaction action { };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, when the pipe and its notifier are ready for the first signal. On failure
    // errno tells the caller why.
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

namespace {

// x11 and xwayland lead to the desktop; the other three run headless, each with its own reason in
// the message.
enum class Session { none, x11, xwayland, waylandOnly, unreachable };

// The brell needs X11 (placement, shapes and grabs); under Wayland it runs
// through XWayland, and Wayland alone stays headless.
Session findDisplay()
{
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!x11)
        return wayland ? Session::waylandOnly : Session::none;
    // Qt ends the process when it cannot reach the display: ask first.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through the connection's error state, and even a failed
    // connection has to be released with xcb_disconnect.
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    if (!reachable)
        return Session::unreachable;
    return wayland ? Session::xwayland : Session::x11;
}

// Another Tarnwick of this user already answers on the port: ask it to expand.
bool handOverToRunningInstance(int port)
{
    const auto health = LoopbackHttp::perform({ "GET", QByteArray(Api::Route::health.data()), port, {}, {}, 1000, {} });
    if (!health || health->status != 200)
        return false;
    const QJsonObject body = QJsonDocument::fromJson(health->body).object();
    // Another program may hold the port and answer 200 as well; only the application's name in the
    // body tells them apart.
    if (body.value(Api::Key::app).toString() != Api::appName)
        return false;
    std::fprintf(stderr, "tarnwick: already running on port %d\n", port);
    // The answer is ignored: the other instance is known to run, so this one gives way even if the
    // request fails.
    LoopbackHttp::perform({ "POST", QByteArray(Api::Route::open.data()), port,
        { { "Content-Type", "application/json" } }, "{}", 1000, {} });
    return true;
}

int runHeadless(int argc, char **argv, const char *why)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    if (!quitOnSignals(app)) {
        std::fprintf(stderr, "tarnwick: cannot watch for SIGTERM and SIGINT: %s\n", std::strerror(errno));
        return 1;
    }
    AppDelegate delegate;
    // Nothing could show a permission request: agents ask in their own way.
    delegate.setInteractive(false);
    // Only the first report counts; a later change of the server's state neither prints nor ends
    // the application.
    bool reported = false;
    QObject::connect(&delegate, &AppDelegate::serverStateChanged, &app, [&](const std::optional<QString> &error) {
        if (reported)
            return;
        reported = true;
        if (error) {
            // A headless instance that cannot listen is of no use.
            std::fprintf(stderr, "tarnwick: %s\n", qPrintable(*error));
            // A failed start is signalled from within launch(), before exec(), when exit() would
            // have no effect. The queued call waits until the loop runs.
            QMetaObject::invokeMethod(
                &app, [&app] { app.exit(1); }, Qt::QueuedConnection);
            return;
        }
        std::fprintf(
            stderr, "tarnwick: running headless (%s); local API on http://127.0.0.1:%d\n", why, delegate.runningPort());
    });
    delegate.launch();
    return app.exec();
}

// The desktop half lives in a library of its own, beside this one, so that
// the headless application never loads Qt's GUI libraries.
int runOnDesktop(int argc, char **argv, Session display)
{
    Dl_info self {};
    if (dladdr(reinterpret_cast<void *>(&tarnwick_application_main), &self) == 0 || !self.dli_fname) {
        std::fputs("tarnwick: cannot find the application's libraries\n", stderr);
        return 1;
    }
    std::string path = self.dli_fname;
    // Keeps the folder with its slash: /opt/a/libx.so gives /opt/a/ before the library's name.
    // Without a slash, rfind's npos plus 1 wraps to 0 and the bare name is left to dlopen's
    // search.
    path = path.substr(0, path.rfind('/') + 1) + TARNWICK_GUI_LIBRARY;
    // RTLD_NOW makes a missing symbol fail here, where it can be reported, and not at some later
    // call. The library is never closed, as its code runs until the end.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "tarnwick: cannot load the desktop: %s\n", dlerror());
        return 1;
    }
    using Entry = int (*)(int, char **, int);
    // The compiler cannot check this cast: Entry has to match the library's function by hand.
    auto entry = reinterpret_cast<Entry>(dlsym(library, "tarnwick_desktop_main"));
    if (!entry) {
        std::fprintf(stderr, "tarnwick: %s has no entry point\n", TARNWICK_GUI_LIBRARY);
        return 1;
    }
    return entry(argc, argv, display == Session::xwayland ? 1 : 0);
}

} // namespace

int tarnwick_application_main(int argc, char **argv)
{
    // The first of these options wins, wherever it stands, and nothing is started or contacted for
    // it. Other arguments are passed on unread.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(CLI::Help::applicationUsage().toUtf8().constData(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tarnwick (Tarnwick) %s\n", qPrintable(AppInfo::version()));
            return 0;
        }
    }

    Prefs::registerDefaults();
    // Runs before any QCoreApplication exists. Handing over counts as success, with or without a
    // display.
    if (handOverToRunningInstance(Api::effectivePort()))
        return 0;
    const Session display = findDisplay();
    switch (display) {
    case Session::x11:
    case Session::xwayland:
        return runOnDesktop(argc, argv, display);
    case Session::none:
        return runHeadless(argc, argv, "no display");
    case Session::waylandOnly:
        return runHeadless(argc, argv, "Wayland without XWayland");
    case Session::unreachable:
        return runHeadless(argc, argv, "cannot open the display");
    }
    return 1;
}
