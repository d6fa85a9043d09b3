/*
 * Checks which port is taken from the preferences and how a running AppDelegate follows a change
 * of it. The launch tests store a port first, then count serverStateChanged signals with a spy, so
 * a superfluous or absent restart shows as a wrong count, and ask the server itself over raw HTTP.
 * One TestEnv serves the whole class, so the stored port has to be cleared between tests.
 */
#include "App/AppDelegate.h"

#include "Model/Api.h"
#include "Support/Prefs.h"
#include "common/RawHttp.h"
#include "common/TestEnv.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest/QTest>

class AppDelegateTest : public QObject {
    Q_OBJECT
    TestEnv m_env;

private Q_SLOTS:
    // QtTest calls this before each data row too. The "not set" row stores nothing and would
    // otherwise see a port left by an earlier test.
    void init() { Prefs::remove(Prefs::Keys::serverPort); }

    void effectivePort_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("port");
        // Values outside 1024 to 65535 and text that is no number fall back to 7777: 80 and 70000
        // do, while both limits are accepted as they are.
        QTest::newRow("not set") << QVariant() << 7777;
        QTest::newRow("privileged port") << QVariant(80) << 7777;
        QTest::newRow("zero") << QVariant(0) << 7777;
        QTest::newRow("beyond TCP") << QVariant(70000) << 7777;
        QTest::newRow("lowest allowed") << QVariant(1024) << 1024;
        QTest::newRow("highest allowed") << QVariant(65535) << 65535;
        QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << 7777;
    }
    void effectivePort()
    {
        QFETCH(QVariant, stored);
        // An invalid QVariant marks the row without a preference, so the key stays absent instead
        // of being written with an empty value.
        if (stored.isValid())
            Prefs::setValue(Prefs::Keys::serverPort, stored);
        QTEST(Api::effectivePort(), "port");
    }

    void launchServesAndGreets()
    {
        const quint16 port = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, port);
        AppDelegate delegate;
        QSignalSpy states(&delegate, &AppDelegate::serverStateChanged);
        delegate.launch();
        // The result arrives through the event loop after launch returns, so the port and the
        // events are checked only once the signal is in.
        QTRY_COMPARE(states.size(), 1);
        QCOMPARE(states[0][0].value<std::optional<QString>>(), std::nullopt);
        QCOMPARE(delegate.runningPort(), port);

        const QList<BrellEvent> &events = delegate.state().events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].id, QStringLiteral("tarnwick-hello"));
        QCOMPARE(events[0].title, QStringLiteral("Tarnwick is on"));
        QCOMPARE(events[0].subtitle, QStringLiteral("Hover the notch \u00b7 Ctrl+Alt+Space"));
        QCOMPARE(events[0].status, EventStatus::success);
        QCOMPARE(events[0].source, QStringLiteral("custom"));

        const QByteArray reply = roundTrip(port, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(reply.startsWith("HTTP/1.1 200 OK\r\n") && reply.contains("tarnwick-hello"), reply.constData());
    }

    void restartRetriesAndFollowsThePort()
    {
        QTcpServer squatter;
        // Port 0 lets the system pick a free port. The squatter then holds it on the loopback
        // address, so the delegate's own attempt to listen fails.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        const quint16 taken = squatter.serverPort();
        Prefs::setValue(Prefs::Keys::serverPort, taken);
        AppDelegate delegate;
        QSignalSpy states(&delegate, &AppDelegate::serverStateChanged);
        delegate.launch();
        QTRY_COMPARE(states.size(), 1);
        const QString message = QStringLiteral("Port %1: Address already in use").arg(taken);
        QCOMPARE(delegate.state().serverError(), message);

        // Same port, but the server failed: the restart tries again.
        squatter.close();
        delegate.restartServices();
        QTRY_COMPARE(states.size(), 2);
        QCOMPARE(delegate.state().serverError(), std::nullopt);

        // Same port and healthy: nothing restarts.
        delegate.restartServices();
        // A signal that should not come cannot be waited for, so the event loop runs for 100 ms to
        // let a late one show up in the count.
        QTest::qWait(100);
        QCOMPARE(states.size(), 2);

        const quint16 moved = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, moved);
        delegate.restartServices();
        QTRY_COMPARE(states.size(), 3);
        QCOMPARE(delegate.runningPort(), moved);
        QVERIFY(roundTrip(moved, "GET /health HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
        // The server has to leave its old port as well as open the new one; roundTrip reports a
        // refused connection with this text.
        QCOMPARE(roundTrip(taken, "GET /health HTTP/1.1\r\n\r\n"), QByteArray("<no connection>"));
    }
};

QTEST_GUILESS_MAIN(AppDelegateTest)
#include "AppDelegateTest.moc"
