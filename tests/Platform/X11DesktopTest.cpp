// The desktop watcher on a real X server under openbox: the compositing manager
// coming and going, the struts of top panels, the active window going full screen, and
// server timestamps.
#include "Platform/X11/X11Desktop.h"
#include "X11Fixture.h"

#include <QScreen>
#include <QSignalSpy>

#include <memory>

using TopStruts = QList<X11Desktop::TopStrut>;
// addColumn and QFETCH need a meta type for each column of topPanelRule; declaring the element
// type covers the list of struts too.
Q_DECLARE_METATYPE(X11Desktop::TopStrut)
Q_DECLARE_METATYPE(std::optional<QRect>)

class X11DesktopTest : public QObject {
    Q_OBJECT

public:
    // The client connects to the display right here, so the server must already be up; runOnXvfb
    // checks that before it constructs the test.
    explicit X11DesktopTest(Xvfb &xvfb)
        : m_xvfb(xvfb)
        , m_client(xvfb.display())
    {
    }

private:
    Xvfb &m_xvfb;
    // Has its own connection to the server, so its windows are another application's to m_desktop.
    FakeClient m_client;
    // Shared by all the tests, from initTestCase to cleanupTestCase. Each test therefore destroys
    // the windows it made: a strut left behind would still count in the next one.
    std::unique_ptr<X11Desktop> m_desktop;
    // Must equal the size of the Xvfb screen; initTestCase checks it, as the window tests take it
    // for the whole screen.
    const QRect m_screen { 0, 0, 1280, 800 };

