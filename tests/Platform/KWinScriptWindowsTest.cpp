// The KWin window list against a real KWin 5.27 nested on Xvfb: our script
// runs inside KWin and reports over a private session bus; the test's own
// Wayland windows are the other application's.
#include "Platform/Wayland/KWinScriptWindows.h"
#include "WaylandFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using WaylandFixture::showWindow;

class KWinScriptWindowsTest : public QObject {
    Q_OBJECT
public:
    explicit KWinScriptWindowsTest(const WaylandFixture::NestedKWin &kwin)
        : m_kwin(kwin), m_bus(QDBusConnection::connectToBus(kwin.busAddress(), QStringLiteral("kwin-test")))
    {
    }

private:
    const WaylandFixture::NestedKWin &m_kwin;
    QDBusConnection m_bus;
    std::unique_ptr<KWinScriptWindows> m_windows;
    std::unique_ptr<QRasterWindow> m_alpha;
    std::unique_ptr<QRasterWindow> m_beta;

    bool loaded(const QString &name) const
    {
        return m_kwin.scripting(QStringLiteral("isScriptLoaded"), {name}).endsWith("true");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_bus.isConnected());
        m_alpha = showWindow(QStringLiteral("org.example.Alpha"));
        m_windows = KWinScriptWindows::create(m_bus);
        QVERIFY(m_windows);
        QVERIFY(loaded(KWinScriptWindows::trackerName));
        // Windows that were there before the script are reported too.
        QTRY_VERIFY(m_windows->hasWindow(QStringLiteral("org.example.Alpha")));
    }
    void cleanupTestCase()
    {
        m_windows.reset();
        // The tracker leaves with us.
        QTRY_VERIFY(!loaded(QString(KWinScriptWindows::trackerName)));
        m_alpha.reset();
        m_beta.reset();
    }

    void aBusWithoutKWinGivesNone()
    {
        // The test's own connection to a bus where KWin was never started.
        Xvfb plain(Xvfb::Options {320, 200, {}, {}, true});
        QVERIFY(plain.ready());
        const QDBusConnection bus = QDBusConnection::connectToBus(
            plain.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("no-kwin"));
        QVERIFY(!KWinScriptWindows::create(bus));
        QDBusConnection::disconnectFromBus(QStringLiteral("no-kwin"));
    }

    void followsTheActiveWindowAndItsApplication()
    {
        QTRY_VERIFY(m_windows->isFrontmost(QStringLiteral("org.example.Alpha")));
        // The desktop file name, in another case, or the class's last part.
        QVERIFY(m_windows->isFrontmost(QStringLiteral("ORG.EXAMPLE.ALPHA")));
        QVERIFY(!m_windows->hasWindow(QStringLiteral("org.example.absent")));

        m_beta = showWindow(QStringLiteral("org.example.Beta"));
        QTRY_VERIFY(m_windows->isFrontmost(QStringLiteral("org.example.Beta")));
        QVERIFY(!m_windows->isFrontmost(QStringLiteral("org.example.Alpha")));
        QVERIFY(m_windows->hasWindow(QStringLiteral("org.example.Beta")));
    }

    void activatesAWindowWithAOneShotScript()
    {
        QVERIFY(m_beta);
        QTRY_VERIFY(m_windows->isFrontmost(QStringLiteral("org.example.Beta")));
        QSignalSpy finished(m_windows.get(), &KWinScriptWindows::activationFinished);
        QVERIFY(m_windows->activate(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_windows->isFrontmost(QStringLiteral("org.example.Alpha")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        // Once it ran, the script is gone from KWin.
        QTRY_VERIFY(!loaded(KWinScriptWindows::activationName(0)));
        QVERIFY(!m_windows->activate(QStringLiteral("org.example.absent")));
    }

    void fullScreenOfTheActiveWindow()
    {
        m_windows->watchScreen(QRect(0, 0, 1024, 768));
        QVERIFY(m_windows->activate(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_windows->isFrontmost(QStringLiteral("org.example.Alpha")));
        QVERIFY(!m_windows->isFullScreen());
        QSignalSpy changes(m_windows.get(), &DesktopWindows::fullScreenChanged);
        m_alpha->showFullScreen();
        QTRY_VERIFY(m_windows->isFullScreen());
        // Another window in front: the full-screen one no longer counts.
        QVERIFY(m_windows->activate(QStringLiteral("org.example.Beta")));
        QTRY_VERIFY(!m_windows->isFullScreen());
        QVERIFY(m_windows->activate(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_windows->isFullScreen());
        m_alpha->showNormal();
        QTRY_VERIFY(!m_windows->isFullScreen());
        QCOMPARE(changes.size(), 4);
    }

    void reportsFromAnyoneButKWinAreRefused()
    {
        QVERIFY(!m_windows->isFullScreen());
        // Another client of the session bus claims a full-screen window.
        const QDBusConnection other = QDBusConnection::connectToBus(m_kwin.busAddress(), QStringLiteral("intruder"));
        QDBusMessage claim = QDBusMessage::createMethodCall(
            m_bus.baseService(), QStringLiteral("/dev/tarnwick/KWinWindows"), QStringLiteral("dev.tarnwick.KWinWindows"),
            QStringLiteral("activeChanged"));
        claim.setArguments({QStringLiteral("{x}"), QStringLiteral("org.example.Fake"), QString(), true, 0, 0, 1024, 768});
        // Answered once our object has handled it.
        const QDBusPendingCall pending = other.asyncCall(claim, 2000);
        QTRY_VERIFY(pending.isFinished());
        QVERIFY(!pending.isError());
        QVERIFY(!m_windows->isFullScreen());
        QVERIFY(!m_windows->isFrontmost(QStringLiteral("org.example.Fake")));
        QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
    }

    void aCopyLeftByAnEarlierRunIsReplaced()
    {
        // A tracker loaded by a run that ended without unloading it.
        QTemporaryDir dir;
        const QString stale = dir.filePath(QStringLiteral("stale.js"));
        QFile file(stale);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("// left behind\n");
        file.close();
        m_windows.reset();
        QTRY_VERIFY(!loaded(QString(KWinScriptWindows::trackerName)));
        const QByteArray id = m_kwin.scripting(QStringLiteral("loadScript"), {stale, QString(KWinScriptWindows::trackerName)});
        QVERIFY2(id.startsWith("int32 ") && !id.endsWith("-1"), id.constData());
        QVERIFY(loaded(KWinScriptWindows::trackerName));

        m_windows = KWinScriptWindows::create(m_bus);
        QVERIFY(m_windows);
        QTRY_VERIFY(m_windows->hasWindow(QStringLiteral("org.example.Alpha")));
        QVERIFY(m_windows->hasWindow(QStringLiteral("org.example.Beta")));
    }
};

int main(int argc, char **argv)
{
    return WaylandFixture::runAsClient<KWinScriptWindowsTest, WaylandFixture::NestedKWin>(argc, argv);
}

#include "KWinScriptWindowsTest.moc"
