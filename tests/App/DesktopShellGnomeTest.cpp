// The application on GNOME Shell 43 with Tarnwick's extension, as a user
// meets it: the real shell nested on Xvfb, XWayland for the brell, a
// Wayland-native window and GNOME Terminal. Full screen hides the brell, "Go
// to terminal" reaches GNOME Terminal, the panel closes once the pointer has
// really left (XWayland keeps a stale position over the brell), the clock and
// the banners move from under the brell, nobody but the shell is believed,
// and with the extension off everything is as before, with the notice.

#include "common/BrellApp.h"
#include "common/Compositor.h"
#include "common/PermissionHook.h"
#include "common/TestEnv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QtTest/QTest>

#include <memory>

#include <signal.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString terminalApp = u"org.gnome.Terminal"_s;
constexpr QRgb windowColour = 0xC04040;
// The top bar's height and the brell's sizes on this 1280 x 800 screen.
constexpr int topBar = 32;
constexpr int askingHeight = 62;
// A point inside the open panel, below everything else the brell draws.
constexpr QPoint insidePanel(640, 250);
// A second from the pointer leaving to the panel closing, and the time the
// screenshots that see it take on a loaded machine (the whole suite runs
// eight tests at once, each shell drawing in software).
constexpr int closeWithinMs = 1000 + 1500;
const QByteArray extensionNotice = "tarnwick: On GNOME Tarnwick sees the active window through its GNOME Shell "
                                   "extension, which does not answer";

bool isWindowColour(QRgb pixel)
{
    return (pixel & 0xFFFFFF) == windowColour;
}

// Light pixels in the top bar's centre: the clock's digits (the idle brell
// draws nothing there).
int clockPixelsInCentre(const QImage &image)
{
    int light = 0;
    for (int y = 4; y < topBar - 4; ++y)
        for (int x = image.width() / 2 - 110; x < image.width() / 2 + 110; ++x)
            light += qGray(image.pixel(x, y)) > 160;
    return light;
}

} // namespace

class DesktopShellGnomeTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<Compositor> m_desktop;
    std::unique_ptr<WaylandTestWindow> m_window;
    std::unique_ptr<BrellApp> m_app;

    QImage shot(const QString &name)
    {
        const QImage image = m_desktop->screenshot();
        m_desktop->keepScreenshot(image, u"gnome-"_s + name);
        return image;
    }
    bool brellMapped() const
    {
        return !m_desktop->run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tarnwick$"_s })
                    .trimmed()
                    .isEmpty();
    }
    bool panelOpen() { return qGray(m_desktop->screenshot().pixel(insidePanel)) < 8; }
    void post(const QByteArray &json) { QVERIFY(m_app->post(u"/event"_s, json).contains("\"ok\":true")); }
    void startApp()
    {
        BrellApp::Options options;
        options.environment.insert(u"QT_LOGGING_RULES"_s, u"tarnwick.sound.debug=true\ntarnwick.desktop.debug=true"_s);
        options.keepErrors = true;
        m_app = std::make_unique<BrellApp>(*m_desktop, m_env, options);
        QVERIFY(m_app->healthy());
        m_app->post(u"/clear"_s, "{}");
    }
    QProcessEnvironment shellEnv() const { return m_desktop->environment(); }

