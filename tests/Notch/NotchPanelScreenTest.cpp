// The notch under the desktop's top panels: the real application under
// openbox, started after a panel of another kind than a listed dock.

#include "Platform/X11Fixture.h"
#include "common/BrellApp.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class NotchPanelScreenTest : public QObject {
    Q_OBJECT
    TestEnv m_env;

private Q_SLOTS:
    // The notch is as tall as the tallest top strut of any mapped window:
    // a dock the window manager does not list (i3's bar) and a listed window
    // of no dock type (icewm's task bar).
    void notchFollowsEveryTopPanel_data()
    {
        QTest::addColumn<bool>("unlisted");
        QTest::addColumn<int>("height");
        QTest::newRow("a dock outside the client list") << true << 31;
        QTest::newRow("a strut window without the dock type") << false << 26;
    }
    void notchFollowsEveryTopPanel()
    {
        QFETCH(bool, unlisted);
        QFETCH(int, height);
        auto display = std::make_unique<Xvfb>(Xvfb::Options { 1920, 1080, u"openbox"_s, {}, true });
        QVERIFY(display->ready());
        QVERIFY(windowManagerManages(display->display()));
        FakeClient client(display->display());
        const xcb_window_t panel = client.createWindow(QRect(0, 0, 1920, height), 0, unlisted);
        if (unlisted) {
            client.setType(panel, "_NET_WM_WINDOW_TYPE_DOCK");
            client.setValues(panel, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL,
                { 0, 0, quint32(height), 0, 0, 0, 0, 0, 0, 1919, 0, 0 });
        } else {
            client.setValues(panel, "_NET_WM_STRUT", XCB_ATOM_CARDINAL, { 0, 0, quint32(height), 0 });
        }
        client.map(panel);
        if (!unlisted)
            QTRY_VERIFY(client.properties().values(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(panel));
        else
            QVERIFY(!client.properties().values(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(panel));
        // Servers other programs start here would be announced and take the notch.
        BrellApp app(*display, m_env, {}, "portAlerts=false\n");
        QVERIFY(app.healthy());
        app.post(u"/event"_s, R"({"id":"build","title":"npm run build","status":"running","source":"shell"})");
        QVERIFY(app.restsAt(QSize(418, height)));
        display->keepScreenshot(display->screenshot(), u"notch-under-panel-%1"_s.arg(height));
    }
};

QTEST_GUILESS_MAIN(NotchPanelScreenTest)
#include "NotchPanelScreenTest.moc"
