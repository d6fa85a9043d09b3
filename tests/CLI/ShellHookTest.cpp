// The shell hooks in real interactive zsh and bash sessions on a pseudo-terminal:
// long commands are reported once, with their status and whole seconds; quick
// ones and interactive programs are not, and the user's own hooks keep working.

#include "FakeApi.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An interactive shell on a pseudo-terminal whose prompt is "READY> ".
class PtySession {
public:
    PtySession(const QString &shell, const QStringList &arguments, const QProcessEnvironment &environment,
        const QString &folder)
    {
        QList<QByteArray> argv { shell.toLocal8Bit() };
        for (const QString &argument : arguments)
            argv.append(argument.toLocal8Bit());
        QList<QByteArray> envp;
        for (const QString &entry : environment.toStringList())
            envp.append(entry.toLocal8Bit());
        QList<char *> argvPointers;
        for (QByteArray &a : argv)
            argvPointers.append(a.data());
        argvPointers.append(nullptr);
        QList<char *> envPointers;
        for (QByteArray &e : envp)
            envPointers.append(e.data());
        envPointers.append(nullptr);
        const QByteArray directory = folder.toLocal8Bit();

        winsize size {};
        size.ws_row = 50;
        size.ws_col = 250;
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            if (::chdir(directory.constData()) != 0)
                ::_exit(126);
            ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
            ::_exit(127);
        }
        if (m_master >= 0)
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }

    ~PtySession()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }

    bool started() const { return m_pid > 0 && m_master >= 0; }
    const QByteArray &output() const { return m_output; }
    qsizetype prompts() const { return m_output.count("READY> "); }

    // Types one line and waits for the next prompt.
    bool type(const QByteArray &line, int timeoutMs = 15000)
    {
        const qsizetype before = prompts();
        const QByteArray typed = line + '\r';
        if (::write(m_master, typed.constData(), static_cast<size_t>(typed.size())) != typed.size())
            return false;
        return waitForPrompts(before + 1, timeoutMs);
    }

    bool waitForPrompts(qsizetype count, int timeoutMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (prompts() < count) {
            if (clock.elapsed() > timeoutMs)
                return false;
            pump(20);
        }
        return true;
    }

private:
    void pump(int ms)
    {
        pollfd p { m_master, POLLIN, 0 };
        if (::poll(&p, 1, ms) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                m_output.append(buffer, n);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    pid_t m_pid = -1;
    int m_master = -1;
    QByteArray m_output;
};

} // namespace

class ShellHookTest : public QObject {
    Q_OBJECT

private:
    TestEnv m_env;

private Q_SLOTS:
    void reportsLongCommandsOnce_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("before"); // rc lines before the hook is installed
        QTest::addColumn<QString>("after"); // rc lines after it
        QTest::addColumn<QByteArray>("afterwards"); // lines typed at the end
        QTest::addColumn<QByteArray>("expected"); // what they print

