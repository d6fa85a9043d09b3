#include "App/Application.h"

#include "App/AppDelegate.h"
#include "App/DesktopControls.h"
#include "App/DesktopShell.h"
#include "CLI/LoopbackHttp.h"
#include "Model/Api.h"
#include "Support/AppInfo.h"
#include "Support/Prefs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <xcb/xcb.h>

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
    const auto health = LoopbackHttp::perform({"GET", QByteArray(Api::Route::health.data()), port, {}, {}, 1000});
    if (!health || health->status != 200)
        return false;
    const QJsonObject body = QJsonDocument::fromJson(health->body).object();
    if (body.value(Api::Key::app).toString() != Api::appName)
        return false;
    std::fprintf(stderr, "tarnwick: already running on port %d\n", port);
    LoopbackHttp::perform({"POST", QByteArray(Api::Route::open.data()), port,
                           {{"Content-Type", "application/json"}}, "{}", 1000});
    return true;
}

const char usage[] = "usage: tarnwick            run the application (headless without a display)\n"
                     "       tarnwick cli ...    the brell command-line client (same as brell ...)\n"
                     "       tarnwick --version  print the version\n";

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

int runOnDesktop(int argc, char **argv, Session display)
{
    // Placement, shapes and grabs need X11, also under a Wayland session.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The software renderer: no GPU context to start or keep for a small shape.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.tarnwick.app"));
    // Closing the settings window must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!quitOnSignals(app)) {
        std::fprintf(stderr, "tarnwick: cannot watch for SIGTERM and SIGINT: %s\n", std::strerror(errno));
        return 1;
    }
    if (display == Session::xwayland)
        std::fputs("tarnwick: running on XWayland: the hotkeys work while an X11 window has focus, and full "
                   "screen, clicks elsewhere and the window in front are seen for X11 windows only\n",
                   stderr);

    AppDelegate delegate;
    DesktopShell shell(delegate);
    bool reported = false;
    QObject::connect(&delegate, &AppDelegate::serverStateChanged, &app,
                     [&](const std::optional<QString> &error) {
                         if (reported)
                             return;
                         reported = true;
                         // With a display the brell shows the server's error; the
                         // application stays for everything else it does.
                         if (error)
                             std::fprintf(stderr, "tarnwick: %s\n", qPrintable(*error));
                         else
                             std::fprintf(stderr, "tarnwick: running on %s; local API on http://127.0.0.1:%d\n",
                                          qPrintable(qEnvironmentVariable("DISPLAY")), delegate.runningPort());
                     });
    delegate.launch([&shell] { shell.createNotch(); });
    shell.watchLock();
    DesktopControls controls(delegate, [&shell](quint32 window) { return shell.isOwnWindow(window); });
    return app.exec();
}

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

    Prefs::registerDefaults();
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
