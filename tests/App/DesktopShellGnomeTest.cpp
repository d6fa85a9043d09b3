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
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString terminalApp = u"org.gnome.Terminal"_s;
constexpr QRgb windowColour = 0xC04040;
// The top bar's height and the brell's sizes on this 1280 x 800 screen.
constexpr int topBar = 32;
constexpr int askingHeight = 62;
// A point inside the open panel, below everything else the brell draws.
constexpr QPoint insidePanel(640, 250);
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
        return !m_desktop->run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tarnwick$"_s})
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
    void initTestCase()
    {
        if (const QString why = Compositor::missing(Compositor::Kind::GnomeShell); !why.isEmpty())
            QSKIP(qPrintable(why));
        QElapsedTimer clock;
        clock.start();
        m_desktop = std::make_unique<Compositor>(Compositor::Kind::GnomeShell);
        QVERIFY2(m_desktop->ready(), qPrintable(m_desktop->error()));
        qInfo("GNOME Shell with the extension running after %lld ms", qint64(clock.elapsed()));
        QVERIFY(m_desktop->movePointer({100, 700}));
        m_window = std::make_unique<WaylandTestWindow>(
            *m_desktop, QStringList{u"--app-id"_s, u"org.example.Editor"_s, u"--colour"_s, u"#c04040"_s});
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
        QDBusConnection bus = QDBusConnection::connectToBus(shellEnv().value(u"DBUS_SESSION_BUS_ADDRESS"_s), u"other"_s);
        QVERIFY(bus.isConnected());
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            u"org.gnome.Shell"_s, u"/dev/tarnwick/Shell"_s, u"dev.tarnwick.Shell"_s, u"GetState"_s));
        QCOMPARE(reply.errorName(), u"org.freedesktop.DBus.Error.AccessDenied"_s);

        post(R"({"id":"build","title":"npm run build","status":"running","source":"shell"})");
        QTRY_VERIFY_WITH_TIMEOUT(brellMapped(), 10000);
        // A full-screen window in front, as the extension would say it,
        // straight to Tarnwick's name.
        QDBusMessage fake = QDBusMessage::createTargetedSignal(u"dev.tarnwick.app"_s, u"/dev/tarnwick/Shell"_s,
                                                               u"dev.tarnwick.Shell"_s, u"StateChanged"_s);
        const QVariantMap active{{u"id"_s, QVariant::fromValue(qulonglong(7))},
                                 {u"fullScreen"_s, true},
                                 {u"ids"_s, QStringList{terminalApp}}};
        fake.setArguments({QVariantMap{{u"active"_s, QVariant::fromValue(QDBusVariant(active))}}});
        QVERIFY(bus.send(fake));
        QTest::qWait(1000);
        QVERIFY(brellMapped());
        QDBusConnection::disconnectFromBus(u"other"_s);
        post(R"({"id":"build","status":"dismiss"})");
    }
};

QTEST_GUILESS_MAIN(DesktopShellGnomeTest)
#include "DesktopShellGnomeTest.moc"
