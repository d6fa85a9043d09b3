// The brell under a compositing manager (openbox, xcompmgr): translucent, with
// its glow and shadow, it still hangs from the screen's top edge in black, and
// nothing it drew in an earlier frame stays outside its outline.

#include "Platform/X11Fixture.h"
#include "common/BrellApp.h"
#include "common/PermissionHook.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QtTest/QTest>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int screenWidth = 1280;
// The panel's area at the top centre: the most the brell ever covers.
const QRect panel((screenWidth - 720) / 2, 0, 720, 460);
// How far a glow or shadow may reach beyond the outline.
constexpr int glowReach = 24;

QRect outlineBox(const QSize &size)
{
    return { (screenWidth - size.width()) / 2, 0, size.width(), size.height() };
}

// The pixels in the panel's area, outside `allowed`, that are not the desktop
// beside the panel: their bounding box, empty when there are none.
QRect strayPaint(const QImage &image, const QRect &allowed)
{
    // xcompmgr paints its own backdrop rather than the root's colour.
    const QRgb background = image.pixel(20, 600);
    QRect found;
    for (int y = panel.top(); y <= panel.bottom(); ++y)
        for (int x = panel.left(); x <= panel.right(); ++x)
            if (!allowed.contains(x, y) && !BrellApp::near(image.pixel(x, y), background))
                found |= QRect(x, y, 1, 1);
    return found;
}

// The first column of the outline's top row that is not dark; -1 when the
// row is the outline throughout. The panel's dark buttons reach the top edge,
// a glow or a shadow seen through the row (over the backdrop) is far lighter.
int firstNonBlackInTopRow(const QImage &image, const QRect &outline)
{
    for (int x = outline.left(); x <= outline.right(); ++x) {
        const QRgb pixel = image.pixel(x, 0);
        if (std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) }) > 0x20)
            return x;
    }
    return -1;
}

QString describe(const QRect &r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class BrellCompositedTest : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<Xvfb> m_display;
    std::unique_ptr<BrellApp> m_app;

    QImage shot(const QString &name)
    {
        const QImage image = m_display->screenshot();
        m_display->keepScreenshot(image, name);
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<Xvfb>(Xvfb::Options { screenWidth, 800, u"openbox"_s, u"xcompmgr"_s, false });
        QVERIFY(m_display->ready());
        m_app = std::make_unique<BrellApp>(*m_display, m_env);
        QVERIFY(m_app->healthy());
    }
    // Each case starts from the idle brell, whatever the last one left.
    void cleanup()
    {
        m_app->post(u"/close"_s, "{}");
        for (const char *id : { "t", "build" })
            m_app->post(u"/event"_s, R"({"id":")" + QByteArray(id) + R"(","status":"dismiss"})");
        m_app->post(u"/clear"_s, "{}");
        QVERIFY(m_app->restsAt(QSize()));
    }
    void cleanupTestCase()
    {
        m_app.reset();
        m_display.reset();
    }

    // The top row is black across the outline whatever glows or shadows behind
    // it (the measured shape needs a black top row to be found at all).
    void topRowIsBlack_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QSize>("size");
        QTest::newRow("a running build, no glow")
            << QByteArray(R"({"id":"t","title":"npm run build","status":"running","source":"shell"})") << false
            << QSize(418, 24);
        QTest::newRow("a waiting event glows behind the strip")
            << QByteArray(R"({"id":"t","title":"npm run build","status":"waiting","source":"shell"})") << false
            << QSize(418, 24);
        QTest::newRow("the open panel casts its shadow")
            << QByteArray(R"({"id":"t","title":"npm run build","status":"running","source":"shell"})") << true
            << QSize(620, 360);
    }
    void topRowIsBlack()
    {
        QFETCH(QByteArray, event);
        QFETCH(bool, expanded);
        QFETCH(QSize, size);
        m_app->post(u"/event"_s, event);
        if (expanded)
            m_app->post(u"/open"_s, "{}");
        QVERIFY(m_app->restsAt(size));
        QTest::qWait(500);
        const QImage image = shot(u"top-row-"_s + QString::fromLatin1(QTest::currentDataTag()).left(12));
        const int x = firstNonBlackInTopRow(image, outlineBox(size));
        if (x >= 0)
            QFAIL(qPrintable(
                u"top row not black at x=%1: #%2"_s.arg(x).arg(image.pixel(x, 0) & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
    }

    // A running event, the panel opened by a click and closed by moving away,
    // then a full-screen window and a permission request over it: every shot
    // shows nothing outside the current outline and its glow.
    void nothingStrayAfterOpenAndClose()
    {
        m_app->post(u"/event"_s, R"({"id":"build","title":"npm run build","status":"running","source":"shell"})");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"640"_s, u"10"_s, u"click"_s, u"1"_s }));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"640"_s, u"700"_s }));
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        // The spinner turns: each of its frames could leave its arc behind.
        QTest::qWait(600);
        QImage image = shot(u"after-collapse"_s);
        QRect stray = strayPaint(image, outlineBox(QSize(418, 24)));
        QVERIFY2(stray.isEmpty(), qPrintable(u"paint left at "_s + describe(stray)));

        FakeClient client(m_display->display());
        const xcb_window_t video = client.createWindow(QRect(100, 100, 400, 300));
        client.map(video);
        QTRY_VERIFY_WITH_TIMEOUT(
            client.properties().values(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(video), 3000);
        client.properties().sendToRoot(client.root(), video, "_NET_ACTIVE_WINDOW", { 2, XCB_CURRENT_TIME, 0 });
        client.requestState(video, true, "_NET_WM_STATE_FULLSCREEN");
        // The full-screen window hides the brell: only it shows at the top centre.
        QTest::qWait(1500);
        Hook hook(m_app->port(), permissionBody(u"s1"_s, u"make deploy"_s));
        QTRY_VERIFY_WITH_TIMEOUT(BrellApp::hasColour(m_display->screenshot(), panel, 0xFF6A1A), 15000);
        QTest::qWait(1500);
        image = shot(u"asking-over-full-screen"_s);
        const QSize asking = BrellApp::shape(image);
        QVERIFY(asking.isValid());
        // Below the asking outline and its glow, only the full-screen window.
        const QRgb videoColour = image.pixel(20, 790);
        const QRect below(
            panel.left(), asking.height() + glowReach, panel.width(), panel.height() - asking.height() - glowReach);
        QRect found;
        for (int y = below.top(); y <= below.bottom(); ++y)
            for (int x = below.left(); x <= below.right(); ++x)
                if (!BrellApp::near(image.pixel(x, y), videoColour))
                    found |= QRect(x, y, 1, 1);
        QVERIFY2(found.isEmpty(), qPrintable(u"paint left at "_s + describe(found)));
        client.destroy(video);
    }
};

QTEST_GUILESS_MAIN(BrellCompositedTest)
#include "BrellCompositedTest.moc"
