// The brell under real X11 window managers with their own panels: i3 with
// i3bar at the top, where the notch must keep the bar's height after a
// floating window is raised and moved to the top and after a hover.

#include "common/BrellApp.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A managed window of another client, with a class the window manager's
// rules can name.
class ManagedWindow {
public:
    // Connects to the server named by the display string and creates, classes and maps one window
    // on the first screen's root, so the window manager handles it as it would any client's.
    ManagedWindow(const QString &display, const QRect &rect)
        : m_connection(xcb_connect(display.toLatin1().constData(), nullptr))
    {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const quint32 values[] = { screen->white_pixel };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, qint16(rect.x()),
            qint16(rect.y()), quint16(rect.width()), quint16(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, XCB_CW_BACK_PIXEL, values);
        // WM_CLASS holds two NUL-terminated strings, instance then class. The array is 12 bytes,
        // "probe" and "Probe" with a NUL each, because sizeof counts the closing one too.
        const char wmClass[] = "probe\0Probe";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            sizeof(wmClass), wmClass);
        xcb_map_window(m_connection, m_window);
        // xcb buffers requests, so without the flush the window might never reach the server.
        xcb_flush(m_connection);
    }
    // Closing the connection also makes the server destroy the window.
    ~ManagedWindow() { xcb_disconnect(m_connection); }
    // A copy would disconnect the same connection twice.
    ManagedWindow(const ManagedWindow &) = delete;
    ManagedWindow &operator=(const ManagedWindow &) = delete;

    quint32 id() const { return m_window; }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
};

// Polls the root window for the property a running EWMH window manager sets, up to 200 times with
// 50 ms between tries; false means none showed up.
bool waitForWindowManager(const Xvfb &display)
{
    for (int i = 0; i < 200; ++i) {
        if (display.run(u"xprop"_s, { u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s }).contains("window id"))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The largest top strut any window on the display holds, as xprop reads it.
int topStrut(const Xvfb &display)
{
    // Stays 0 when no window has a strut, which the caller's polling reads as "not yet".
    int top = 0;
    const QByteArray tree = display.run(u"xwininfo"_s, { u"-root"_s, u"-tree"_s });
    for (const QByteArray &line : tree.split('\n')) {
        // Window lines of the tree start with a hex id; headings and blank lines fail the check
        // below.
        const QByteArray id = line.trimmed().split(' ').value(0);
        if (!id.startsWith("0x"))
            continue;
        const QByteArray strut
            = display.run(u"xprop"_s, { u"-id"_s, QString::fromLatin1(id), u"_NET_WM_STRUT_PARTIAL"_s });
        const QList<QByteArray> values = strut.mid(strut.indexOf('=') + 1).split(',');
        // The twelve values start left, right, top, bottom, so "= 0, 0, 26, 0, ..." gives 26.
        // Without the property there is no '=' and the output is skipped.
        if (strut.contains('=') && values.size() >= 12)
            top = std::max(top, values[2].trimmed().toInt());
    }
    return top;
}

} // namespace

class BrellWindowManagersTest : public QObject {
    Q_OBJECT

    bool have(const QString &program) const { return !QStandardPaths::findExecutable(program).isEmpty(); }

private Q_SLOTS:
    void i3barKeepsTheNotch()
    {
        if (!have(u"i3"_s) || !have(u"i3bar"_s))
            QSKIP("i3-wm is needed (scripts/setup installs it)");
        TestEnv env;
        // Locals are destroyed in reverse order, so the application goes before its display, and
        // the display before the environment.
        Xvfb display(Xvfb::Options { 1280, 800, {}, {}, true });
        QVERIFY(display.ready());
        const QString config = env.home() + u"/i3.conf"_s;
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# i3 config file (v4)\nfont pango:DejaVu Sans 8\n"
                   "bar {\n  position top\n  font pango:DejaVu Sans 15\n"
                   "  status_command while :; do echo ready; sleep 60; done\n"
                   "  colors {\n    background #4a78a8\n  }\n}\n"
                   "for_window [class=\"Probe\"] floating enable\n");
        // Closing writes out the buffered text before i3 reads it.
        file.close();
        display.start(u"i3"_s, { u"-c"_s, config });
        QVERIFY(waitForWindowManager(display));
        int bar = 0;
        // Measured before the application starts, so only the bar's strut can count.
        for (int i = 0; i < 100 && bar == 0; ++i, QTest::qWait(50))
            bar = topStrut(display);
        QVERIFY2(bar >= 24, "i3bar set no top strut");

        BrellApp app(display, env);
        QVERIFY(app.healthy());
        QVERIFY(app.post(u"/event"_s, R"({"id":"b","title":"Build","status":"running"})").contains("\"ok\":true"));
        QVERIFY(app.restsAt(QSize(418, bar)));

        // A floating window, raised over everything and moved to the top.
        ManagedWindow probe(display.display(), QRect(300, 200, 500, 300));
        // Gives i3 time to manage the window and apply the floating rule before the commands
        // address it.
        QTest::qWait(800);
        display.run(u"i3-msg"_s, { u"[class=\"Probe\"] focus"_s });
        // At 500 wide from x 300, the window spans the screen's middle at 640, where the notch is
        // hovered below.
        display.run(u"i3-msg"_s, { u"[class=\"Probe\"] move position 300 0"_s });
        QVERIFY(app.restsAt(QSize(418, bar)));
        // Hover and leave: back to the same height.
        QVERIFY(display.xdotool({ u"mousemove"_s, u"640"_s, u"2"_s }));
        QVERIFY(app.restsAt(QSize(620, 360)));
        // y 700 lies well below the 360-high open panel, so the pointer has left it.
        QVERIFY(display.xdotool({ u"mousemove"_s, u"640"_s, u"700"_s }));
        QVERIFY(app.restsAt(QSize(418, bar)));
    }
};

QTEST_GUILESS_MAIN(BrellWindowManagersTest)
#include "BrellWindowManagersTest.moc"