private Q_SLOTS:
    // Each case starts from an empty brell, with the pointer away from it.
    void init()
    {
        if (!m_app)
            return;
        for (const char *id : { "build", "next", "t", "tests" })
            m_app->post(u"/event"_s, "{\"id\":\"" + QByteArray(id) + "\",\"status\":\"dismiss\"}");
        m_app->post(u"/clear"_s, "{}");
        QVERIFY(m_desktop->movePointer({ 100, 700 }));
    }
    void initTestCase()
    {
        if (const QString why = Compositor::missing(Compositor::Kind::GnomeShell); !why.isEmpty())
            QSKIP(qPrintable(why));
        QElapsedTimer clock;
        clock.start();
        m_desktop = std::make_unique<Compositor>(Compositor::Kind::GnomeShell);
        QVERIFY2(m_desktop->ready(), qPrintable(m_desktop->error()));
        qInfo("GNOME Shell with the extension running after %lld ms", qint64(clock.elapsed()));
        QVERIFY(m_desktop->movePointer({ 100, 700 }));
        m_window = std::make_unique<WaylandTestWindow>(
            *m_desktop, QStringList { u"--app-id"_s, u"org.example.Editor"_s, u"--colour"_s, u"#c04040"_s });
        QVERIFY(m_window->waitReady());
        QTRY_VERIFY_WITH_TIMEOUT(isWindowColour(m_desktop->screenshot().pixel(640, 400)), 10000);
        startApp();
    }
    void cleanupTestCase()
    {
        m_app.reset();
        m_window.reset();
        m_desktop.reset();
    }

    // The extension answers Tarnwick, so no notice; anyone else on the bus
    // is refused, and a report sent by anyone but the shell changes nothing.
    void onlyTarnwickIsAnsweredAndOnlyTheShellBelieved()
    {
        QVERIFY(!m_app->waitForError("local API on").isEmpty());
        QVERIFY(!m_app->errors().contains(extensionNotice));
        QDBusConnection bus
            = QDBusConnection::connectToBus(shellEnv().value(u"DBUS_SESSION_BUS_ADDRESS"_s), u"other"_s);
        QVERIFY(bus.isConnected());
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            u"org.gnome.Shell"_s, u"/dev/tarnwick/Shell"_s, u"dev.tarnwick.Shell"_s, u"GetState"_s));
        QCOMPARE(reply.errorName(), u"org.freedesktop.DBus.Error.AccessDenied"_s);

        post(R"({"id":"build","title":"npm run build","status":"running","source":"shell"})");
        QTRY_VERIFY_WITH_TIMEOUT(brellMapped(), 10000);
        // A full-screen window in front, as the extension would say it,
        // straight to Tarnwick's name.
        QDBusMessage fake = QDBusMessage::createTargetedSignal(
            u"dev.tarnwick.app"_s, u"/dev/tarnwick/Shell"_s, u"dev.tarnwick.Shell"_s, u"StateChanged"_s);
        const QVariantMap active { { u"id"_s, QVariant::fromValue(qulonglong(7)) }, { u"fullScreen"_s, true },
            { u"ids"_s, QStringList { terminalApp } } };
        fake.setArguments({ QVariantMap { { u"active"_s, QVariant::fromValue(QDBusVariant(active)) } } });
        QVERIFY(bus.send(fake));
        QTest::qWait(1000);
        QVERIFY(brellMapped());
        QDBusConnection::disconnectFromBus(u"other"_s);
        post(R"({"id":"build","status":"dismiss"})");
    }

    // Full screen of a Wayland window hides the brell; a waiting request
    // shows it above that window; with nothing to ask it hides again.
    void fullScreenHidesTheBrellUntilARequest()
    {
        post(R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QTRY_VERIFY_WITH_TIMEOUT(brellMapped(), 10000);
        m_window->send("fullscreen");
        QVERIFY(!m_window->waitFor("state fullscreen").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!brellMapped(), 5000);
        // The window fills the screen, top bar and all.
        QTRY_VERIFY_WITH_TIMEOUT(isWindowColour(m_desktop->screenshot().pixel(640, 2)), 5000);
        shot(u"fullscreen"_s);

        Hook hook(m_app->port(), permissionBody(u"s1"_s, u"make deploy"_s));
        QVERIFY(hook.started());
        QTRY_VERIFY_WITH_TIMEOUT(brellMapped(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(qGray(m_desktop->screenshot().pixel(640, askingHeight - 8)) < 8, 5000);
        shot(u"fullscreen-asking"_s);
        hook.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!brellMapped(), 10000);
        m_app->post(u"/clear"_s, "{}");

        m_window->mark();
        m_window->send("maximized");
        if (m_window->waitFor("state ") == "state normal")
            m_window->send("maximized");
        QTRY_VERIFY_WITH_TIMEOUT(!isWindowColour(m_desktop->screenshot().pixel(640, 2)), 5000);
        post(R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QTRY_VERIFY_WITH_TIMEOUT(brellMapped(), 10000);
        post(R"({"id":"build","status":"dismiss"})");
    }

    // The two ways the panel stuck open under XWayland: the pointer passing
    // along the top bar across the live brell, and a new event mapping the
    // brell under the position XWayland kept. The panel closes within a
    // second of the pointer leaving, and does not open by itself.
    void thePanelClosesOnceThePointerHasLeft()
    {
        post(R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QTRY_VERIFY_WITH_TIMEOUT(brellMapped(), 10000);
        QTest::qWait(800);
        for (int x = 300; x <= 980; x += 40)
            QVERIFY(m_desktop->movePointer({ x, 10 }));
        QVERIFY(m_desktop->movePointer({ 980, 400 }));
        QElapsedTimer left;
        left.start();
        QTRY_VERIFY_WITH_TIMEOUT(!panelOpen(), 3000);
        qInfo("closed %lld ms after the pointer left along the top bar", qint64(left.elapsed()));
        QVERIFY2(left.elapsed() < closeWithinMs, qPrintable(QString::number(left.elapsed())));
        QTest::qWait(1500);
        QVERIFY(!panelOpen());

        // Hovered open, then left for the Wayland window below.
        QVERIFY(m_desktop->movePointer({ 640, 12 }));
        QTRY_VERIFY_WITH_TIMEOUT(panelOpen(), 5000);
        shot(u"hovered"_s);
        QVERIFY(m_desktop->movePointer({ 640, 600 }));
        left.restart();
        QTRY_VERIFY_WITH_TIMEOUT(!panelOpen(), 3000);
        qInfo("closed %lld ms after the pointer left for the window below", qint64(left.elapsed()));
        QVERIFY2(left.elapsed() < closeWithinMs, qPrintable(QString::number(left.elapsed())));
        // The brell goes and comes back where XWayland still has the pointer.
        post(R"({"id":"build","status":"dismiss"})");
        m_app->post(u"/clear"_s, "{}");
        QTRY_VERIFY_WITH_TIMEOUT(!brellMapped(), 10000);
        post(R"({"id":"next","title":"cargo test","status":"running","source":"shell"})");
        QTRY_VERIFY_WITH_TIMEOUT(brellMapped(), 10000);
        QTest::qWait(2000);
        QVERIFY(!panelOpen());
        post(R"({"id":"next","status":"dismiss"})");
        m_app->post(u"/clear"_s, "{}");
    }

    // The clock leaves the centre while Tarnwick runs and the option is on,
    // and comes back when it is turned off and when Tarnwick is gone.
    void theClockMovesAsideAndBack()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!brellMapped(), 10000);
        QVERIFY(m_desktop->movePointer({ 100, 700 }));
        QTRY_COMPARE_WITH_TIMEOUT(clockPixelsInCentre(m_desktop->screenshot()), 0, 5000);
        shot(u"clock-aside"_s);
        const auto setPref = [&](bool aside) {
            QFile file(m_env.configHome() + u"/tarnwick/dev.tarnwick.app.conf"_s);
            QVERIFY(file.open(QIODevice::Append));
            file.write(aside ? "gnomeClockAside=true\n" : "gnomeClockAside=false\n");
        };
        setPref(false);
        QTRY_VERIFY_WITH_TIMEOUT(clockPixelsInCentre(m_desktop->screenshot()) > 20, 5000);
        shot(u"clock-centre"_s);
        setPref(true);
        QTRY_COMPARE_WITH_TIMEOUT(clockPixelsInCentre(m_desktop->screenshot()), 0, 5000);
        // A crash: the name goes with the process, and the clock comes back.
        ::kill(pid_t(m_app->process().processId()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(clockPixelsInCentre(m_desktop->screenshot()) > 20, 5000);
        m_app.reset();
        startApp();
        QTRY_COMPARE_WITH_TIMEOUT(clockPixelsInCentre(m_desktop->screenshot()), 0, 5000);
    }

    // A notification banner drops below a waiting request, whose buttons
    // would otherwise cover its icon and title.
    void aBannerIsNotCoveredByARequest()
    {
        Hook hook(m_app->port(), permissionBody(u"s2"_s, u"rm -rf build"_s));
        QVERIFY(hook.started());
        QTRY_VERIFY_WITH_TIMEOUT(qGray(m_desktop->screenshot().pixel(640, askingHeight - 8)) < 8, 10000);
        QVERIFY(!GnomeShellRig::gdbus(shellEnv(),
            { u"--method"_s, u"org.freedesktop.Notifications.Notify"_s, u"Test"_s, u"0"_s, u"dialog-information"_s,
                u"Build finished"_s, u"The banner's title shows"_s, u"[]"_s, u"{}"_s, u"10000"_s },
            u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s)
                     .isEmpty());
        // The banner shows at the right, wholly below the request's outline.
        const auto bannerTop = [&]() -> int {
            const QImage image = m_desktop->screenshot();
            for (int y = topBar; y < 300; ++y)
                if (!isWindowColour(image.pixel(1100, y)))
                    return y;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(bannerTop() > askingHeight, 5000);
        const QImage image = shot(u"banner-asking"_s);
        // Under the request's outline (x 373 to 907) the banner's left part.
        const int top = bannerTop();
        QVERIFY(!isWindowColour(image.pixel(860, top + 20)));
        QVERIFY(qGray(image.pixel(860, top + 20)) > 8);
        hook.kill();
        m_app->post(u"/clear"_s, "{}");
    }

    // "Go to terminal" from GNOME Terminal, a Wayland window behind another:
    // it comes to the front, and the sound rule sees it there.
    void goToTerminalReachesGnomeTerminal()
    {
        if (QStandardPaths::findExecutable(u"gnome-terminal"_s).isEmpty())
            QSKIP("gnome-terminal is not installed");
        QProcessEnvironment env = shellEnv();
        env.insert(u"GDK_BACKEND"_s, u"wayland"_s);
        env.insert(u"LANG"_s, u"C.UTF-8"_s);
        env.remove(u"DISPLAY"_s);
        QProcess server;
        server.setProcessEnvironment(env);
        server.start(u"/usr/libexec/gnome-terminal-server"_s, {});
        QVERIFY(server.waitForStarted(5000));
        // The client gives up while the server is not on the bus yet.
        QProcess terminal;
        terminal.setProcessEnvironment(env);
        for (int attempt = 0; attempt < 10; ++attempt) {
            terminal.start(u"gnome-terminal"_s, { u"--wait"_s, u"--"_s, u"sleep"_s, u"120"_s });
            if (terminal.waitForStarted(3000) && !terminal.waitForFinished(1500))
                break;
        }
        QCOMPARE(terminal.state(), QProcess::Running);
        // Once it has a window in front, the editor comes back over it.
        m_app->markErrors();
        const auto heard = [&](const QByteArray &expected) {
            m_app->markErrors();
            post(R"({"id":"t","title":"cargo test","status":"success","app":"org.gnome.Terminal"})");
            post(R"({"id":"t","status":"dismiss"})");
            return m_app->waitForError("Glass", 3000).endsWith(expected);
        };
        QTRY_VERIFY_WITH_TIMEOUT(heard("no sound Glass: org.gnome.Terminal is in front"), 30000);
        m_window->mark();
        QVERIFY(m_desktop->click({ 1000, 700 }));
        QTRY_VERIFY_WITH_TIMEOUT(heard("sound Glass for org.gnome.Terminal"), 10000);
        m_app->post(u"/clear"_s, "{}");

        post(R"({"id":"tests","title":"cargo test","status":"success","app":"org.gnome.Terminal"})");
        QVERIFY(m_app->post(u"/open"_s, "{}").contains("true"));
        QVERIFY(m_desktop->movePointer({ 600, 91 }));
        QTRY_VERIFY_WITH_TIMEOUT(panelOpen(), 5000);
        shot(u"expanded"_s);
        m_app->markErrors();
        QVERIFY(m_desktop->click({ 600, 87 }));
        QVERIFY(!m_app->waitForError("activating the window used last of org.gnome.Terminal", 5000).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(heard("no sound Glass: org.gnome.Terminal is in front"), 10000);
        QVERIFY(m_desktop->movePointer({ 1000, 700 }));
        shot(u"terminal-in-front"_s);
        m_app->post(u"/clear"_s, "{}");
        terminal.kill();
        server.terminate();
        server.waitForFinished(3000);
    }

    // With the extension off, Tarnwick is as it was without it: the notice
    // names the extension, full screen no longer hides the brell, the clock
    // is back. Turned on again, it answers the running application.
    void withoutTheExtensionAllIsAsBefore()
    {
        QVERIFY(GnomeShellRig::setExtensionEnabled(shellEnv(), false));
        QTRY_VERIFY_WITH_TIMEOUT(GnomeShellRig::extensionState(shellEnv()) != 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(clockPixelsInCentre(m_desktop->screenshot()) > 20, 5000);
        m_app.reset();
        startApp();
        QVERIFY(!m_app->waitForError(extensionNotice).isEmpty());
        post(R"({"id":"build","title":"npm run build","status":"running","source":"shell"})");
        QTRY_VERIFY_WITH_TIMEOUT(brellMapped(), 10000);
        m_window->send("fullscreen");
        QVERIFY(!m_window->waitFor("state fullscreen").isEmpty());
        QTest::qWait(1500);
        QVERIFY(brellMapped());
        shot(u"no-extension-fullscreen"_s);
        m_window->mark();
        m_window->send("maximized");
        if (m_window->waitFor("state ") == "state normal")
            m_window->send("maximized");
        post(R"({"id":"build","status":"dismiss"})");
        m_app->post(u"/clear"_s, "{}");

        QVERIFY(GnomeShellRig::setExtensionEnabled(shellEnv(), true));
        QVERIFY(!m_app->waitForError("the GNOME Shell extension answers").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(clockPixelsInCentre(m_desktop->screenshot()), 0, 5000);
    }
};

QTEST_GUILESS_MAIN(DesktopShellGnomeTest)
#include "DesktopShellGnomeTest.moc"
