// The local API on its Unix socket: only this user (and root) is served, the
// socket and its folder are closed to others, a file left by an earlier run
// is replaced and a running program's is not; and a refused peer, on either
// transport, gets its 403 before it has sent anything and never more.

#include "Server/LocalSocket.h"
#include "Model/Api.h"
#include "common/LocalServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest/QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr uid_t nobody = 65534;

struct Result {
    int exitCode = -1;
    QString out;
};

// Runs the command as root or as nobody, with the event loop turning (the
// server answers on this thread).
Result run(bool asNobody, QStringList command)
{
    QString program = command.takeFirst();
    if (asNobody) {
        command = QStringList { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, program } + command;
        program = u"setpriv"_s;
    }
    QProcess process;
    process.start(program, command);
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 15000))
        return { -1, u"<hung>"_s };
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()) };
}

Result curlOnSocket(bool asNobody, const QString &socket, const QString &path)
{
    return run(asNobody,
        { u"curl"_s, u"-sS"_s, u"--max-time"_s, u"5"_s, u"-w"_s, u"\n%{http_code}"_s, u"--unix-socket"_s, socket,
            u"http://localhost"_s + path });
}

// A client that connects, sends `send` bytes of an unfinished request head,
// then prints what it is answered within three seconds (or "<nothing>").
QString earlyAnswer(bool asNobody, const QString &address, int send)
{
    const QString script = uR"(
import socket, sys
address, send = sys.argv[1], int(sys.argv[2])
if address.startswith('/'):
    s = socket.socket(socket.AF_UNIX); s.connect(address)
else:
    s = socket.socket(); s.connect(('127.0.0.1', int(address)))
if send:
    s.sendall(b'POST /event HTTP/1.1\r\nX-Padding: ' + b'x' * send)
s.settimeout(3)
data = b''
try:
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except socket.timeout:
    pass
body = data.split(b'\r\n\r\n', 1)
print(body[0].split(b'\r\n')[0].decode() + ' ' + body[1].decode() if len(body) == 2 else '<nothing>')
)"_s;
    return run(asNobody, { u"python3"_s, u"-c"_s, script, address, QString::number(send) }).out.trimmed();
}

// Opens a path to other users, as a careless chmod (or a forwarded socket
// with another bind mask) would.
void openToOthers(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0777);
}

