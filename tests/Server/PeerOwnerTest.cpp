// Only the application's own user and root may use the local API: the real
// server answered by curl run as root and as another user, and the two ways of
// telling a connection's owner (sock_diag, /proc/net/tcp) on live sockets.

#include "Server/PeerOwner.h"
#include "common/LocalServer.h"
#include "common/RawHttp.h"

#include <QFile>
#include <QProcess>
#include <QtTest/QTest>

#include <sys/stat.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr uid_t nobody = 65534;

// Runs the command, as the user nobody when asked; its output and exit code.
QString run(bool asNobody, const QStringList &command)
{
    QStringList arguments = command;
    QString program = arguments.takeFirst();
    if (asNobody) {
        arguments = QStringList { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, program } + arguments;
        program = u"setpriv"_s;
    }
    QProcess process;
    process.start(program, arguments);
    // The server answers on this thread's loop.
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 10000))
        return u"<hung>"_s;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString curl(bool asNobody, quint16 port, const QString &path)
{
    return run(asNobody,
        { u"curl"_s, u"-sS"_s, u"--max-time"_s, u"5"_s, u"-w"_s, u"\n%{http_code}"_s,
            u"http://127.0.0.1:%1%2"_s.arg(port).arg(path) });
}

} // namespace

class PeerOwnerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverAnswersOnlyItsOwnUser_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // a prefix of body + status
        QTest::newRow("own user (root here) reads the events") << false << u"/events"_s << u"{\"events\":"_s;
        QTest::newRow("another user is refused before any route")
            << true << u"/events"_s << u"{\"error\":\"requests from other users are not allowed\"}\n403"_s;
        QTest::newRow("another user is refused on unknown routes too")
            << true << u"/nowhere"_s << u"{\"error\":\"requests from other users are not allowed\"}\n403"_s;
    }
    void serverAnswersOnlyItsOwnUser()
    {
        QFETCH(bool, asNobody);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(::geteuid(), uid_t(0)); // the test speaks for root and nobody
        LocalServer local;
        QVERIFY(local.start());
        const QString answer = curl(asNobody, local.port, path);
        QVERIFY2(answer.startsWith(expected), qPrintable(answer));
        if (!asNobody)
            QVERIFY2(answer.endsWith(u"\n200"_s), qPrintable(answer));
        // A refused request never reached the store.
        QCOMPARE(local.state.events().size(), 0);
    }

    // Both lookups find the owner of a live connection: this process's own, and
    // one made by a child running as nobody.
    void lookupsAgree_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("own connection") << false;
        QTest::newRow("another user's connection") << true;
    }
    void lookupsAgree()
    {
        QFETCH(bool, asNobody);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0);
        QVERIFY(::listen(listener, 4) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&local), &length) == 0);
        const quint16 port = ntohs(local.sin_port);

        QProcess child;
        RawClient own;
        if (asNobody) {
            // curl sends its request and waits for an answer that never comes.
            child.start(u"setpriv"_s,
                { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"curl"_s, u"-s"_s, u"--max-time"_s,
                    u"20"_s, u"http://127.0.0.1:%1/"_s.arg(port) });
            QVERIFY(child.waitForStarted());
        } else {
            QVERIFY(own.connectTo(port));
        }
        pollfd waiting { listener, POLLIN, 0 };
        QVERIFY(::poll(&waiting, 1, 10000) == 1);
        sockaddr_in peer {};
        length = sizeof peer;
        const int accepted = ::accept(listener, reinterpret_cast<sockaddr *>(&peer), &length);
        QVERIFY(accepted >= 0);

        const uid_t expected = asNobody ? nobody : ::geteuid();
        const int netlink = PeerOwner::openNetlink();
        const PeerOwner::Answer kernel = PeerOwner::fromKernel(netlink, peer, local);
        QCOMPARE(int(kernel.kind), int(PeerOwner::Answer::Kind::owner));
        QCOMPARE(kernel.uid, expected);
        QFile table(u"/proc/net/tcp"_s);
        QVERIFY(table.open(QIODevice::ReadOnly));
        const PeerOwner::Answer fromTable = PeerOwner::fromTable(table.readAll(), peer, local);
        QCOMPARE(int(fromTable.kind), int(PeerOwner::Answer::Kind::owner));
        QCOMPARE(fromTable.uid, expected);
        // Both name the peer's socket, by which /proc finds the process behind it.
        QVERIFY(kernel.inode != 0);
        QCOMPARE(fromTable.inode, kernel.inode);
        if (!asNobody) {
            struct stat socketFile { };
            QVERIFY(::fstat(own.fd(), &socketFile) == 0);
            QCOMPARE(kernel.inode, quint64(socketFile.st_ino));
        }

        // A peer gone without a trace (reset) is found no more; a closed one
        // keeps its owner while the kernel finishes it.
        if (!asNobody) {
            const linger reset { 1, 0 };
            ::setsockopt(own.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            own.close();
            QTRY_COMPARE(int(PeerOwner::fromKernel(netlink, peer, local, 2).kind), int(PeerOwner::Answer::Kind::gone));
        } else {
            child.kill();
            child.waitForFinished();
        }
        ::close(netlink);
        ::close(accepted);
        ::close(listener);
    }

    void unreadableTableLines_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("uid");
        const QByteArray head
            = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        QTest::newRow("found") << head
                + "   0: 0100007F:D431 0100007F:1E61 01 00000000:00000000 00:00000000 00000000  1000        0 1\n"
                               << int(PeerOwner::Answer::Kind::owner) << 1000;
        QTest::newRow("time-wait has no owner any more")
            << head + "   0: 0100007F:D431 0100007F:1E61 06 00000000:00000000 00:00000000 00000000     0        0 0\n"
            << int(PeerOwner::Answer::Kind::gone) << 0;
        QTest::newRow("the other direction is our own socket")
            << head + "   0: 0100007F:1E61 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 2\n"
            << int(PeerOwner::Answer::Kind::gone) << 0;
        QTest::newRow("a cut line tells nothing") << head + "   0: 0100007F:D431 0100007F:1E61 01\n"
                                                  << int(PeerOwner::Answer::Kind::gone) << 0;
    }
    void unreadableTableLines()
    {
        QFETCH(QByteArray, table);
        QFETCH(int, kind);
        QFETCH(int, uid);
        sockaddr_in peer {};
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer.sin_port = htons(0xD431);
        sockaddr_in local = peer;
        local.sin_port = htons(7777);
        const PeerOwner::Answer answer = PeerOwner::fromTable(table, peer, local);
        QCOMPARE(int(answer.kind), kind);
        QCOMPARE(int(answer.uid), uid);
    }
};

QTEST_GUILESS_MAIN(PeerOwnerTest)
#include "PeerOwnerTest.moc"
