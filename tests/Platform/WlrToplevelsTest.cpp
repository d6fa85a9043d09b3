// The wlroots window list against a real sway (headless, as nobody): the
// test's own Wayland windows are the other application's, named by their
// application ids, and go full screen as a video would.
#include "Platform/Wayland/WlrToplevels.h"
#include "WaylandFixture.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using WaylandFixture::showWindow;

class WlrToplevelsTest : public QObject {
    Q_OBJECT
public:
    explicit WlrToplevelsTest(const WaylandFixture::Sway &sway) : m_sway(sway) {}

private:
    const WaylandFixture::Sway &m_sway;
    std::unique_ptr<WlrToplevels> m_toplevels;
    std::unique_ptr<QRasterWindow> m_alpha;
    std::unique_ptr<QRasterWindow> m_beta;

    bool listed(const QString &appId) const
    {
        const auto list = m_toplevels->toplevels();
        return std::any_of(list.begin(), list.end(), [&](const auto &t) { return t.appId == appId; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_toplevels = WlrToplevels::create(m_sway.socket().toUtf8());
        QVERIFY(m_toplevels);
        m_alpha = showWindow(QStringLiteral("org.example.Alpha"));
        QTRY_VERIFY(listed(QStringLiteral("org.example.Alpha")));
    }
    void cleanupTestCase()
    {
        m_alpha.reset();
        m_beta.reset();
        m_toplevels.reset();
    }

    void aCompositorWithoutTheProtocolGivesNone()
    {
        QVERIFY(!WlrToplevels::create(QByteArrayLiteral("/nonexistent/wayland-0")));
    }

    void followsTheActiveWindowAndItsApplication()
    {
        QTRY_VERIFY(m_toplevels->isFrontmost(QStringLiteral("org.example.Alpha")));
        // Another case names the same application.
        QVERIFY(m_toplevels->isFrontmost(QStringLiteral("ORG.EXAMPLE.ALPHA")));
        QVERIFY(!m_toplevels->isFrontmost(QStringLiteral("org.example.Beta")));
        QVERIFY(m_toplevels->hasWindow(QStringLiteral("org.example.alpha")));
        QVERIFY(!m_toplevels->hasWindow(QStringLiteral("org.example.absent")));

        m_beta = showWindow(QStringLiteral("org.example.Beta"));
        QTRY_VERIFY(m_toplevels->isFrontmost(QStringLiteral("org.example.Beta")));
        QVERIFY(!m_toplevels->isFrontmost(QStringLiteral("org.example.Alpha")));
    }

    void activatesAWindowOfTheApplication()
    {
        QVERIFY(m_beta);
        QTRY_VERIFY(m_toplevels->isFrontmost(QStringLiteral("org.example.Beta")));
        QVERIFY(m_toplevels->activate(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_toplevels->isFrontmost(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_alpha->isActive());
        QVERIFY(!m_toplevels->activate(QStringLiteral("org.example.absent")));
        QVERIFY(m_toplevels->activate(QStringLiteral("org.example.Beta")));
        QTRY_VERIFY(m_toplevels->isFrontmost(QStringLiteral("org.example.Beta")));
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
        QVERIFY(m_toplevels->activate(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_toplevels->isFrontmost(QStringLiteral("org.example.Alpha")));
        QVERIFY(!m_toplevels->isFullScreen());
        QSignalSpy changes(m_toplevels.get(), &DesktopWindows::fullScreenChanged);

        m_alpha->showFullScreen();
        const auto alphaFull = [&] {
            const auto list = m_toplevels->toplevels();
            return std::any_of(list.begin(), list.end(), [](const auto &t) {
                return t.appId == QStringLiteral("org.example.Alpha") && t.fullScreen;
            });
        };
        QTRY_VERIFY(alphaFull());
        QCOMPARE(m_toplevels->isFullScreen(), hides);
        QCOMPARE(changes.size(), hides ? 1 : 0);

        // Left by the compositor, as a user's key binding would (Qt's own way
        // back now and then goes unanswered when it follows the first closely).
        m_sway.message({QStringLiteral("[app_id=org.example.Alpha]"), QStringLiteral("fullscreen"),
                        QStringLiteral("disable")});
        QTRY_VERIFY(!alphaFull());
        QVERIFY(!m_toplevels->isFullScreen());
        QCOMPARE(changes.size(), hides ? 2 : 0);
    }

    void aClosedWindowIsForgotten()
    {
        m_beta.reset();
        QTRY_VERIFY(!m_toplevels->hasWindow(QStringLiteral("org.example.Beta")));
        QVERIFY(!m_toplevels->activate(QStringLiteral("org.example.Beta")));
    }
};

int main(int argc, char **argv)
{
    return WaylandFixture::runAsClient<WlrToplevelsTest, WaylandFixture::Sway>(argc, argv);
}

#include "WlrToplevelsTest.moc"
