#pragma once
// The brell on a Wayland desktop, through XWayland, over a Wayland-native
// window that fills the screen: clicks and the pointer outside the brell reach
// that window, hovering the idle brell expands it, and nothing it drew stays
// behind. One test executable per compositor runs this class.

#include "Notch/NotchGeometry.h"
#include "common/BrellApp.h"
#include "common/Compositor.h"
#include "common/TestEnv.h"

#include <QRegion>
#include <QtTest/QTest>

#include <memory>

class BrellWaylandTest : public QObject {
    Q_OBJECT
public:
    explicit BrellWaylandTest(Compositor::Kind kind) : m_kind(kind) {}

private:
    static constexpr QRgb below = 0xD8C8A0;
    static constexpr int width = 1280;
    // The old fixed panel at the top centre: nothing may stay drawn there.
    const QRect panel{(width - 720) / 2, 0, 720, 460};
    // Away from the brell, where the compositor's own cursor spoils nothing.
    const QPoint aside{30, 770};

    Compositor::Kind m_kind;
    TestEnv m_env;
    std::unique_ptr<Compositor> m_desktop;
    std::unique_ptr<WaylandTestWindow> m_window;
    std::unique_ptr<BrellApp> m_app;

    QImage shot(const QString &name)
    {
        const QImage image = m_desktop->screenshot();
        m_desktop->keepScreenshot(image, Compositor::name(m_kind) + QLatin1Char('-') + name);
        return image;
    }

    // The pixels in the panel's area, outside `box`, that are not the window
    // beneath: a box around each stray, for the message.
    static QRect stray(const QImage &image, const QRect &area, const QRegion &allowed)
    {
        QRect found;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (!allowed.contains(QPoint(x, y)) && !BrellApp::near(image.pixel(x, y), below))
                    found |= QRect(x, y, 1, 1);
        return found;
    }

    // The brell's outline box for a resting size, centred at the top.
    QRect boxOf(const QSize &size) const { return {(width - size.width()) / 2, 0, size.width(), size.height()}; }

    // The live strip's outline on screen, a pixel wider all round for its
    // antialiased edge: paint beside the flares is stray too.
    QRegion liveOutline() const
    {
        const QRect box = boxOf(QSize(418, 24));
        const QRegion outline(NotchGeometry::paintedOutline(box, 8, 13).toFillPolygon().toPolygon(), Qt::WindingFill);
        QRegion grown;
        for (const QRect &r : outline)
            grown += r.adjusted(-1, -1, 1, 1);
        return grown;
    }

    void post(const QString &path, const QByteArray &json) { m_app->post(path, json); }

