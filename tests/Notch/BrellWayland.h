#pragma once
// The brell on a Wayland desktop, through XWayland, over a Wayland-native
// window that fills the screen: clicks and the pointer outside the brell reach
// that window, hovering the idle brell expands it, and nothing it drew stays
// behind. One test executable per compositor runs this class.

#include "Notch/NotchGeometry.h"
#include "common/BrellApp.h"
#include "common/Compositor.h"
#include "common/TestEnv.h"

#include <QElapsedTimer>
#include <QRegion>
#include <QtTest/QTest>

#include <memory>

#include <signal.h>
#include <xcb/xcb.h>

class BrellWaylandTest : public QObject {
    Q_OBJECT
public:
    explicit BrellWaylandTest(Compositor::Kind kind)
        : m_kind(kind)
    {
    }

private:
    static constexpr QRgb below = 0xD8C8A0;
    static constexpr int width = 1280;
    // The old fixed panel at the top centre: nothing may stay drawn there.
    const QRect panel { (width - 720) / 2, 0, 720, 460 };
    // Away from the brell, where the compositor's own cursor spoils nothing.
    const QPoint aside { 30, 770 };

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
    QRect boxOf(const QSize &size) const { return { (width - size.width()) / 2, 0, size.width(), size.height() }; }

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
        const QRect box = windowBox();
        return box.height() > 0 && box.height() < 120;
    }

    // The brell's X window on screen (empty while unmapped), and its id.
    QRect windowBox(quint32 *id = nullptr) const
    {
        // Qt's client leader is named so too, and never mapped.
        const QByteArray found = m_desktop->run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^Tarnwick$") });
        const QByteArray window = found.split('\n').value(0).trimmed();
        if (id)
            *id = window.toUInt();
        if (window.isEmpty())
            return {};
        const QByteArray info
            = m_desktop->run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::fromLatin1(window) });
        const auto field = [&](const QByteArray &name) {
            const qsizetype at = info.indexOf(name);
            return at < 0 ? 0 : info.mid(at + name.size(), info.indexOf('\n', at) - at - name.size()).trimmed().toInt();
        };
        if (!info.contains("IsViewable"))
            return {};
        return { field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:") };
    }

    // The panel is open or opening: its box is taller than any compact brell.
    bool expanded() const { return windowBox().height() > 200; }

    // Moves the pointer to `at` and a few pixels on: a pointer that moves
    // there, as a hand does, not one found there.
    bool moveOnto(const QPoint &at)
    {
        return m_desktop->movePointer(at) && m_desktop->movePointer(at + QPoint(3, 1))
            && m_desktop->movePointer(at + QPoint(6, 1));
    }

    // Moves and sizes an X window in one request, as the brell does, from
    // another client of XWayland.
    bool configure(quint32 window, const QRect &to) const
    {
        const QProcessEnvironment env = m_desktop->environment();
        const QByteArray oldAuth = qgetenv("XAUTHORITY");
        qputenv("XAUTHORITY", env.value(QStringLiteral("XAUTHORITY")).toUtf8());
        xcb_connection_t *c = xcb_connect(qPrintable(m_desktop->x11Display()), nullptr);
        qputenv("XAUTHORITY", oldAuth);
        const bool ok = !xcb_connection_has_error(c);
        if (ok) {
            const quint32 values[] = { quint32(to.x()), quint32(to.y()), quint32(to.width()), quint32(to.height()) };
            xcb_configure_window(c, window,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        xcb_disconnect(c);
        return ok;
    }

    // Back to the live strip at rest with the pointer aside and the panel shut.
    void restLive()
    {
        QVERIFY(m_desktop->movePointer(aside));
        post(QStringLiteral("/close"), "{}");
        post(QStringLiteral("/event"),
            R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = Compositor::missing(m_kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Nested windows drawn without KWin's decoration: output pixels.
        if (m_kind == Compositor::Kind::KWin) {
            QFile kwinrc(m_env.configHome() + QStringLiteral("/kwinrc"));
            QVERIFY(kwinrc.open(QIODevice::WriteOnly));
            kwinrc.write("[org.kde.kdecoration2]\nNoPlugin=true\n");
        }
        m_desktop = std::make_unique<Compositor>(m_kind);
        QVERIFY2(m_desktop->ready(), qPrintable(m_desktop->error()));
        QVERIFY(m_desktop->movePointer(aside));
        m_window = std::make_unique<WaylandTestWindow>(
            *m_desktop, QStringList { QStringLiteral("--colour"), QStringLiteral("#d8c8a0") });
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
            QCOMPARE(press,
                QByteArray("press %1 %2 1")
                    .replace("%1", QByteArray::number(at.x()))
                    .replace("%2", QByteArray::number(at.y())));
        QVERIFY(m_desktop->movePointer(aside));
    }

    // The idle brell draws nothing, yet the top centre takes the pointer;
    // moving onto the window beneath closes the panel again.
    void hoverTheIdleBrell()
    {
        post(QStringLiteral("/event"), R"({"id":"build","status":"dismiss"})");
        post(QStringLiteral("/clear"), "{}");
        QVERIFY(m_app->restsAt(QSize()));
        QVERIFY(moveOnto({ 640, 0 }));
        QTRY_VERIFY_WITH_TIMEOUT(expanded(), 5000);
        // Off the top row and the centre column that the shape is measured on.
        QVERIFY(moveOnto({ 500, 200 }));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        shot(QStringLiteral("expanded-by-hover"));
        m_window->mark();
        QVERIFY(m_desktop->movePointer({ 640, 600 }));
        QVERIFY(!m_window->waitFor("enter ").isEmpty());
        QVERIFY(m_desktop->movePointer(aside));
        // Where nothing says that the pointer left (mutter 43 never tells
        // XWayland), the panel closes 8 s after the pointer last moved over it.
        QVERIFY(m_app->restsAt(QSize()));
        const QImage idle = shot(QStringLiteral("idle-after-hover"));
        const QRect left = stray(idle, panel, QRegion());
        QVERIFY2(left.isEmpty(),
            qPrintable(QStringLiteral("paint left at %1,%2 %3x%4")
                           .arg(left.x())
                           .arg(left.y())
                           .arg(left.width())
                           .arg(left.height())));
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
        QVERIFY2(left.isEmpty(),
            qPrintable(QStringLiteral("paint left at %1,%2 %3x%4")
                           .arg(left.x())
                           .arg(left.y())
                           .arg(left.width())
                           .arg(left.height())));
        // And a click just below the strip still reaches the window.
        m_window->mark();
        QVERIFY(m_desktop->click({ 640, 30 }));
        QVERIFY(!m_window->waitFor("press 640 30 1").isEmpty());
        QVERIFY(m_desktop->movePointer(aside));
    }

    // XWayland keeps the pointer's last place over the brell after it jumped
    // onto a Wayland window. A panel it opened closes (the desktop says the
    // pointer left, or it stood still for 8 s), and a brell that maps there
    // again later is not hovered.
    void staleHoverDoesNotOpen()
    {
        restLive();
        QVERIFY(moveOnto({ 640, 12 }));
        QTRY_VERIFY_WITH_TIMEOUT(expanded(), 5000);
        m_window->mark();
        QVERIFY(m_desktop->movePointer({ 640, 600 }));
        QVERIFY(!m_window->waitFor("enter ").isEmpty());
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        post(QStringLiteral("/event"), R"({"id":"build","status":"dismiss"})");
        post(QStringLiteral("/clear"), "{}");
        QVERIFY(m_app->restsAt(QSize()));
        post(QStringLiteral("/event"),
            R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        QTest::qWait(1500);
        QVERIFY(!expanded());
        QCOMPARE(m_app->restingShape(), std::optional<QSize>(QSize(418, 24)));
    }

    // A flick along the top edge crosses the idle brell's strip and goes on
    // onto a Wayland window: at most a moment of panel, then idle for good.
    void flickAlongTheTopEdge()
    {
        QVERIFY(m_desktop->movePointer(aside));
        post(QStringLiteral("/event"), R"({"id":"build","status":"dismiss"})");
        post(QStringLiteral("/clear"), "{}");
        QVERIFY(m_app->restsAt(QSize()));
        for (const QPoint at : { QPoint(520, 0), QPoint(600, 0), QPoint(780, 0), QPoint(900, 300) })
            QVERIFY(m_desktop->movePointer(at));
        QVERIFY(m_app->restsAt(QSize()));
        QTest::qWait(1500);
        QVERIFY(!expanded());
        QCOMPARE(m_app->restingShape(), std::optional<QSize>(QSize()));
    }

    // At rest the window is the outline's box: presses in the open panel's
    // glow margin reach the window beneath.
    void pressesAroundTheShape_data()
    {
        QTest::addColumn<QPoint>("at");
        // The panel's box is x 330 to 949, y 0 to 359; its shadow reached 24 px beyond.
        QTest::newRow("left of the panel") << QPoint(318, 200);
        QTest::newRow("right of the panel") << QPoint(962, 200);
        QTest::newRow("below the panel") << QPoint(640, 372);
    }
    void pressesAroundTheShape()
    {
        QFETCH(QPoint, at);
        restLive();
        post(QStringLiteral("/open"), "{}");
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        m_window->mark();
        QVERIFY(m_desktop->click(at));
        const QByteArray press = m_window->waitFor("press ");
        if (m_kind == Compositor::Kind::Mutter)
            QVERIFY(!press.isEmpty());
        else
            QCOMPARE(press, "press " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()) + " 1");
        QVERIFY(m_desktop->movePointer(aside));
    }

    // After a close the window is the strip's box again as soon as the
    // outline looks at rest, with nothing of the panel drawn around it.
    void shrinksOnceTheOutlineRests()
    {
        restLive();
        post(QStringLiteral("/open"), "{}");
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        post(QStringLiteral("/close"), "{}");
        QElapsedTimer clock;
        clock.start();
        while (BrellApp::shape(m_desktop->screenshot()) != QSize(418, 24) && clock.elapsed() < 5000)
            QTest::qWait(10);
        const qint64 looksAtRest = clock.elapsed();
        while (windowBox() != boxOf(QSize(418, 24)) && clock.elapsed() < looksAtRest + 5000)
            QTest::qWait(10);
        const qint64 shrunk = clock.elapsed();
        qDebug("the outline looked at rest after %lld ms, the window was its box %lld ms later", looksAtRest,
            shrunk - looksAtRest);
        QCOMPARE(windowBox(), boxOf(QSize(418, 24)));
        QVERIFY(shrunk - looksAtRest < 300);
        const QRect left = stray(shot(QStringLiteral("just-closed")), panel, liveOutline());
        QVERIFY2(left.isEmpty(),
            qPrintable(QStringLiteral("paint left at %1,%2 %3x%4")
                           .arg(left.x())
                           .arg(left.y())
                           .arg(left.width())
                           .arg(left.height())));
    }

    // Where the desktop reports the pointer, the idle brell has no window on
    // the top edge: a click there reaches what lies below (a panel's centred
    // clock), and dwelling there still opens the brell.
    void idleStripClickReachesBelow()
    {
        if (m_kind != Compositor::Kind::KWin)
            QSKIP("the desktop does not report the pointer: the strip is a window there");
        QVERIFY(m_desktop->movePointer(aside));
        post(QStringLiteral("/event"), R"({"id":"build","status":"dismiss"})");
        post(QStringLiteral("/clear"), "{}");
        QVERIFY(m_app->restsAt(QSize()));
        m_window->mark();
        QVERIFY(m_desktop->click({ 640, 0 }));
        QCOMPARE(m_window->waitFor("press "), QByteArray("press 640 0 1"));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        QVERIFY(m_desktop->movePointer({ 640, 600 }));
        QVERIFY(m_app->restsAt(QSize()));
        QVERIFY(m_desktop->movePointer(aside));
    }

    // A resize keeps the picture where it is on screen: the frame between
    // the window's new geometry and the picture drawn for it shows the brell
    // in its place. The application is held still around the resize, so the
    // frames before and after are the ones the compositor keeps showing.
    void pixelsStayInPlaceOnResize()
    {
        restLive();
        post(QStringLiteral("/open"), "{}");
        quint32 id = 0;
        QRect box;
        QTRY_VERIFY_WITH_TIMEOUT((box = windowBox(&id)).height() > 300, 3000);
        const qint64 pid = m_app->process().processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QTest::qWait(300);
        const QImage before = shot(QStringLiteral("before-resize"));
        const QRect smaller = box.adjusted(100, 0, -100, -100);
        const bool configured = configure(id, smaller);
        QTest::qWait(300);
        const QImage after = shot(QStringLiteral("after-resize"));
        ::kill(pid_t(pid), SIGCONT);
        QVERIFY(configured);
        int moved = 0;
        for (int y = smaller.top(); y <= smaller.bottom(); ++y)
            for (int x = smaller.left(); x <= smaller.right(); ++x)
                moved += BrellApp::near(before.pixel(x, y), after.pixel(x, y)) ? 0 : 1;
        QCOMPARE(moved, 0);
        post(QStringLiteral("/close"), "{}");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
    }
};
