// The wlroots window list against a real sway (headless, as nobody): the
// Wayland-native test windows are the other application's, named by their
// application ids, and go full screen as a video would.
#include "Platform/Wayland/WlrToplevels.h"
#include "common/Compositor.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class WlrToplevelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Compositor> m_sway;
    std::unique_ptr<WlrToplevels> m_toplevels;
    std::unique_ptr<WaylandTestWindow> m_alpha;
    std::unique_ptr<WaylandTestWindow> m_beta;

    std::unique_ptr<WaylandTestWindow> showWindow(const QString &appId)
    {
        auto window = std::make_unique<WaylandTestWindow>(*m_sway, QStringList { u"--app-id"_s, appId });
        return window->waitReady() ? std::move(window) : nullptr;
    }
    bool listed(const QString &appId, bool fullScreen = false) const
    {
        const auto list = m_toplevels->toplevels();
        return std::any_of(
            list.begin(), list.end(), [&](const auto &t) { return t.appId == appId && (!fullScreen || t.fullScreen); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase skips every case, so a machine without sway reports a skip and
        // no failure.
        if (const QString why = Compositor::missing(Compositor::Kind::Sway); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_sway = std::make_unique<Compositor>(Compositor::Kind::Sway);
        QVERIFY2(m_sway->ready(), qPrintable(m_sway->error()));
        m_toplevels = WlrToplevels::create(m_sway->waylandDisplay().toUtf8());
        QVERIFY(m_toplevels);
        m_alpha = showWindow(u"org.example.Alpha"_s);
        QVERIFY(m_alpha);
        QTRY_VERIFY(listed(u"org.example.Alpha"_s));
    }
    void cleanupTestCase()
    {
        // The windows and the list are clients of sway, so the compositor goes last.
        m_alpha.reset();
        m_beta.reset();
        m_toplevels.reset();
        m_sway.reset();
    }

    void aCompositorWithoutTheProtocolGivesNone()
    {
        QVERIFY(!WlrToplevels::create(QByteArrayLiteral("/nonexistent/wayland-0")));
    }

    void followsTheActiveWindowAndItsApplication()
    {
        QTRY_VERIFY(m_toplevels->isFrontmost(u"org.example.Alpha"_s));
        // Another case names the same application.
        QVERIFY(m_toplevels->isFrontmost(u"ORG.EXAMPLE.ALPHA"_s));
        QVERIFY(!m_toplevels->isFrontmost(u"org.example.Beta"_s));
        QVERIFY(m_toplevels->hasWindow(u"org.example.alpha"_s));
        QVERIFY(!m_toplevels->hasWindow(u"org.example.absent"_s));

        // The active window is where its output is (the brell can follow it there).
        QTRY_VERIFY(m_toplevels->activeWindowArea().has_value());
        QVERIFY(!m_toplevels->activeWindowArea()->isEmpty());

        // The spy exists before Beta opens, so the change cannot slip past it.
        QSignalSpy activeChanges(m_toplevels.get(), &DesktopWindows::activeWindowChanged);
        m_beta = showWindow(u"org.example.Beta"_s);
        QVERIFY(m_beta);
        QTRY_VERIFY(m_toplevels->isFrontmost(u"org.example.Beta"_s));
        QVERIFY(!m_toplevels->isFrontmost(u"org.example.Alpha"_s));
        QVERIFY(!activeChanges.isEmpty());
    }

    void activatesAWindowOfTheApplication()
    {
        QVERIFY(m_beta);
        QTRY_VERIFY(m_toplevels->isFrontmost(u"org.example.Beta"_s));
        QVERIFY(m_toplevels->activate(u"org.example.Alpha"_s));
        QTRY_VERIFY(m_toplevels->isFrontmost(u"org.example.Alpha"_s));
        // isFrontmost is the list's view and isActive the window's own; both must agree that Alpha
        // has the focus.
        QTRY_VERIFY(m_alpha->isActive());
        QVERIFY(!m_toplevels->activate(u"org.example.absent"_s));
        QVERIFY(m_toplevels->activate(u"org.example.Beta"_s));
        QTRY_VERIFY(m_toplevels->isFrontmost(u"org.example.Beta"_s));
    }

    void fullScreenCountsOnTheWatchedScreenOnly_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<bool>("hides");
        QTest::newRow("the output the window fills") << QRect(0, 0, 1280, 800) << true;
        QTest::newRow("a screen beside that output") << QRect(1280, 0, 1920, 1080) << false;
    }
    void fullScreenCountsOnTheWatchedScreenOnly()
    {
        QFETCH(QRect, screen);
        QFETCH(bool, hides);
        m_toplevels->watchScreen(screen);
        QVERIFY(m_toplevels->activate(u"org.example.Alpha"_s));
        QTRY_VERIFY(m_toplevels->isFrontmost(u"org.example.Alpha"_s));
        QVERIFY(!m_toplevels->isFullScreen());
        QSignalSpy changes(m_toplevels.get(), &DesktopWindows::fullScreenChanged);

        m_alpha->send("fullscreen");
        QTRY_VERIFY(listed(u"org.example.Alpha"_s, true));
        QCOMPARE(m_toplevels->isFullScreen(), hides);
        QCOMPARE(changes.size(), hides ? 1 : 0);

        // Left by the compositor, as a user's key binding would (Qt's own way
        // back now and then goes unanswered when it follows the first closely).
        m_alpha->mark();
        QVERIFY(m_sway->swaymsg({ u"-r"_s, u"[app_id=org.example.Alpha] fullscreen disable"_s }).contains("true"));
        QTRY_VERIFY(!listed(u"org.example.Alpha"_s, true));
        // The window knows too, so it can go full screen again.
        QVERIFY(!m_alpha->waitFor("state ").isEmpty());
        QVERIFY(!m_toplevels->isFullScreen());
        QCOMPARE(changes.size(), hides ? 2 : 0);
    }

    // wlroots puts every output at 0,0 in wl_output's geometry; xdg-output
    // tells where each one is. A window on the second output is there, and
    // its full screen leaves the brell on the first output alone.
    void aSecondOutputIsBesideTheFirst()
    {
        const QString second = m_sway->addOutput();
        QVERIFY(!second.isEmpty());
        const QRect first(QPoint(0, 0), m_sway->size());
        const QRect beside = first.translated(first.width(), 0);
        m_toplevels->watchScreen(first);
        QVERIFY(m_toplevels->activate(u"org.example.Alpha"_s));
        QTRY_VERIFY(m_toplevels->isFrontmost(u"org.example.Alpha"_s));
        QCOMPARE(m_toplevels->activeWindowArea(), std::optional(first));

        QVERIFY(
            m_sway->swaymsg({ u"-r"_s, u"[app_id=org.example.Alpha] move container to output %1, focus"_s.arg(second) })
                .contains("true"));
        QTRY_COMPARE(m_toplevels->activeWindowArea(), std::optional(beside));
        m_alpha->send("fullscreen");
        QTRY_VERIFY(listed(u"org.example.Alpha"_s, true));
        QVERIFY(!m_toplevels->isFullScreen());
        m_toplevels->watchScreen(beside);
        QVERIFY(m_toplevels->isFullScreen());
        QVERIFY(m_sway->swaymsg({ u"-r"_s, u"[app_id=org.example.Alpha] fullscreen disable"_s }).contains("true"));
        QTRY_VERIFY(!m_toplevels->isFullScreen());
    }

    void aClosedWindowIsForgotten()
    {
        m_beta.reset();
        QTRY_VERIFY(!m_toplevels->hasWindow(u"org.example.Beta"_s));
        QVERIFY(!m_toplevels->activate(u"org.example.Beta"_s));
    }
};

QTEST_GUILESS_MAIN(WlrToplevelsTest)

#include "WlrToplevelsTest.moc"
