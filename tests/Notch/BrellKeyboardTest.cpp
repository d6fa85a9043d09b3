// The panel by the keyboard: the real application under Xvfb, driven with
// xdotool's keys as a user would. Opened by Ctrl+Alt+Space it takes the input
// focus from the window that had it, shows where the keyboard is, walks tabs
// and rows, dismisses with Delete, stays open while the pointer comes and
// goes, and Escape closes it and gives the focus back. Opened any other way,
// it leaves the focus alone.

#include "common/BrellApp.h"
#include "common/TestEnv.h"
#include "common/X11Peer.h"
#include "common/Xvfb.h"

#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The brell's accent, which only the focus ring uses in these rows.
const QRgb ring = qRgb(255, 106, 26);

} // namespace

class BrellKeyboardTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<Xvfb> m_display;
    std::unique_ptr<BrellApp> m_app;
    std::unique_ptr<X11Peer> m_peer;
    xcb_window_t m_editor = 0;

    // Where the X server sends keys now.
    xcb_window_t focus() const
    {
        xcb_get_input_focus_reply_t *reply
            = xcb_get_input_focus_reply(m_peer->connection(), xcb_get_input_focus(m_peer->connection()), nullptr);
        const xcb_window_t window = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return window;
    }
    void focusEditor()
    {
        xcb_set_input_focus(m_peer->connection(), XCB_INPUT_FOCUS_POINTER_ROOT, m_editor, XCB_CURRENT_TIME);
        // The reply comes after the request is done.
        QCOMPARE(focus(), m_editor);
    }
    bool keys(const QStringList &names)
    {
        return m_display->xdotool(QStringList { u"key"_s, u"--delay"_s, u"80"_s } + names);
    }
    bool listed(const QByteArray &id)
    {
        return BrellApp::curl({ m_app->url(u"/events"_s) }).contains("\"" + id + "\"");
    }
    // Whether the ring shows in this part of the panel and in no other part
    // below the header (whose wordmark has a dot of the same colour).
    bool ringOnlyIn(const QRect &area, const QString &shot)
    {
        const QImage image = m_display->screenshot();
        m_display->keepScreenshot(image, u"keyboard-"_s + shot);
        QRegion elsewhere = QRegion(330, 28, 620, 332) - area.adjusted(-4, -4, 4, 4);
        for (const QRect &part : elsewhere)
            if (BrellApp::hasColour(image, part, ring))
                return false;
        return BrellApp::hasColour(image, area, ring);
    }
    // Closed (or all but closed): nothing of the panel's height is left.
    bool collapsed() const { return BrellApp::shape(m_display->screenshot()).height() < 100; }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<Xvfb>(Xvfb::Options { 1280, 800, {}, {}, true });
        if (!m_display->ready())
            QSKIP("no Xvfb here");
        m_app = std::make_unique<BrellApp>(*m_display, m_env);
        QVERIFY(m_app->healthy());
        m_peer = std::make_unique<X11Peer>(m_display->display().toLatin1());
        QVERIFY(m_peer->ok());
        // The window the user types in, below the panel.
        m_editor = m_peer->window(100, 500, 400, 200);
        for (const char *json : { R"({"id":"k-old","title":"Lint passed","status":"success","project":"docs"})",
                 R"({"id":"k-fail","title":"Build failed","status":"failure","subtitle":"error: expected ;"})",
                 R"({"id":"k-new","title":"Migration finished","status":"success","project":"web"})" })
            QVERIFY(m_app->post(u"/event"_s, json).contains("\"ok\":true"));
    }
    void cleanupTestCase()
    {
        m_peer.reset();
        m_app.reset();
        m_display.reset();
    }

    // Opened by the API (a script, the tray), the panel leaves the keys where they are.
    void otherOpensLeaveTheFocus()
    {
        focusEditor();
        QVERIFY(m_app->post(u"/open"_s, "{}").contains("true"));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        QCOMPARE(focus(), m_editor);
        QVERIFY(!BrellApp::hasColour(m_display->screenshot(), QRect(330, 28, 620, 332), ring));
        QVERIFY(m_app->post(u"/close"_s, "{}").contains("true"));
        QTRY_VERIFY_WITH_TIMEOUT(collapsed(), 20000);
    }

    void shortcutGivesTheKeyboard()
    {
        focusEditor();
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"200"_s, u"600"_s }));
        QVERIFY(keys({ u"ctrl+alt+space"_s }));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        QTRY_VERIFY_WITH_TIMEOUT(focus() != m_editor && focus() != XCB_NONE, 10000);
        // On the selected tab (Activity, the first in the tab row).
        QTRY_VERIFY2_WITH_TIMEOUT(
            ringOnlyIn(QRect(345, 28, 95, 34), u"tab"_s), "no ring around the selected tab", 10000);

        // Down into the list: the newest row; Delete dismisses it.
        QVERIFY(keys({ u"Down"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(ringOnlyIn(QRect(340, 64, 600, 46), u"first-row"_s), 10000);
        QVERIFY(keys({ u"Delete"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(!listed("k-new"), 15000);
        QVERIFY(listed("k-fail"));

        // The pointer comes and goes: a panel with the keyboard stays open.
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"640"_s, u"200"_s }));
        QTest::qWait(400);
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"200"_s, u"600"_s }));
        QTest::qWait(1200);
        QVERIFY(m_app->restsAt(QSize(620, 360)));

        // Right steps onto the row's last button (Dismiss, its only one here), Enter presses it.
        QVERIFY(keys({ u"Down"_s, u"Up"_s, u"Right"_s, u"Right"_s, u"Right"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(ringOnlyIn(QRect(880, 70, 45, 36), u"dismiss-button"_s), 10000);
        QVERIFY(keys({ u"Return"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(!listed("k-fail"), 15000);
        QVERIFY(listed("k-old"));

        // Up from the first row goes back to the tabs, Right selects the next.
        QVERIFY(keys({ u"Up"_s, u"Right"_s }));
        QTRY_VERIFY2_WITH_TIMEOUT(
            ringOnlyIn(QRect(428, 28, 100, 34), u"agents-tab"_s), "the ring did not move to Agents", 10000);

        // Escape: closed, and the keys go back where they were.
        QVERIFY(keys({ u"Escape"_s }));
        QTRY_COMPARE_WITH_TIMEOUT(focus(), m_editor, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(collapsed(), 20000);
    }
};

QTEST_GUILESS_MAIN(BrellKeyboardTest)
#include "BrellKeyboardTest.moc"