    // A strut that names its columns, both ends included. Its height is measured from the top of
    // the root, not of a screen.
    static X11Desktop::TopStrut partial(quint32 top, int startX, int endX)
    {
        return { top, std::pair(startX, endX), QRect() };
    }
    // A strut without columns: only the window's frame tells which screen it belongs to.
    static X11Desktop::TopStrut plain(quint32 top, const QRect &frame) { return { top, std::nullopt, frame }; }

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::create();
        QVERIFY2(m_desktop, "on the xcb platform the desktop exists");
        QCOMPARE(X11Desktop::deviceGeometry(QGuiApplication::primaryScreen()), m_screen);
    }
    void cleanupTestCase() { m_desktop.reset(); }

    // Only the window manager runs at first, so the first signal must say true and the second
    // false. The waits run the event loop, which brings in the server's events.
    void compositingFollowsACompositorThatStartsAndStops()
    {
        QVERIFY(!m_desktop->compositing());
        QSignalSpy changes(m_desktop.get(), &X11Desktop::compositingChanged);
        QProcess *compositor = m_xvfb.start(QStringLiteral("xcompmgr"), {});
        // A compositor that did not start fails here, not as a signal that never comes.
        QVERIFY(compositor->state() == QProcess::Running);
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QVERIFY(m_desktop->compositing());
        compositor->terminate();
        QVERIFY(compositor->waitForFinished(5000));
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        QVERIFY(!m_desktop->compositing());
    }

    // The root is the box around all the screens. A work area describes the whole root, so it can
    // speak for a screen only when the two have the same size.
    void topPanelRule_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<TopStruts>("struts");
        QTest::addColumn<std::optional<QRect>>("workArea");
        QTest::addColumn<QSize>("root");
        QTest::addColumn<int>("height");

        const QRect left(0, 0, 1920, 1080);
        const QRect right(1920, 0, 2560, 1440);
        const QRect below(0, 1080, 1920, 1080);
        const QSize sideBySide(4480, 1440);
        const QSize stacked(1920, 2160);
        const QSize single(1920, 1080);
        const std::optional<QRect> none;
        QTest::newRow("no struts: no panel") << left << TopStruts {} << none << sideBySide << 0;
        QTest::newRow("a partial strut over the screen's columns")
            << left << TopStruts { partial(32, 0, 1919) } << none << sideBySide << 32;
        // The strut ends at column 1919 and this screen begins at 1920, so they share nothing.
        QTest::newRow("a panel on the other monitor does not count")
            << right << TopStruts { partial(32, 0, 1919) } << none << sideBySide << 0;
        // The strut's last column, 1920, is the screen's first.
        QTest::newRow("one shared column is enough")
            << right << TopStruts { partial(27, 1000, 1920) } << none << sideBySide << 27;
        // Heights are not added up: 24 and 40 give 40, not 64.
        QTest::newRow("the tallest of two panels")
            << left << TopStruts { partial(24, 0, 900), partial(40, 901, 1919) } << none << sideBySide << 40;
        QTest::newRow("a plain strut counts where its window lies")
            << right << TopStruts { plain(30, QRect(1920, 0, 2560, 30)) } << none << sideBySide << 30;
        QTest::newRow("a plain strut elsewhere does not")
            << right << TopStruts { plain(30, QRect(0, 0, 1920, 30)) } << none << sideBySide << 0;
        // The strut reaches 1108 pixels down the root and the screen starts at 1080, which leaves
        // 28.
        QTest::newRow("a lower screen starts further down the root")
            << below << TopStruts { partial(1080 + 28, 0, 1919) } << none << stacked << 28;
        // 32 less 1080 is below zero, and the answer must stop at 0.
        QTest::newRow("the upper screen's panel ends above a lower screen")
            << below << TopStruts { partial(32, 0, 1919) } << none << stacked << 0;
        QTest::newRow("the work area's top on the only screen")
            << left << TopStruts {} << std::optional(QRect(0, 28, 1920, 1052)) << single << 28;
        // The strut says 31 and the work area 26; the larger wins.
        QTest::newRow("a taller strut than the work area says")
            << left << TopStruts { partial(31, 0, 1919) } << std::optional(QRect(0, 26, 1920, 1054)) << single << 31;
        QTest::newRow("one work area for two screens tells neither")
            << right << TopStruts {} << std::optional(QRect(0, 28, 4480, 1412)) << sideBySide << 0;
        // The root is as wide as the screen here, so only its height, 2160 against 1080, tells
        // that there are two screens.
        QTest::newRow("nor for two screens one above the other")
            << below << TopStruts {} << std::optional(QRect(0, 28, 1920, 2132)) << stacked << 0;
    }
    void topPanelRule()
    {
        QFETCH(QRect, screen);
        QFETCH(TopStruts, struts);
        QFETCH(std::optional<QRect>, workArea);
        QFETCH(QSize, root);
        QFETCH(int, height);
        QCOMPARE(X11Desktop::topPanelHeight(screen, struts, workArea, root), height);
    }

    // Any mapped window with a top strut is a panel: a dock the window manager
    // does not list (i3's bar), a listed window without the dock type (icewm's
    // task bar); an unmapped one is not. Panels coming and going are told.
    void topPanelHeightComesFromStrutWindows()
    {
        QCOMPARE(m_desktop->topPanelHeight(m_screen), 0);

        // Never mapped. Its strut of 60 is taller than the others, so counting it by mistake would
        // show in every height below.
        const xcb_window_t hidden = m_client.createWindow(QRect(0, 0, 1280, 60));
        m_client.setValues(hidden, "_NET_WM_STRUT", XCB_ATOM_CARDINAL, { 0, 0, 60, 0 });

        // With override-redirect the window manager leaves the window alone and does not list it.
        const xcb_window_t unlisted = m_client.createWindow(QRect(0, 0, 1280, 31), 0, true);
        m_client.setType(unlisted, "_NET_WM_WINDOW_TYPE_DOCK");
        // Four widths (left, right, top, bottom), then a start and an end for each edge in the
        // same order: the top is 31 high over columns 0 to 1279.
        m_client.setValues(
            unlisted, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL, { 0, 0, 31, 0, 0, 0, 0, 0, 0, 1279, 0, 0 });
        QSignalSpy panels(m_desktop.get(), &X11Desktop::panelsChanged);
        m_client.map(unlisted);
        QTRY_COMPARE(m_desktop->topPanelHeight(m_screen), 31);
        // A panel that comes after the brell is looked at again.
        QTRY_VERIFY(panels.size() >= 1);
        // Shows that the height of 31 was found without the window manager's list.
        QVERIFY(!m_client.properties().values(m_client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(unlisted));
        // A screen that starts at 800 lies wholly below a strut of 31.
        QCOMPARE(m_desktop->topPanelHeight(QRect(0, 800, 1280, 800)), 0);

        // A plain strut on a managed window of no dock type, taller.
        const xcb_window_t taskbar = m_client.createWindow(QRect(0, 0, 1280, 36));
        // Taller than the 31 of the first panel, which stays mapped, so the answer changes only if
        // this strut counts as well.
        m_client.setValues(taskbar, "_NET_WM_STRUT", XCB_ATOM_CARDINAL, { 0, 0, 36, 0 });
        m_client.map(taskbar);
        QTRY_VERIFY(
            m_client.properties().values(m_client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(taskbar));
        QTRY_COMPARE(m_desktop->topPanelHeight(m_screen), 36);

        m_client.destroy(taskbar);
        m_client.destroy(unlisted);
        m_client.destroy(hidden);
        QTRY_COMPARE(m_desktop->topPanelHeight(m_screen), 0);
    }

    // The exact signal counts also show that neither starting the watch nor mapping an ordinary
    // window emits a change.
    void fullScreenFollowsTheActiveWindow()
    {
        QSignalSpy changes(m_desktop.get(), &X11Desktop::fullScreenChanged);
        // isFullScreen answers for the screen given here, fullScreen for the rectangle passed to
        // it.
        m_desktop->watchFullScreen(m_screen);
        QVERIFY(!m_desktop->isFullScreen());

        const xcb_window_t player = m_client.createWindow(QRect(100, 100, 400, 300));
        m_client.map(player);
        QTRY_COMPARE(m_desktop->activeWindow(), player);
        QVERIFY(!m_desktop->fullScreen(m_screen));

        // Only a request: the window manager makes the change later, so the result has to be
        // waited for. The player is already active, as it must be to count.
        m_client.requestState(player, true, "_NET_WM_STATE_FULLSCREEN");
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QVERIFY(m_desktop->isFullScreen());
        QVERIFY(m_desktop->fullScreen(m_screen));
        QVERIFY2(!m_desktop->fullScreen(QRect(1280, 0, 1280, 800)), "it does not cover another screen");

        // Another window becomes active: the full-screen one is behind it.
        const xcb_window_t editor = m_client.createWindow(QRect(200, 200, 300, 200));
        // The player keeps its full-screen state; the change of active window alone must turn the
        // answer to false.
        m_client.map(editor);
        QTRY_COMPARE(m_desktop->activeWindow(), editor);
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        // The window manager hands activity back to the player, and the third signal comes without
        // a new request.
        m_client.destroy(editor);

        // Back to the player, which leaves full screen.
        QTRY_COMPARE(m_desktop->activeWindow(), player);
        QTRY_COMPARE(changes.size(), 3);
        QVERIFY(m_desktop->isFullScreen());
        // The fourth change: on, behind the editor, on again, off.
        m_client.requestState(player, false, "_NET_WM_STATE_FULLSCREEN");
        QTRY_COMPARE(changes.size(), 4);
        QVERIFY(!m_desktop->isFullScreen());
        m_client.destroy(player);
    }

    // The callbacks write to local variables, so the test waits for each answer before going on.
    // Zero means none has come yet, as it is no real server time.
    void timestampsComeFromTheServer()
    {
        xcb_timestamp_t first = 0;
        xcb_timestamp_t second = 0;
        m_desktop->withTimestamp(this, [&](xcb_timestamp_t time) { first = time; });
        QTRY_VERIFY(first != 0);
        QTest::qWait(50);
        m_desktop->withTimestamp(this, [&](xcb_timestamp_t time) { second = time; });
        QTRY_VERIFY(second != 0);
        // Server time counts milliseconds; after a wait of 50, asking for 40 leaves some room for
        // rounding and delays.
        QVERIFY(second >= first + 40);

        // A context that is gone drops its callback.
        bool called = false;
        auto context = std::make_unique<QObject>();
        m_desktop->withTimestamp(context.get(), [&](xcb_timestamp_t) { called = true; });
        // Destroyed before the event loop runs again, so the answer finds no context. The wait
        // afterwards gives a wrong call time to show itself.
        context.reset();
        QTest::qWait(200);
        QVERIFY(!called);
    }
};

// QTEST_MAIN would create the application before there is a display. Openbox is needed for the
// client list, the active window and the full-screen state, which are a window manager's work.
int main(int argc, char **argv)
{
    Xvfb::Options options;
    options.windowManager = QStringLiteral("openbox");
    return runOnXvfb<X11DesktopTest>(argc, argv, options);
}

#include "X11DesktopTest.moc"
