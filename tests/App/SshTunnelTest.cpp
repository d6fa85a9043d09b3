// Agents on a remote machine, through the README's recipe with the real
// OpenSSH: the application's Unix socket forwarded as a socket on the far
// side (`ssh -R remote.sock:local.sock`). There the user's brell and the
// hooks that `brell claude connect` installs reach the application; another
// user on that side reaches nothing. sshd runs on a free loopback port with
// its own configuration and keys.

#include "Support/Prefs.h"
#include "common/Files.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString bin(const QString &name)
{
    return qEnvironmentVariable("TARNWICK_BIN") + u'/' + name;
}

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end, as nobody when asked, with stdin given.
Result run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
    bool asNobody = false, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (asNobody)
        process.start(u"setpriv"_s,
            QStringList { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, program } + arguments);
    else
        process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

// The ids of the events the application lists, asked over TCP on this side.
QStringList eventIds(quint16 port)
{
    const Result list = run(
        u"curl"_s, { u"-s"_s, u"http://127.0.0.1:%1/events"_s.arg(port) }, QProcessEnvironment::systemEnvironment());
    QStringList ids;
    for (const QJsonValue &event : QJsonDocument::fromJson(list.out).object().value(u"events").toArray())
        ids.append(event.toObject().value(u"id").toString());
    return ids;
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

class SshTunnelTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    QString m_dir; // keys, sshd's configuration, the far side's socket
    QProcess m_app;
    QProcess m_sshd;
    QProcess m_ssh;
    quint16 m_port = 0;
    QString m_remoteSocket;

    QProcessEnvironment remoteEnvironment(const QString &home) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home);
        environment.insert(u"BRELL_SOCKET"_s, m_remoteSocket);
        // Nothing must reach the application but through the socket.
        environment.insert(u"BRELL_PORT"_s, QString::number(TestEnv::freePort()));
        environment.remove(u"BRELL_APP"_s);
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(::geteuid(), uid_t(0)); // sshd as root, the far side's stranger as nobody
        m_dir = m_env.root() + u"/ssh"_s;
        QVERIFY(QDir().mkpath(m_dir + u"/far"_s));
        // The far side's folder lets everyone through: only the socket's own mode keeps others out.
        QVERIFY(::chmod(QFile::encodeName(m_env.root()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir + u"/far"_s).constData(), 0777) == 0);
        m_remoteSocket = m_dir + u"/far/brell.sock"_s;

        // The application, headless, on this side.
        m_port = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, m_port);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        m_app.setProcessEnvironment(environment);
        m_app.setReadChannel(QProcess::StandardError);
        m_app.start(bin(u"tarnwick"_s), {});
        while (!m_app.canReadLine() && m_app.waitForReadyRead(10000)) { }
        const QString first = QString::fromUtf8(m_app.readLine());
        QVERIFY2(first.contains(u"local API on"_s), qPrintable(first));
        const QString localSocket = m_env.root() + u"/runtime/tarnwick/brell.sock"_s;
        QVERIFY(QFileInfo(localSocket).exists());

        // sshd on a free port, with keys of its own.
        const QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
        for (const char *key : { "host", "client" })
            QCOMPARE(run(u"ssh-keygen"_s,
                         { u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s,
                             m_dir + u'/' + QLatin1StringView(key) },
                         plain)
                         .exitCode,
                0);
        QVERIFY(QFile::copy(m_dir + u"/client.pub"_s, m_dir + u"/authorized_keys"_s));
        const quint16 sshPort = TestEnv::freePort();
        writeBytes(m_dir + u"/sshd_config"_s,
            u"Port %1\nListenAddress 127.0.0.1\nHostKey %2/host\nPidFile %2/sshd.pid\n"
            "AuthorizedKeysFile %2/authorized_keys\nStrictModes no\nUsePAM no\n"
            "PermitRootLogin prohibit-password\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            "AllowStreamLocalForwarding yes\nStreamLocalBindUnlink yes\nLogLevel ERROR\n"_s.arg(sshPort)
                .arg(m_dir)
                .toUtf8());
        // sshd wants its privilege separation folder.
        QVERIFY(QDir().mkpath(u"/run/sshd"_s));
        m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sshd.start(u"/usr/sbin/sshd"_s, { u"-D"_s, u"-e"_s, u"-f"_s, m_dir + u"/sshd_config"_s });
        QVERIFY(m_sshd.waitForStarted());

        // The recipe: the desktop's socket becomes a socket on the far side.
        m_ssh.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList ssh { u"-F"_s, u"/dev/null"_s, u"-i"_s, m_dir + u"/client"_s, u"-o"_s,
            u"StrictHostKeyChecking=no"_s, u"-o"_s, u"UserKnownHostsFile=/dev/null"_s, u"-o"_s, u"BatchMode=yes"_s,
            u"-o"_s, u"ExitOnForwardFailure=yes"_s, u"-o"_s, u"LogLevel=ERROR"_s, u"-N"_s, u"-p"_s,
            QString::number(sshPort), u"-R"_s, m_remoteSocket + u':' + localSocket, u"root@127.0.0.1"_s };
        // sshd may take a moment to listen: the client tries again.
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (m_ssh.state() == QProcess::NotRunning)
                    m_ssh.start(u"ssh"_s, ssh);
                m_ssh.waitForFinished(300);
                return QFileInfo::exists(m_remoteSocket);
            },
            20000));
    }

    void cleanupTestCase()
    {
        stop(m_ssh);
        stop(m_sshd);
        stop(m_app);
    }

    // sshd creates the far socket for the user only.
    void farSocketIsTheUsersOnly()
    {
        struct stat info { };
        QVERIFY(::lstat(QFile::encodeName(m_remoteSocket).constData(), &info) == 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void brellReachesTheApplication()
    {
        const Result notify = run(bin(u"brell"_s), { u"notify"_s, u"through the tunnel"_s, u"--id"_s, u"far-1"_s },
            remoteEnvironment(m_env.root() + u"/far-home"_s));
        QCOMPARE(notify.err, QByteArray());
        QCOMPARE(notify.exitCode, 0);
        QVERIFY(eventIds(m_port).contains(u"far-1"_s));
        const Result ping = run(bin(u"brell"_s), { u"ping"_s }, remoteEnvironment(m_env.root() + u"/far-home"_s));
        QVERIFY2(ping.out.startsWith("{\"app\":\"Tarnwick\""), ping.out.constData());
    }

    void installedHooksReachTheApplication()
    {
        const QString home = m_env.root() + u"/far-home"_s;
        const QProcessEnvironment environment = remoteEnvironment(home);
        const Result connect = run(bin(u"brell"_s), { u"claude"_s, u"connect"_s }, environment);
        QCOMPARE(connect.exitCode, 0);
        const QJsonObject hooks = QJsonDocument::fromJson(readBytes(home + u"/.claude/settings.json"_s))
                                      .object()
                                      .value(u"hooks")
                                      .toObject();
        const QString command = hooks.value(u"UserPromptSubmit")
                                    .toArray()
                                    .last()
                                    .toObject()
                                    .value(u"hooks")
                                    .toArray()[0]
                                    .toObject()
                                    .value(u"command")
                                    .toString();
        QVERIFY2(command.contains(m_remoteSocket), qPrintable(command));

        // The agent runs the hook without BRELL_SOCKET in its environment.
        QProcessEnvironment agent = QProcessEnvironment::systemEnvironment();
        agent.remove(u"BRELL_SOCKET"_s);
        const Result hook = run(u"/bin/sh"_s, { u"-c"_s, command }, agent, false,
            "{\"session_id\":\"far\",\"hook_event_name\":\"UserPromptSubmit\",\"prompt\":\"hi\"}");
        QCOMPARE(hook.exitCode, 0);
        QTRY_VERIFY(eventIds(m_port).contains(u"claude-far"_s));
    }

    // Another user on the far side: the socket's mode turns away brell, the
    // hooks' curl and anything else; the application never hears of it.
    void anotherUserReachesNothing()
    {
        QProcessEnvironment environment = remoteEnvironment(u"/nonexistent"_s);
        const Result curl = run(u"curl"_s,
            { u"-s"_s, u"--unix-socket"_s, m_remoteSocket, u"http://localhost/events"_s }, environment, true);
        QCOMPARE(curl.exitCode, 7); // could not connect
        QCOMPARE(curl.out, QByteArray());
        // The other user can run this build's brell only where every folder above
        // it lets others through (a build in root's own 0700 home does not).
        for (QDir dir = QFileInfo(bin(u"brell"_s)).dir(); !dir.isRoot(); dir.cdUp()) {
            if (!(QFile::permissions(dir.path()) & QFileDevice::ExeOther))
                QSKIP("the other user cannot reach this build's brell; curl was turned away above");
        }
        const Result notify
            = run(bin(u"brell"_s), { u"notify"_s, u"stranger"_s, u"--id"_s, u"far-2"_s }, environment, true);
        QCOMPARE(notify.exitCode, 1);
        QCOMPARE(notify.err,
            "brell: Tarnwick is not running (nothing on " + m_remoteSocket.toUtf8() + "). Open the app first.\n");
        QVERIFY(!eventIds(m_port).contains(u"far-2"_s));
    }
};

QTEST_GUILESS_MAIN(SshTunnelTest)
#include "SshTunnelTest.moc"
