// The application on a desktop: a QApplication, the brell's window, the tray,
// the hotkeys and the settings. Loaded by the application only when there is
// a display, so that the headless application stays free of the GUI.

#include "App/AppDelegate.h"
#include "App/Application.h"
#include "App/DesktopControls.h"
#include "App/DesktopIdentity.h"
#include "App/DesktopShell.h"
#include "Platform/Wayland/GnomeShellExtension.h"
#include "Platform/Wayland/GnomeShellWindows.h"
#include "Platform/X11/XcbSendBuffer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QQuickWindow>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int tarnwick_desktop_main(int argc, char **argv, int xwayland);

int tarnwick_desktop_main(int argc, char **argv, int xwayland)
{
    // Placement, shapes and grabs need X11, also under a Wayland session.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The software renderer: no GPU context to start or keep for a small shape.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Frames go to the X server as image requests, not through shared memory:
    // before painting where the last shared frame lay, Qt's xcb backing store
    // waits for a round trip to the server, and a turning spinner paints the
    // same 12x12 box every frame (a fifth of its CPU). The large frames of a
    // scrolling list go through the socket instead, whose send buffer is
    // widened below so that the GUI thread need not wait for the server.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // A frame is drawn on the event loop's next pass after something changed,
    // not 5 ms later: an animation step is on screen at once, and a report
    // handled between two steps no longer pushes the next step's frame past
    // a refresh. Changes made in one pass still share one frame.
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");

    QApplication app(argc, argv);
    DesktopIdentity::apply();
    // Closing the settings window must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    XcbSendBuffer::widen(4 << 20);
    if (!quitOnSignals(app)) {
        std::fprintf(stderr, "tarnwick: cannot watch for SIGTERM and SIGINT: %s\n", std::strerror(errno));
        return 1;
    }
    if (xwayland)
        std::fputs("tarnwick: running on XWayland: the hotkeys work while an X11 window has focus (bind them "
                   "through the desktop in Settings > General > Keyboard shortcuts), and clicks elsewhere are seen "
                   "on X11 windows only\n",
            stderr);

    AppDelegate delegate;
    DesktopShell shell(delegate);
    bool reported = false;
    QObject::connect(&delegate, &AppDelegate::serverStateChanged, &app, [&](const std::optional<QString> &error) {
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
    controls.setDesktopNotice(shell.desktopNotice());
    QObject::connect(&shell, &DesktopShell::desktopNoticeChanged, &controls,
        [&] { controls.setDesktopNotice(shell.desktopNotice()); });
    if (GnomeShellWindows *gnome = shell.gnomeShell()) {
        const QString executable = QCoreApplication::applicationFilePath();
        GeneralTab::ShellExtension extension;
        extension.state = [gnome, executable] {
            const auto words = GnomeShellExtension::describe(
                GnomeShellExtension::status(QDBusConnection::sessionBus(), executable, gnome->answering()));
            return GeneralTab::ShellExtension::State { words.text, words.button };
        };
        extension.enable = [gnome, executable] {
            return GnomeShellExtension::enable(QDBusConnection::sessionBus(),
                GnomeShellExtension::status(QDBusConnection::sessionBus(), executable, gnome->answering()));
        };
        controls.setShellExtension(std::move(extension));
        QObject::connect(
            gnome, &GnomeShellWindows::answeringChanged, &controls, [&controls] { controls.shellExtensionChanged(); });
    }
    return app.exec();
}
