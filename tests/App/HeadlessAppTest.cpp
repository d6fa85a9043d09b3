// The real tarnwick binary, started as a user would without a display, driven with curl.

#include "Support/Prefs.h"
#include "common/TestEnv.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest/QTest>

#include <csignal>

namespace {

// TARNWICK_BIN names the folder that holds the binary. If it is unset the path becomes
// "/tarnwick", and unless something exists there startHeadless() returns an empty line, so the
// first comparison fails.
QString binary()
{
    return qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral("/tarnwick");
}

QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables have to go: either one left over from the developer's desktop would still
    // name a display. The rest of the environment passes to the child unchanged.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// curl's output: the body, then the status code on a line of its own.
QString curl(const QStringList &arguments)
{
    QProcess process;
    // -sS drops the progress meter but keeps error messages, and -w adds the status without a
    // final newline, so a good reply ends exactly in "\n200".
    process.start(QStringLiteral("curl"),
        QStringList { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("5"), QStringLiteral("-w"),
            QStringLiteral("\n%{http_code}") }
            + arguments);
    // Longer than curl's own limit of 5 s, so curl normally ends by itself. The marker also comes
    // back when curl could not be started.
    if (!process.waitForFinished(10000))
        return QStringLiteral("<curl hung>");
    // Errors go after the body, so a failed request breaks the exact comparisons and its reason
    // shows in the test output.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Starts the application headless and returns its first line on standard error.
QString startHeadless(QProcess &app)
{
    app.setProcessEnvironment(headlessEnvironment());
    // canReadLine(), waitForReadyRead() and readLine() all work on the current read channel, which
    // is standard output by default.
    app.setReadChannel(QProcess::StandardError);
    app.start(binary(), {});
    // A chunk may end in mid-line, so this waits on until a newline is there. It gives up when the
    // process ends or 10 s pass without new output; readLine() then returns what there is, perhaps
    // nothing.
    while (!app.canReadLine() && app.waitForReadyRead(10000)) { }
    return QString::fromUtf8(app.readLine());
}

} // namespace

class HeadlessAppTest : public QObject {
    Q_OBJECT
    TestEnv m_env;

private Q_SLOTS:
    void servesUntilSignalled_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void servesUntilSignalled()
    {
        QFETCH(int, signal);
        const quint16 port = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, port);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

        QProcess app;
        // Also the synchronisation point: once this line is read the API is announced as
        // listening, so the requests below need no retry.
        QCOMPARE(startHeadless(app),
            QStringLiteral("tarnwick: running headless (no display); local API on http://127.0.0.1:%1\n").arg(port));

        QCOMPARE(curl({ QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                     QStringLiteral("{\"id\":\"e2e\",\"title\":\"Migration finished\",\"status\":\"success\"}"),
                     base + QStringLiteral("/event") }),
            QStringLiteral("{\"id\":\"e2e\",\"ok\":true}\n200"));
        const QString events = curl({ base + QStringLiteral("/events") });
        QVERIFY2(events.endsWith(QStringLiteral("\n200")), qPrintable(events));
        // indexOf() gives -1 for a missing text, which would pass as "before"; the check for a
        // position above 0 rules that out for "e2e".
        QVERIFY2(events.indexOf(QStringLiteral("\"e2e\"")) < events.indexOf(QStringLiteral("tarnwick-hello")),
            qPrintable(events));
        QVERIFY(events.indexOf(QStringLiteral("\"e2e\"")) > 0);
        // Nobody can answer a permission request here: the agent gets {} at
        // once (and asks itself), while the request shows as waiting.
        QCOMPARE(curl({ QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                     QStringLiteral("{\"session_id\":\"h1\",\"hook_event_name\":\"PermissionRequest\","
                                    "\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"make\"}}"),
                     base + QStringLiteral("/hooks/claude") }),
            QStringLiteral("{}\n200"));
        QVERIFY(curl({ base + QStringLiteral("/events") }).contains(QStringLiteral("\"status\":\"waiting\"")));
        // A page that names its own host (DNS rebinding) is refused.
        QCOMPARE(
            curl({ QStringLiteral("-H"), QStringLiteral("Host: attacker.example"), base + QStringLiteral("/events") }),
            QStringLiteral("{\"error\":\"browser requests are not allowed\"}\n403"));

        ::kill(static_cast<pid_t>(app.processId()), signal);
        QVERIFY(app.waitForFinished(5000));
        // A process killed by the signal's default action would report CrashExit, so this shows
        // that the application caught it and shut down itself.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    void takenPortExitsWithTheMessage()
    {
        QTcpServer squatter;
        // Port 0 lets the system choose a free one, so serverPort() is known only after this call.
        // The socket stays open until the test returns, which keeps the port taken while the
        // application tries it.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        Prefs::setValue(Prefs::Keys::serverPort, squatter.serverPort());
        QProcess app;
        QCOMPARE(startHeadless(app),
            QStringLiteral("tarnwick: Port %1: Address already in use\n").arg(squatter.serverPort()));
        QVERIFY(app.waitForFinished(10000));
        QCOMPARE(app.exitCode(), 1);
    }
};

// Makes a QCoreApplication, so the test itself runs without a display too.
QTEST_GUILESS_MAIN(HeadlessAppTest)
#include "HeadlessAppTest.moc"
