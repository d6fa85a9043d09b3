// The brell among other windows (openbox) and session services: hidden for a
// full-screen window unless an approval waits, and never over a locked screen.

#include "Platform/X11/X11Properties.h"
#include "Platform/X11Fixture.h"
#include "common/BrellApp.h"
#include "common/PermissionHook.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tests look for this colour to know that a request has been painted, and fullScreen clicks
// the centre of what it finds.
constexpr QRgb orange = 0xFF6A1A;
// Searched for the orange: x from 280 to 999 and y from 0 to 459. The 1280 has to match the screen
// width given to Xvfb in initTestCase.
const QRect panel((1280 - 720) / 2, 0, 720, 460);

} // namespace

// The test functions share one display and one application and run in the order declared, so each
// has to leave the brell shown for the next; lockedScreen checks that first.
class BrellDesktopTest : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<Xvfb> m_display;
    std::unique_ptr<BrellApp> m_app;

    // Whether the brell's window is mapped.
    bool brellShown() const
    {
        // The search prints the ids of the visible windows whose name is exactly Tarnwick, so
        // blank output means that the brell is unmapped.
        return !m_display->run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tarnwick$"_s })
                    .trimmed()
                    .isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<Xvfb>(Xvfb::Options { 1280, 800, u"openbox"_s, {}, true });
        QVERIFY(m_display->ready());
        QVERIFY(windowManagerManages(m_display->display()));
        // The accessibility bus, before the application asks for it.
        m_display->start(u"/usr/libexec/at-spi-bus-launcher"_s, { u"--launch-immediately"_s });
        QTest::qWait(300);
        m_app = std::make_unique<BrellApp>(*m_display, m_env);
        QVERIFY(m_app->healthy());
        // Nothing here dismisses this event, so it stays the common starting state of all the
        // tests.
        m_app->post(u"/event"_s, R"({"id":"build","title":"npm run build","status":"running","source":"shell"})");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
    }
    void cleanupTestCase()
    {
        // The application was built on the display, so it goes first.
        m_app.reset();
        m_display.reset();
    }

    // A full-screen window hides the brell; a new request shows it over that
    // window, and answering the last one hides it again.
    void fullScreen()
    {
        FakeClient client(m_display->display());
        const xcb_window_t video = client.createWindow(QRect(100, 100, 400, 300));
        client.map(video);
        // Activation and full screen are requests to the window manager, so the window has to be
        // on its list of managed clients before they are sent.
        QTRY_VERIFY_WITH_TIMEOUT(
            client.properties().values(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(video), 3000);
        client.properties().sendToRoot(client.root(), video, "_NET_ACTIVE_WINDOW", { 2, XCB_CURRENT_TIME, 0 });
        client.requestState(video, true, "_NET_WM_STATE_FULLSCREEN");
        QTRY_VERIFY_WITH_TIMEOUT(!brellShown(), 15000);

        Hook hook(m_app->port(), permissionBody(u"s1"_s, u"make deploy"_s));
        QTRY_VERIFY_WITH_TIMEOUT(brellShown(), 15000);
        // A mapped window may not have painted yet, and the click below is aimed by pixels.
        QTRY_VERIFY_WITH_TIMEOUT(BrellApp::hasColour(m_display->screenshot(), panel, orange), 15000);
        m_display->keepScreenshot(m_display->screenshot(), u"asking-over-full-screen"_s);
        const auto allow = BrellApp::centreOf(m_display->screenshot(), panel, orange);
        QVERIFY(allow);
        QTest::qWait(800);
        QVERIFY(m_display->xdotool(
            { u"mousemove"_s, QString::number(allow->x()), QString::number(allow->y()), u"click"_s, u"1"_s }));
        // The hook runs until its request is answered, so its exit shows that the click was taken
        // as an answer.
        QTRY_VERIFY_WITH_TIMEOUT(!hook.running(), 15000);
        // The video is still full screen here, so the brell goes again once nothing waits.
        QTRY_VERIFY_WITH_TIMEOUT(!brellShown(), 15000);

        client.requestState(video, false, "_NET_WM_STATE_FULLSCREEN");
        QTRY_VERIFY_WITH_TIMEOUT(brellShown(), 15000);
        client.destroy(video);
    }

    // A screen reader finds Allow by its name, with its tooltip as the
    // description, and presses it.
    void allowThroughAccessibility()
    {
        Hook hook(m_app->port(), permissionBody(u"s3"_s, u"make deploy"_s));
        QTRY_VERIFY_WITH_TIMEOUT(brellShown(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(BrellApp::hasColour(m_display->screenshot(), panel, orange), 15000);
        QTest::qWait(800);
        const QByteArray pressed = m_display->run(u"/usr/bin/python3"_s,
            { qEnvironmentVariable("TARNWICK_SOURCE") + u"/tests/Notch/fixtures/press.py"_s, u"Allow"_s, u"15"_s },
            20000);
        // The script's output has to hold the tooltip, so finding a button by name alone is not
        // enough.
        QVERIFY2(pressed.contains("Allow once (Ctrl+Alt+Y)"), pressed.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!hook.running(), 15000);
        // Checks the decision itself, where fullScreen only sees the hook end.
        QVERIFY2(hook.output().contains("\"behavior\":\"allow\""), hook.output().constData());
    }

    // A locker owns the screen: the brell goes, approvals included, and
    // comes back on unlock.
    void lockedScreen()
    {
        QVERIFY(brellShown());
        // A connection of its own to the bus in the display's environment, not to the session bus
        // of whoever runs the tests.
        QDBusConnection bus = QDBusConnection::connectToBus(
            m_display->environment().value(u"DBUS_SESSION_BUS_ADDRESS"_s), u"screensaver"_s);
        QVERIFY(bus.isConnected());
        // Subscribers that filter signals by this sender receive them only from the connection
        // that owns the name.
        QVERIFY(bus.registerService(u"org.freedesktop.ScreenSaver"_s));
        const auto send = [&](bool active) {
            QDBusMessage signal = QDBusMessage::createSignal(
                u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s);
            signal << active;
            QVERIFY(bus.send(signal));
        };
        send(true);
        QTRY_VERIFY_WITH_TIMEOUT(!brellShown(), 15000);
        Hook hook(m_app->port(), permissionBody(u"s2"_s, u"make deploy"_s));
        // A fixed wait, because a retrying check for absence would pass at once, before the
        // request had a chance to show.
        QTest::qWait(1000);
        QVERIFY(!brellShown());
        send(false);
        QTRY_VERIFY_WITH_TIMEOUT(brellShown(), 15000);
        // Qt keeps a named connection open until it is disconnected by that name.
        QDBusConnection::disconnectFromBus(u"screensaver"_s);
    }
};

// The test process opens no window of its own, so it needs no display before Xvfb is up.
QTEST_GUILESS_MAIN(BrellDesktopTest)
#include "BrellDesktopTest.moc"
