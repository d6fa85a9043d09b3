// Reading a tmux client's terminal from /proc (a fixture tree), and the socket
// check that guards every command run on a socket from a header: against a
// folder swapped between the check and the use, with the test's own tmux
// servers, and against another user's kitty listener.
#include "Platform/Linux/TerminalPanes.h"
#include "Support/OwnSocket.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the real program, after doing what an attacker would do between the
// check and the use; records what it ran.
class RacingRunner final : public ProcessRunner {
public:
    std::function<void()> before;
    bool real = true; // else it succeeds without running anything
    mutable QList<QStringList> ran;

    std::optional<Result> run(const QString &program, const QStringList &arguments) const override
    {
        return runKeeping(program, arguments, {});
    }
    std::optional<Result> runKeeping(
        const QString &program, const QStringList &arguments, const QList<int> &descriptors) const override
    {
        if (before)
            before();
        ran.append(QStringList { program } + arguments);
        if (!real)
            return Result { 0, {} };
        return SystemProcessRunner().runKeeping(program, arguments, descriptors);
    }
};

QString tmux(const QString &socket, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TMUX"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("tmux"),
        QStringList { QStringLiteral("-S"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null") } + arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

constexpr uid_t nobody = 65534;

} // namespace

class TerminalPanesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_proc;

    void process(qint64 pid, const QByteArray &comm, qint64 parent, const QByteArray &variables = {})
    {
        const QString dir = m_proc.filePath(QString::number(pid));
        QDir().mkpath(dir);
        QFile stat(dir + QStringLiteral("/stat"));
        QVERIFY(stat.open(QIODevice::WriteOnly));
        stat.write(QByteArray::number(pid) + " (" + comm + ") S " + QByteArray::number(parent) + " 1 1 0 -1\n");
        QFile env(dir + QStringLiteral("/environ"));
        QVERIFY(env.open(QIODevice::WriteOnly));
        env.write(variables);
    }

private Q_SLOTS:
    void theClientsTerminalFromProc()
    {
        // tmux client 300 in a shell 200 in an xterm 100 started by init.
        process(100, "xterm", 1);
        process(200, "bash) S 7 (x", 100); // a name that looks like the fields after it
        process(300, "tmux: client", 200,
            QByteArray("TERM=xterm\0WINDOWID=4194318\0TMUX_PANE=\0KITTY_LISTEN_ON=tcp:1.2.3.4:5\0", 70));
        const QString root = m_proc.path();
        QCOMPARE(TerminalPanes::ancestors(300, root), (QList<qint64> { 200, 100 }));
        QCOMPARE(SenderWindow::encode(TerminalPanes::environmentLocation(300, root)), QStringLiteral("x11=4194318;"));

        // A loop in the parents (a fixture's, or a pid reused) ends.
        process(400, "a", 401);
        process(401, "b", 400);
        QCOMPARE(TerminalPanes::ancestors(400, root), (QList<qint64> { 401, 400 }));
        // Gone processes tell nothing.
        QVERIFY(TerminalPanes::ancestors(999, root).isEmpty());
        QVERIFY(TerminalPanes::environmentLocation(999, root).isEmpty());
    }

    // Every folder on the way and the socket itself, walked without links.
    void theSocketsPathIsChecked_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("own");
        QTest::newRow("a socket in a folder of the user's") << "plain" << true;
        QTest::newRow("through a sticky folder anyone writes, as /tmp") << "sticky" << true;
        QTest::newRow("a folder others can write") << "open" << false;
        QTest::newRow("a linked folder on the way") << "link" << false;
        QTest::newRow("the socket itself a link") << "socketLink" << false;
        QTest::newRow("a path with ..") << "dots" << false;
        QTest::newRow("a folder of another user's") << "foreignFolder" << false;
        QTest::newRow("a socket of another user's") << "foreignSocket" << false;
    }
    void theSocketsPathIsChecked()
    {
        QFETCH(QString, layout);
        QFETCH(bool, own);
        if (layout.startsWith(u"foreign") && ::geteuid() != 0)
            QSKIP("handing a file to another user needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("d"));
        QVERIFY(QDir().mkpath(folder));
        QLocalServer server;
        QVERIFY(server.listen(folder + QStringLiteral("/s")));
        QString path = folder + QStringLiteral("/s");
        const QByteArray local = QFile::encodeName(folder);
        if (layout == u"sticky") {
            QVERIFY(::chmod(local.constData(), 01777) == 0);
        } else if (layout == u"open") {
            QVERIFY(::chmod(local.constData(), 0777) == 0);
        } else if (layout == u"link") {
            QVERIFY(QFile::link(folder, dir.filePath(QStringLiteral("l"))));
            path = dir.filePath(QStringLiteral("l/s"));
        } else if (layout == u"socketLink") {
            QVERIFY(QFile::link(path, folder + QStringLiteral("/t")));
            path = folder + QStringLiteral("/t");
        } else if (layout == u"dots") {
            path = folder + QStringLiteral("/../d/s");
        } else if (layout == u"foreignFolder") {
            QVERIFY(::chown(local.constData(), nobody, nobody) == 0);
        } else if (layout == u"foreignSocket") {
            QVERIFY(::lchown(QFile::encodeName(path).constData(), nobody, nobody) == 0);
        }
        QCOMPARE(OwnSocket::open(path).has_value(), own);
        QCOMPARE(TerminalPanes::isOwnSocket(path), own);
    }

    // Another user renames the checked folder away and puts one of theirs in
    // its place before tmux runs: tmux still reaches the socket that was
    // checked. (The other server has no pane %1: selecting it there fails.)
    void aFolderSwappedAfterTheCheckIsNotFollowed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString mine = dir.filePath(QStringLiteral("run"));
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        QVERIFY(QDir().mkpath(mine) && QDir().mkpath(theirs));
        const QString socket = mine + QStringLiteral("/tmux");
        tmux(socket,
            { QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-x"), QStringLiteral("80"),
                QStringLiteral("-y"), QStringLiteral("20"), QStringLiteral("sleep 600") });
        tmux(socket, { QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("sleep 600") });
        const QString decoy = theirs + QStringLiteral("/tmux");
        tmux(decoy, { QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("sleep 600") });
        const auto stop = qScopeGuard([&] {
            tmux(dir.filePath(QStringLiteral("run-old/tmux")), { QStringLiteral("kill-server") });
            tmux(socket, { QStringLiteral("kill-server") });
        });
        QVERIFY(tmux(socket,
            { QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), QStringLiteral("#{pane_id}") })
                    .contains(QStringLiteral("%1")));

        RacingRunner runner;
        runner.before = [&] {
            if (QFileInfo::exists(theirs)) {
                QDir().rename(mine, dir.filePath(QStringLiteral("run-old")));
                QDir().rename(theirs, mine);
            }
        };
        QVERIFY(TerminalPanes::selectTmuxPane(runner, socket, QStringLiteral("%1")));
        QVERIFY(!runner.ran.isEmpty());
        QVERIFY(!runner.ran.first().contains(socket));
    }

    // kitty's remote control is used only when the kitty listening runs as
    // this user: another user's listener on an abstract name (anyone may
    // bind any) or on a socket file that is the user's own gets no command.
    void onlyTheUsersOwnKittyIsControlled_data()
    {
        QTest::addColumn<bool>("abstract");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("the user's kitty on an abstract name") << true << false;
        QTest::newRow("the user's kitty on a socket file") << false << false;
        QTest::newRow("another user's listener on an abstract name") << true << true;
        QTest::newRow("another user's listener on the user's socket file") << false << true;
    }
    void onlyTheUsersOwnKittyIsControlled()
    {
        QFETCH(bool, abstract);
        QFETCH(bool, foreign);
        if (foreign && ::geteuid() != 0)
            QSKIP("listening as another user needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("k"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray name = "tarnwick-test-kitty-" + QByteArray::number(::getpid()) + (foreign ? "-f" : "-o");
        const QString file = folder + QStringLiteral("/kitty");
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        socklen_t length = 0;
        if (abstract) {
            std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
        } else {
            const QByteArray bytes = QFile::encodeName(file);
            std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
            length = sizeof address;
        }
        // The listener: this process, or a child that listens as nobody (in
        // a folder it may write for the moment; the file is then handed to
        // the user, as one left behind by a program of theirs would be).
        int listener = -1;
        pid_t child = -1;
        if (!foreign) {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(
                ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(listener, 4) == 0);
        } else {
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
            int ready[2];
            QVERIFY(::pipe(ready) == 0);
            child = ::fork();
            if (child == 0) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0
                    || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 4) != 0)
                    ::_exit(1);
                (void)!::write(ready[1], "r", 1);
                ::pause();
                ::_exit(0);
            }
            ::close(ready[1]);
            char byte = 0;
            QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
            ::close(ready[0]);
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            if (!abstract)
                QVERIFY(::lchown(QFile::encodeName(file).constData(), ::geteuid(), ::getegid()) == 0);
        }
        const auto end = qScopeGuard([&] {
            if (child > 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
            if (listener >= 0)
                ::close(listener);
        });

        RacingRunner runner;
        runner.real = false;
        const QString socket = QStringLiteral("unix:") + (abstract ? u'@' + QString::fromUtf8(name) : file);
        QCOMPARE(TerminalPanes::focusKittyWindow(runner, socket, 7), !foreign);
        QCOMPARE(runner.ran.size(), foreign ? 0 : 1);
        if (!foreign) {
            // A socket file is named through the folder checked, not as sent.
            QCOMPARE(runner.ran.first().mid(0, 2), (QStringList { QStringLiteral("kitty"), QStringLiteral("@") }));
            QCOMPARE(runner.ran.first().contains(socket), abstract);
        }
    }

    void onlyOwnSocketsAreUsed()
    {
        QTemporaryDir dir;
        QLocalServer server;
        const QString socket = dir.filePath(QStringLiteral("s"));
        QVERIFY(server.listen(socket));
        QVERIFY(TerminalPanes::isOwnSocket(socket));
        QFile plain(dir.filePath(QStringLiteral("f")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QVERIFY(!TerminalPanes::isOwnSocket(plain.fileName()));
        QVERIFY(!TerminalPanes::isOwnSocket(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!TerminalPanes::isOwnSocket(QString()));
    }
};

QTEST_GUILESS_MAIN(TerminalPanesTest)
#include "TerminalPanesTest.moc"
