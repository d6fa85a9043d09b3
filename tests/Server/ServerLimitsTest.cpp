// The local API under descriptor pressure: the real application started with a
// desktop session's soft limit of 1,024 descriptors stays reachable while
// connections stall half-way through their requests, and thousands of
// permission requests can be held at once and are all released when their
// clients go away.

#include "Support/DescriptorLimit.h"
#include "Support/Prefs.h"
#include "Support/ProcessRunner.h"
#include "common/LocalServer.h"
#include "common/RawHttp.h"
#include "common/StoreLookup.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QTest>

#include <csignal>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int stalledCount = 1100;
// Half a request head: it never ends.
const QByteArray halfHead = "POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";

rlim_t hardLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_max;
}

// This process needs a descriptor for each of its own connections (and, in
// process, the server's end of each).
void raiseOwnLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

QString curlPost(quint16 port, const QString &body)
{
    QProcess process;
    process.start(u"curl"_s,
        { u"-sS"_s, u"--max-time"_s, u"5"_s, u"-w"_s, u"\n%{http_code}"_s, u"-H"_s, u"Content-Type: application/json"_s,
            u"-d"_s, body, u"http://127.0.0.1:%1/event"_s.arg(port) });
    if (!process.waitForFinished(10000))
        return u"<curl hung>"_s;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QByteArray permissionRequest(const QString &session)
{
    const QJsonObject body { { u"session_id"_s, session }, { u"cwd"_s, u"/home/dev/web"_s },
        { u"hook_event_name"_s, u"PermissionRequest"_s }, { u"tool_name"_s, u"Bash"_s },
        { u"tool_input"_s, QJsonObject { { u"command"_s, u"npm test"_s } } } };
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return "POST /hooks/claude HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// Whether the server has closed the connection (a read sees its end).
bool closedByServer(int fd)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, 0) != 1)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

} // namespace

class ServerLimitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(hardLimit() >= 2 * 2000 + 200, "the hard descriptor limit is too low for this test");
        raiseOwnLimit();
    }

    // git and gh get the limit the application was started with.
    void childrenGetTheOriginalLimit()
    {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const rlimit mine = limit;
        limit.rlim_cur = 1024;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        DescriptorLimit::raise();
        ::getrlimit(RLIMIT_NOFILE, &limit);
        QCOMPARE(limit.rlim_cur, limit.rlim_max);
        const SystemProcessRunner runner;
        QCOMPARE(runner.outputText(u"/bin/sh"_s, { u"-c"_s, u"ulimit -Sn"_s }).value_or(u"none"_s), u"1024"_s);
        ::setrlimit(RLIMIT_NOFILE, &mine);
    }

    void stalledConnections_data()
    {
        QTest::addColumn<QString>("hard"); // the hard limit the application starts under
        QTest::addColumn<bool>("timedOut"); // whether the stalled connections live to their timeout
        QTest::newRow("the soft limit is raised at start-up") << QString::number(hardLimit()) << true;
        QTest::newRow("nothing to raise: the oldest stalled connections make room") << u"1024"_s << false;
    }
    void stalledConnections()
    {
        QFETCH(QString, hard);
        QFETCH(bool, timedOut);
        TestEnv env;
        const quint16 port = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, port);

        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        app.setProcessEnvironment(environment);
        app.setReadChannel(QProcess::StandardError);
        app.start(u"prlimit"_s, { u"--nofile=1024:"_s + hard, qEnvironmentVariable("TARNWICK_BIN") + u"/tarnwick"_s });
        while (!app.canReadLine() && app.waitForReadyRead(10000)) { }
        const QString first = QString::fromUtf8(app.readLine());
        QVERIFY2(first.contains(u"local API on"_s), qPrintable(first));

        std::vector<std::unique_ptr<RawClient>> stalled;
        for (int i = 0; i < stalledCount; ++i) {
            auto client = std::make_unique<RawClient>();
            QVERIFY(client->connectTo(port));
            QVERIFY(client->send(halfHead));
            stalled.push_back(std::move(client));
        }
        QElapsedTimer sinceStalled;
        sinceStalled.start();

        const QString answer = curlPost(port, u"{\"id\":\"through\",\"title\":\"still reachable\"}"_s);
        QCOMPARE(answer, u"{\"id\":\"through\",\"ok\":true}\n200"_s);

        if (timedOut) {
            // None is closed early; all are closed once they have made no progress for the timeout.
            QTest::qWait(std::chrono::milliseconds(EventServer::stallTimeout).count() * 8 / 10);
            const auto early
                = std::count_if(stalled.begin(), stalled.end(), [](const auto &c) { return closedByServer(c->fd()); });
            QCOMPARE(early, 0);
            QTRY_VERIFY_WITH_TIMEOUT(
                std::all_of(stalled.begin(), stalled.end(), [](const auto &c) { return closedByServer(c->fd()); }),
                15000);
            QVERIFY(sinceStalled.elapsed() < 20000);
        }
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(5000));
        QCOMPARE(app.exitCode(), 0);
    }

    // Complete requests waiting for the user are never closed as stalled and
    // are released when their clients go away; beyond the number held at
    // once, thousands more are answered at once and go back to their agents.
    void thousandsOfHeldRequests()
    {
        constexpr int count = 2000;
        constexpr int held = int(BrellState::maxHeldApprovals);
        LocalServer local;
        QVERIFY(local.start());
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<RawClient>();
            QVERIFY(client->connectTo(local.port));
            QVERIFY(client->send(permissionRequest(u"s%1"_s.arg(i))));
            clients.push_back(std::move(client));
        }
        QTRY_COMPARE_WITH_TIMEOUT(local.state.approvals().size(), qsizetype(held), 30000);
        // The rest were answered {} and closed, their events waiting in the terminal.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::count_if(clients.begin(), clients.end(), [](const auto &c) { return closedByServer(c->fd()); })
                == count - held,
            30000);
        const QList<BrellEvent> &events = local.state.events();
        const auto handedBack = std::count_if(events.begin(), events.end(), [&](const BrellEvent &e) {
            return !local.state.approvals().contains(e.id) && e.status == EventStatus::waiting
                && e.subtitle.value_or(QString()).endsWith(u" · answer in the terminal"_s);
        });
        QCOMPARE(handedBack, BrellState::maxEvents);
        QTest::qWait(std::chrono::milliseconds(EventServer::stallTimeout).count() + 1000);
        QCOMPARE(local.state.approvals().size(), qsizetype(held));

        clients.clear();
        QTRY_VERIFY_WITH_TIMEOUT(local.state.approvals().isEmpty(), 30000);
        QCOMPARE(local.state.events().size(), BrellState::maxEvents);
    }
};

QTEST_GUILESS_MAIN(ServerLimitsTest)
#include "ServerLimitsTest.moc"