    // Whether the brell's X window has shrunk to the resting strip's box: the
    // outline can look at rest a moment before the spring has settled.
    bool boxAtRest() const
    {
        const QByteArray info = m_desktop->run(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Tarnwick")});
        const qsizetype at = info.indexOf("Height:");
        const int height = at < 0 ? 0 : info.mid(at + 7, info.indexOf('\n', at) - at - 7).trimmed().toInt();
        return height > 0 && height < 120;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = Compositor::missing(m_kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_desktop = std::make_unique<Compositor>(m_kind);
        QVERIFY2(m_desktop->ready(), qPrintable(m_desktop->error()));
        QVERIFY(m_desktop->movePointer(aside));
        m_window = std::make_unique<WaylandTestWindow>(
            *m_desktop, QStringList{QStringLiteral("--colour"), QStringLiteral("#d8c8a0")});
        QVERIFY(m_window->waitReady());
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), m_desktop->size(), 5000);
        m_app = std::make_unique<BrellApp>(*m_desktop, m_env);
        QVERIFY(m_app->healthy());
        QTest::qWait(3000);
        shot(QStringLiteral("start"));
        // A finished event with a subtitle (held longer than the greeting's
        // 5 s, which a loaded machine may spend before the first screenshot),
        // then a running build: the live strip.
        post(QStringLiteral("/event"),
            R"({"id":"done","title":"Tarnwick is on","status":"success","subtitle":"Hover the notch","ttl":600})");
        QVERIFY(m_app->restsAt(QSize(418, 52)));
        post(QStringLiteral("/event"), R"({"id":"done","status":"dismiss"})");
        post(QStringLiteral("/event"),
             R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
    }
    void cleanupTestCase()
    {
        m_app.reset();
        m_window.reset();
        m_desktop.reset();
    }

    // Outside the outline's box the pointer belongs to the window beneath:
    // below the live strip, beside it, and where the old panel used to be.
    void clicksOutsideReachTheWindow_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("just below the strip") << QPoint(640, 40);
        QTest::newRow("beside the strip") << QPoint(640 - 260, 8);
        QTest::newRow("in the panel's lower corner") << QPoint(panel.left() + 10, panel.bottom() - 10);
    }
    void clicksOutsideReachTheWindow()
    {
        QFETCH(QPoint, at);
        QTRY_VERIFY_WITH_TIMEOUT(boxAtRest(), 5000);
        m_window->mark();
        QVERIFY(m_desktop->click(at));
        const QByteArray press = m_window->waitFor("press ");
        // Nested mutter may report a first press where the pointer entered.
        if (m_kind == Compositor::Kind::Mutter)
            QVERIFY(!press.isEmpty());
        else
            QCOMPARE(press, QByteArray("press %1 %2 1").replace("%1", QByteArray::number(at.x())).replace("%2", QByteArray::number(at.y())));
        QVERIFY(m_desktop->movePointer(aside));
    }

    // The idle brell draws nothing, yet the top centre takes the pointer;
    // moving onto the window beneath closes the panel again.
    void hoverTheIdleBrell()
    {
        post(QStringLiteral("/event"), R"({"id":"build","status":"dismiss"})");
        post(QStringLiteral("/clear"), "{}");
        QVERIFY(m_app->restsAt(QSize()));
        QVERIFY(m_desktop->movePointer({640, 0}));
        // Off the top row and the centre column that the shape is measured on.
        QTest::qWait(400);
        QVERIFY(m_desktop->movePointer({500, 200}));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        shot(QStringLiteral("expanded-by-hover"));
        m_window->mark();
        QVERIFY(m_desktop->movePointer({640, 600}));
        QVERIFY(!m_window->waitFor("enter ").isEmpty());
        QVERIFY(m_desktop->movePointer(aside));
        // Mutter 43 never tells XWayland that the pointer left for a Wayland
        // window: the panel stays open there until it is closed.
        if (m_kind == Compositor::Kind::Mutter)
            m_app->post(QStringLiteral("/close"), "{}");
        QVERIFY(m_app->restsAt(QSize()));
        const QImage idle = shot(QStringLiteral("idle-after-hover"));
        const QRect left = stray(idle, panel, QRegion());
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("paint left at %1,%2 %3x%4")
                                                .arg(left.x()).arg(left.y()).arg(left.width()).arg(left.height())));
    }

    // The panel opens over the live strip and closes: outside the strip's
    // outline nothing of the panel, its shadow or its pages stays drawn.
    void nothingLeftAfterThePanel()
    {
        post(QStringLiteral("/event"),
             R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        post(QStringLiteral("/open"), "{}");
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        post(QStringLiteral("/close"), "{}");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        // The spinner turns on: any frame may leave something behind. What
        // counts is what stays: a nested compositor under load may show a
        // frame late, so look again for a moment before calling it left.
        QTest::qWait(500);
        QRect left;
        for (int i = 0; i < 6; ++i) {
            left = stray(shot(QStringLiteral("after-panel")), panel, liveOutline());
            if (left.isEmpty())
                break;
            QTest::qWait(500);
        }
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("paint left at %1,%2 %3x%4")
                                                .arg(left.x()).arg(left.y()).arg(left.width()).arg(left.height())));
        // And a click just below the strip still reaches the window.
        m_window->mark();
        QVERIFY(m_desktop->click({640, 30}));
        QVERIFY(!m_window->waitFor("press 640 30 1").isEmpty());
        QVERIFY(m_desktop->movePointer(aside));
    }
};