mode_t modeOf(const QString &path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// A socket bound at path, listening or not (a stale file once closed).
int bindAt(const QString &path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray file = QFile::encodeName(path);
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || (listening && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class LocalSocketTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(::geteuid(), uid_t(0)); } // the test speaks for root and nobody

    void servesOnlyThisUser()
    {
        LocalServer local;
        QVERIFY(local.start());
        const QString socket = Api::localSocketPath();
        QCOMPARE(socket, qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/tarnwick/brell.sock"_s);
        QString error;
        QVERIFY2(local.server.listenLocal(socket, &error), qPrintable(error));
        QCOMPARE(local.server.localPath(), socket);
        QCOMPARE(modeOf(socket), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(socket).path()), mode_t(0700));

        Result own = curlOnSocket(false, socket, u"/health"_s);
        QVERIFY2(own.out.startsWith(u"{\"app\":\"Tarnwick\""_s) && own.out.endsWith(u"\n200"_s), qPrintable(own.out));

        // Even where the file's mode lets another user in, the kernel names
        // the peer and the server refuses it.
        openToOthers(local.env.root());
        openToOthers(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        openToOthers(QFileInfo(socket).path());
        openToOthers(socket);
        const Result stranger = curlOnSocket(true, socket, u"/events"_s);
        QCOMPARE(stranger.out, u"{\"error\":\"requests from other users are not allowed\"}\n403"_s);
        QVERIFY(local.state.events().isEmpty());
    }

    void socketFile_data()
    {
        QTest::addColumn<QString>("before"); // what is at the path when the server starts
        QTest::addColumn<QString>("error"); // empty: it listens; {path} and {folder} stand for those
        QTest::newRow("nothing there") << u"none"_s << QString();
        QTest::newRow("a stale socket of an earlier run is replaced") << u"stale"_s << QString();
        QTest::newRow("a running program's socket is left to it")
            << u"listening"_s << u"another program already listens on {path}"_s;
        QTest::newRow("a file that is not a socket is left alone")
            << u"file"_s << u"{path} exists and is not a socket"_s;
        QTest::newRow("a folder of another user is refused")
            << u"foreign folder"_s << u"{folder} belongs to another user"_s;
        QTest::newRow("a symbolic link for the folder is refused")
            << u"linked folder"_s << u"{folder} is not a folder"_s;
        QTest::newRow("our folder open to others is closed first") << u"open folder"_s << QString();
    }
    void socketFile()
    {
        QFETCH(QString, before);
        QFETCH(QString, error);
        TestEnv env;
        const QString folder = env.root() + u"/runtime/tarnwick"_s;
        const QString path = folder + u"/brell.sock"_s;
        int held = -1;
        if (before != u"linked folder")
            QVERIFY(QDir().mkpath(folder));
        if (before == u"stale") {
            ::close(bindAt(path, false));
        } else if (before == u"listening") {
            held = bindAt(path, true);
            QVERIFY(held >= 0);
        } else if (before == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (before == u"foreign folder") {
            QVERIFY(::chown(QFile::encodeName(folder).constData(), nobody, nobody) == 0);
        } else if (before == u"linked folder") {
            QVERIFY(QDir().mkpath(env.root() + u"/elsewhere"_s));
            QVERIFY(QFile::link(env.root() + u"/elsewhere"_s, folder));
        } else if (before == u"open folder") {
            openToOthers(folder);
        }

        {
            EventServer server;
            QString message;
            const bool listening = server.listenLocal(path, &message);
            QCOMPARE(message, QString(error).replace(u"{path}"_s, path).replace(u"{folder}"_s, folder));
            QCOMPARE(listening, error.isEmpty());
            if (listening) {
                QCOMPARE(modeOf(folder), mode_t(0700));
                QCOMPARE(modeOf(path), mode_t(0600));
            }
        }
        // The server removes its own socket as it goes, and nothing else.
        QCOMPARE(
            QFileInfo::exists(path), !error.isEmpty() && before != u"foreign folder" && before != u"linked folder");
        if (held >= 0)
            ::close(held);
    }

    // A refused peer is answered as soon as it is accepted, whether it has sent
    // nothing yet or is half-way through a large head; what it sends is not kept.
    void refusedPeersAreAnsweredAtOnce_data()
    {
        QTest::addColumn<bool>("unix");
        QTest::addColumn<int>("send");
        QTest::newRow("TCP, nothing sent") << false << 0;
        QTest::newRow("TCP, 600 kB of an unfinished head") << false << 600000;
        QTest::newRow("Unix socket, nothing sent") << true << 0;
        QTest::newRow("Unix socket, 600 kB of an unfinished head") << true << 600000;
    }
    void refusedPeersAreAnsweredAtOnce()
    {
        QFETCH(bool, unix);
        QFETCH(int, send);
        LocalServer local;
        QVERIFY(local.start());
        const QString socket = local.env.root() + u"/runtime/tarnwick/brell.sock"_s;
        QVERIFY(local.server.listenLocal(socket));
        openToOthers(local.env.root());
        openToOthers(local.env.root() + u"/runtime"_s);
        openToOthers(QFileInfo(socket).path());
        openToOthers(socket);
        const QString address = unix ? socket : QString::number(local.port);
        QCOMPARE(earlyAnswer(true, address, send),
            u"HTTP/1.1 403 Forbidden {\"error\":\"requests from other users are not allowed\"}"_s);
        // This user's own peer, sending the same, still waits for the rest of its request.
        QCOMPARE(earlyAnswer(false, address, send), u"<nothing>"_s);
    }
};

QTEST_GUILESS_MAIN(LocalSocketTest)
#include "LocalSocketTest.moc"
