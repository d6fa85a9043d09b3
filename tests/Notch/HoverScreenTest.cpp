// The brell's hover rule and compact layout on screen: the real application on
// its own display, measured in screenshots and driven with the pointer, the
// hotkey and curl, at scale 1 and 2.

#include "common/BrellApp.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QtTest/QTest>

#include <algorithm>
#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;

class HoverScreenTest : public QObject {
    Q_OBJECT

    struct Desk {
        // Each its own home: two instances on one preferences file would
        // follow each other's port.
        std::unique_ptr<TestEnv> env;
        std::unique_ptr<Xvfb> display;
        std::unique_ptr<BrellApp> app;
        int scale = 1;
        QSize size(int width, int height) const { return { width * scale, height * scale }; }
        bool pointAt(int x, int y) const
        {
            return display->xdotool({ u"mousemove"_s, QString::number(x), QString::number(y) });
        }
        // The brell stays at this size for a while after resting there.
        bool staysAt(const QSize &expected, int ms) const
        {
            if (!app->restsAt(expected))
                return false;
            QTest::qWait(ms);
            return app->restingShape() == expected;
        }
    };

    std::map<int, Desk> m_desks;

    // A display of 1920 x 1080 at scale 1, 2560 x 1440 at scale 2, made once
    // for each scale and handed out with the brell closed and idle and the
    // pointer away from it.
    Desk &desk(int scale)
    {
        Desk &desk = m_desks[scale];
        if (!desk.display) {
            desk.scale = scale;
            const QSize screen = scale == 1 ? QSize(1920, 1080) : QSize(2560, 1440);
            desk.display = std::make_unique<Xvfb>(Xvfb::Options { screen.width(), screen.height(), {}, {}, true });
            desk.env = std::make_unique<TestEnv>();
            // Servers other programs start on this machine would be announced
            // and take the notch from the events under test.
            if (desk.display->ready())
                desk.app = std::make_unique<BrellApp>(
                    *desk.display, *desk.env, QStringList { u"QT_SCALE_FACTOR=%1"_s.arg(scale) }, "portAlerts=false\n");
        }
        if (desk.app) {
            desk.pointAt(5, 700 * scale);
            desk.app->post(u"/close"_s, "{}");
            desk.app->post(u"/clear"_s, "{}");
            desk.app->post(u"/event"_s, R"({"id":"build","status":"dismiss"})");
        }
        return desk;
    }

private Q_SLOTS:
    void cleanupTestCase() { m_desks.clear(); }

    void scales_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("scale 1") << 1;
        QTest::newRow("scale 2") << 2;
    }

    // An explicit open holds: with the pointer just below the open panel's
    // edge, where the opening spring overshoots over a pointer that was never
    // inside; and right after the pointer left the panel, whose pending
    // collapse gives way to the open.
    void explicitOpenHolds_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("leftJustNow");
        QTest::addColumn<bool>("hotkey");
        QTest::addColumn<int>("pointerY");
        QTest::newRow("scale 1: Ctrl+Alt+Space, pointer at the overshoot's edge") << 1 << false << true << 366;
        QTest::newRow("scale 2: POST /open, pointer at the overshoot's edge") << 2 << false << false << 366;
        QTest::newRow("scale 1: POST /open right after the pointer left") << 1 << true << false << 700;
        QTest::newRow("scale 2: POST /open right after the pointer left") << 2 << true << false << 700;
    }
    void explicitOpenHolds()
    {
        QFETCH(int, scale);
        QFETCH(bool, leftJustNow);
        QFETCH(bool, hotkey);
        QFETCH(int, pointerY);
        Desk &desk = this->desk(scale);
        QVERIFY(desk.app && desk.app->healthy());
        desk.app->post(u"/event"_s, R"({"id":"build","title":"npm run build","status":"running","source":"shell"})");
        QVERIFY(desk.app->restsAt(desk.size(418, 24)));
        const int centre = desk.display->screenshot().width() / 2;
        if (leftJustNow) {
            QVERIFY(desk.pointAt(centre, 10 * scale));
            QVERIFY(desk.app->restsAt(desk.size(620, 360)));
        }
        QVERIFY(desk.pointAt(leftJustNow ? 100 : centre, pointerY * scale));
        if (hotkey)
            QVERIFY(desk.display->xdotool({ u"key"_s, u"ctrl+alt+space"_s }));
        else
            desk.app->post(u"/open"_s, "{}");
        QVERIFY(desk.staysAt(desk.size(620, 360), 1000));
        desk.display->keepScreenshot(desk.display->screenshot(), u"open-holds-x%1"_s.arg(scale));
    }

    // The compact line has no empty middle: a long title runs on past the
    // screen's centre up to the status at the right.
    void compactTitleTakesTheWidth_data() { scales_data(); }
    void compactTitleTakesTheWidth()
    {
        QFETCH(int, scale);
        Desk &desk = this->desk(scale);
        QVERIFY(desk.app && desk.app->healthy());
        desk.app->post(u"/event"_s,
            R"({"id":"t","title":"Tarnwick is ready for a title as long as this one","status":"success","source":"shell","ttl":60})");
        QVERIFY(desk.app->restsAt(desk.size(418, 24)));
        // The content fades in after the outline rests.
        QTest::qWait(600);
        const QImage image = desk.display->screenshot();
        desk.display->keepScreenshot(image, u"compact-long-title-x%1"_s.arg(scale));
        const int centre = image.width() / 2;
        const auto lit = [&](int from, int to) {
            int count = 0;
            for (int y = 0; y < 24 * scale; ++y)
                for (int x = from; x < to; ++x)
                    count += qGray(image.pixel(x, y)) > 160;
            return count;
        };
        // Where the notch's width used to stay empty, the title's letters show.
        QVERIFY2(lit(centre - 85 * scale, centre + 85 * scale) > 20 * scale, "nothing drawn in the middle");
        // The title runs up to "Done" at the right end and stops short of it.
        int green = image.width();
        int white = -1;
        for (int y = 0; y < 24 * scale; ++y)
            for (int x = centre; x < centre + 209 * scale; ++x)
                if (BrellApp::near(image.pixel(x, y), 0x34C759))
                    green = std::min(green, x);
        for (int y = 0; y < 24 * scale; ++y)
            for (int x = centre; x < green; ++x) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200)
                    white = std::max(white, x);
            }
        QVERIFY(green < centre + 209 * scale);
        QVERIFY2(white > green - 30 * scale, "the title ends far from the status");
        QVERIFY2(white < green - 2 * scale, "the title runs into the status");
    }
};

QTEST_GUILESS_MAIN(HoverScreenTest)
#include "HoverScreenTest.moc"
