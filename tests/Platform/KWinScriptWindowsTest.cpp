// The KWin window list against a real KWin 5.27 nested on Xvfb: our script
// runs inside KWin and reports over a private session bus; the Wayland-native
// test windows are the other application's.
#include "Platform/Wayland/KWinScriptWindows.h"
#include "common/Compositor.h"
#include "common/TestEnv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class KWinScriptWindowsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<Compositor> m_kwin;
    QDBusConnection m_bus { QString() };
    std::unique_ptr<KWinScriptWindows> m_windows;
    std::unique_ptr<WaylandTestWindow> m_alpha;
    std::unique_ptr<WaylandTestWindow> m_beta;

    std::unique_ptr<WaylandTestWindow> showWindow(const QString &appId)
    {
        auto window = std::make_unique<WaylandTestWindow>(*m_kwin, QStringList { u"--app-id"_s, appId });
        return window->waitReady() ? std::move(window) : nullptr;
    }
    // Calls a method of KWin's scripting object; its first reply argument.
    QByteArray scripting(const QString &method, const QStringList &arguments = {}) const
    {
        QStringList args { u"--session"_s, u"--print-reply=literal"_s, u"--dest=org.kde.KWin"_s, u"/Scripting"_s,
            u"org.kde.kwin.Scripting."_s + method };
        for (const QString &argument : arguments)
            args.append(u"string:"_s + argument);
        return m_kwin->run(u"dbus-send"_s, args).trimmed();
    }
    bool loaded(const QString &name) const { return scripting(u"isScriptLoaded"_s, { name }).endsWith("true"); }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = Compositor::missing(Compositor::Kind::KWin); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_kwin = std::make_unique<Compositor>(Compositor::Kind::KWin);
        QVERIFY2(m_kwin->ready(), qPrintable(m_kwin->error()));
        // KWin's scripting answers a moment after its clients may start.
        QTRY_VERIFY_WITH_TIMEOUT(scripting(u"isScriptLoaded"_s, { u"none"_s }).endsWith("false"), 15000);
        m_bus = QDBusConnection::connectToBus(m_kwin->sessionBus(), u"kwin-test"_s);
        QVERIFY(m_bus.isConnected());
        m_alpha = showWindow(u"org.example.Alpha"_s);
        QVERIFY(m_alpha);
        m_windows = KWinScriptWindows::create(m_bus);
        QVERIFY(m_windows);
        QVERIFY(loaded(KWinScriptWindows::trackerName));
        // Windows that were there before the script are reported too.
        QTRY_VERIFY(m_windows->hasWindow(u"org.example.Alpha"_s));
    }
    void cleanupTestCase()
    {
        if (m_windows) {
            m_windows.reset();
            // The tracker leaves with us.
            QTRY_VERIFY(!loaded(QString(KWinScriptWindows::trackerName)));
        }
        m_alpha.reset();
        m_beta.reset();
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(u"kwin-test"_s);
        m_kwin.reset();
    }

    void aBusWithoutKWinGivesNone()
    {
        // The test's own connection to a bus where KWin was never started.
        Xvfb plain(Xvfb::Options { 320, 200, {}, {}, true });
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
        QVERIFY(m_beta);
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
        QTRY_VERIFY(m_alpha->isActive());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        // Once it ran, the script is gone from KWin.
        QTRY_VERIFY(!loaded(KWinScriptWindows::activationName(0)));
        QVERIFY(!m_windows->activate(QStringLiteral("org.example.absent")));
    }

    void fullScreenOfTheActiveWindow()
    {
        m_windows->watchScreen(QRect(QPoint(0, 0), m_kwin->size()));
        QVERIFY(m_windows->activate(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_windows->isFrontmost(QStringLiteral("org.example.Alpha")));
        QVERIFY(!m_windows->isFullScreen());
        QSignalSpy changes(m_windows.get(), &DesktopWindows::fullScreenChanged);
        m_alpha->send("fullscreen");
        QTRY_VERIFY(m_windows->isFullScreen());
        // Another window in front: the full-screen one no longer counts.
        QVERIFY(m_windows->activate(QStringLiteral("org.example.Beta")));
        QTRY_VERIFY(!m_windows->isFullScreen());
        QVERIFY(m_windows->activate(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_windows->isFullScreen());
        m_alpha->send("normal");
        QTRY_VERIFY(!m_windows->isFullScreen());
        QCOMPARE(changes.size(), 4);
    }

    void reportsFromAnyoneButKWinAreRefused()
    {
        QVERIFY(!m_windows->isFullScreen());
        // Another client of the session bus claims a full-screen window.
        const QDBusConnection other = QDBusConnection::connectToBus(m_kwin->sessionBus(), QStringLiteral("intruder"));
        QDBusMessage claim
            = QDBusMessage::createMethodCall(m_bus.baseService(), QStringLiteral("/dev/tarnwick/KWinWindows"),
                QStringLiteral("dev.tarnwick.KWinWindows"), QStringLiteral("activeChanged"));
        claim.setArguments(
            { QStringLiteral("{x}"), QStringLiteral("org.example.Fake"), QString(), true, 0, 0, 1024, 768 });
        // Answered once our object has handled it.
        const QDBusPendingCall pending = other.asyncCall(claim, 2000);
        QTRY_VERIFY(pending.isFinished());
        QVERIFY(!pending.isError());
        QVERIFY(!m_windows->isFullScreen());
        QVERIFY(!m_windows->isFrontmost(QStringLiteral("org.example.Fake")));
        QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
    }

    // The script follows KWin's cursor over any window against the watched
    // areas and says when it enters and leaves them; new areas are judged at
    // once, and only KWin's word counts.
    void reportsThePointerInWatchedAreas()
    {
        QVERIFY(m_windows->reportsPointer());
        QSignalSpy inside(m_windows.get(), &DesktopWindows::pointerInsideChanged);
        QVERIFY(m_kwin->movePointer({ 100, 100 }));
        m_windows->watchPointer({ QRect(500, 0, 280, 30) });
        QTest::qWait(500);
        QVERIFY(inside.isEmpty());
        // Over the Wayland-native windows: XWayland never sees these moves.
        QVERIFY(m_kwin->movePointer({ 640, 10 }));
        QTRY_COMPARE(inside.size(), 1);
        QCOMPARE(inside.last().first().toBool(), true);
        QVERIFY(m_kwin->movePointer({ 640, 300 }));
        QTRY_COMPARE(inside.size(), 2);
        QCOMPARE(inside.last().first().toBool(), false);
        // The areas move under a pointer that stays.
        m_windows->watchPointer({ QRect(0, 0, 10, 10), QRect(600, 250, 100, 100) });
        QTRY_COMPARE(inside.size(), 3);
        QCOMPARE(inside.last().first().toBool(), true);
        m_windows->watchPointer({});
        QTRY_COMPARE(inside.size(), 4);
        QCOMPARE(inside.last().first().toBool(), false);

        // Another client of the bus says the pointer came in, for any generation.
        const QDBusConnection other = QDBusConnection::connectToBus(m_kwin->sessionBus(), QStringLiteral("intruder"));
        for (int generation = 0; generation < 8; ++generation) {
            QDBusMessage claim
                = QDBusMessage::createMethodCall(m_bus.baseService(), QStringLiteral("/dev/tarnwick/KWinWindows"),
                    QStringLiteral("dev.tarnwick.KWinWindows"), QStringLiteral("pointerInside"));
            claim.setArguments({ generation, true });
            const QDBusPendingCall pending = other.asyncCall(claim, 2000);
            QTRY_VERIFY(pending.isFinished());
        }
        QCOMPARE(inside.size(), 4);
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
        const QByteArray id
            = scripting(QStringLiteral("loadScript"), { stale, QString(KWinScriptWindows::trackerName) });
        QVERIFY2(id.startsWith("int32 ") && !id.endsWith("-1"), id.constData());
        QVERIFY(loaded(KWinScriptWindows::trackerName));

        m_windows = KWinScriptWindows::create(m_bus);
        QVERIFY(m_windows);
        // Each window is its own report.
        QTRY_VERIFY(m_windows->hasWindow(QStringLiteral("org.example.Alpha")));
        QTRY_VERIFY(m_windows->hasWindow(QStringLiteral("org.example.Beta")));
    }
};

QTEST_GUILESS_MAIN(KWinScriptWindowsTest)

#include "KWinScriptWindowsTest.moc"