        QTest::newRow("zsh") << "zsh"
                             << ""
                             << "" << QByteArray("echo \"hooks=${#precmd_functions}\"") << QByteArray("hooks=1");
        QTest::newRow("zsh with a precmd hook of the user's")
            << "zsh"
            << "autoload -Uz add-zsh-hook; mine() { __seen=$?; }; add-zsh-hook precmd mine"
            << "" << QByteArray("(exit 5)\necho \"seen=$__seen\"") << QByteArray("seen=5");
        QTest::newRow("bash") << "bash"
                              << ""
                              << "" << QByteArray("echo \"[$PROMPT_COMMAND]\"") << QByteArray("[__brell_precmd]");
        QTest::newRow("bash with PROMPT_COMMAND as a string ending in ; and a DEBUG trap")
            << "bash"
            << "PROMPT_COMMAND='__seen=$?;'; trap '__debug=$((__debug+1))' DEBUG"
            << "" << QByteArray("(exit 5)\necho \"seen=$__seen debug=$(( __debug > 3 ))\"")
            << QByteArray("seen=5 debug=1");
        QTest::newRow("bash with PROMPT_COMMAND as an array")
            << "bash"
            << "PROMPT_COMMAND=('__seen=$?' '__other=yes')"
            << "" << QByteArray("(exit 6)\necho \"seen=$__seen other=$__other n=${#PROMPT_COMMAND[@]}\"")
            << QByteArray("seen=6 other=yes n=3");
        // Tools that put their hook first keep $? for the ones after them, as this one does.
        QTest::newRow("bash with prompt commands added after the hook, before and after ours")
            << "bash"
            << ""
            << "PROMPT_COMMAND=\"${PROMPT_COMMAND};__late=yes\"; early() { local s=$?; __early=yes; return $s; }; "
               "PROMPT_COMMAND=\"early;$PROMPT_COMMAND\""
            << QByteArray("echo \"late=$__late early=$__early\"") << QByteArray("late=yes early=yes");
        QTest::newRow("bash with nounset, PS0 and a prompt showing the status")
            << "bash"
            << "set -u; PS0=''"
            << "PS1='[$?] READY> '" << QByteArray("(exit 7)") << QByteArray("[7] READY> ");
        QTest::newRow("bash with the hook evaluated twice")
            << "bash"
            << "eval \"$(brell init bash)\""
            << "" << QByteArray("echo \"$PROMPT_COMMAND $PS0\" | grep -o __brell_ | wc -l") << QByteArray("\n3\r");
    }

    void reportsLongCommandsOnce()
    {
        QFETCH(QString, shell);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QByteArray, afterwards);
        QFETCH(QByteArray, expected);

        FakeApi api;
        const QString root = m_env.root() + u'/' + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_');
        const QString home = root + QStringLiteral("/home");
        const QString project = root + QStringLiteral("/shop");
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(project));
        const bool zsh = shell == u"zsh";
        QFile rc(home + (zsh ? QStringLiteral("/.zshrc") : QStringLiteral("/.bashrc")));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        // vimlike and vi are stand-ins: one matches the vim* pattern, the other
        // is vi without a blank, which is reported.
        rc.write("PS1='READY> '\nunsetopt PROMPT_SP 2>/dev/null\n"
                 "vimlike() { sleep 1.3; }\nvi() { sleep 1.3; return 4; }\n");
        rc.write(before.toUtf8() + '\n');
        rc.write(zsh ? "eval \"$(brell init zsh)\"\n" : "eval \"$(brell init bash)\"\n");
        rc.write(after.toUtf8() + '\n');
        rc.close();

        QProcessEnvironment environment = cleanEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("ZDOTDIR"), home);
        environment.insert(QStringLiteral("HISTFILE"), home + QStringLiteral("/history"));
        environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        environment.insert(QStringLiteral("PATH"),
            qEnvironmentVariable("TARNWICK_BIN") + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("BRELL_PORT"), QString::number(api.port()));
        environment.insert(QStringLiteral("BRELL_MIN_SECONDS"), QStringLiteral("1"));

        const QString program = QStringLiteral("/usr/bin/") + shell;
        PtySession session(program, { QStringLiteral("-i") }, environment, project);
        QVERIFY(session.started());
        QVERIFY2(session.waitForPrompts(1), session.output().constData());

        const QList<QByteArray> lines {
            "true", // quick
            "sleep 1.3; (exit 3)", // reported: status 3, 1 second
            "", // an empty line reports nothing again
            "vimlike", // an interactive program
            "BRELL_MIN_SECONDS=5", // raising the threshold ...
            "sleep 1.3", // ... above the command's time
            "BRELL_MIN_SECONDS=1.2", // fractions count
            "vi", // reported: status 4
            "brell run true >/dev/null", // brell itself is never reported by the hook
        };
        for (const QByteArray &line : lines)
            QVERIFY2(session.type(line), session.output().constData());
        for (const QByteArray &line : afterwards.split('\n'))
            QVERIFY2(session.type(line), session.output().constData());
        QVERIFY2(session.output().contains(expected), session.output().constData());

        // The reports run in the background; give a late one time to show up.
        QTRY_VERIFY_WITH_TIMEOUT(api.requests().size() >= 4, 5000);
        serveFor(1500);
        QList<QJsonObject> reports;
        for (const RecordedRequest &request : api.requests()) {
            if (!request.json().contains(u"id")) // brell run's own events carry an id
                reports.append(request.json());
        }
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].value(u"title").toString(), QStringLiteral("sleep 1.3; (exit 3)"));
        QCOMPARE(reports[0].value(u"status").toString(), QStringLiteral("failure"));
        QCOMPARE(reports[0].value(u"subtitle").toString(), QStringLiteral("Exit 3 after 1s · shop"));
        QCOMPARE(reports[1].value(u"title").toString(), QStringLiteral("vi"));
        QCOMPARE(reports[1].value(u"subtitle").toString(), QStringLiteral("Exit 4 after 1s · shop"));
        QCOMPARE(api.requests().size(), 4);
    }
};

QTEST_GUILESS_MAIN(ShellHookTest)
#include "ShellHookTest.moc"
