// The shell hooks in real interactive zsh, bash and fish sessions on
// pseudo-terminals, all sessions of a test side by side: long commands are
// reported once, with their own status and whole seconds; quick ones and
// interactive programs are not, and the user's own hooks keep working.

#include "FakeApi.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An interactive shell on a pseudo-terminal whose rc file prints "READY> " once
// before each new prompt.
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

    // Sends one line as typed, with the Return key.
    bool send(const QByteArray &line)
    {
        const QByteArray typed = line + '\r';
        return ::write(m_master, typed.constData(), static_cast<size_t>(typed.size())) == typed.size();
    }

    int fd() const { return m_master; }

    void readAvailable()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_output.append(buffer, n);
    }

private:
    pid_t m_pid = -1;
    int m_master = -1;
    QByteArray m_output;
};

struct Report {
    QString title;
    QString subtitle;
};

// One interactive session: the rc lines around the hook, the lines typed at
// its prompts, what its output must show, and the reports that the stand-in
// application must get from it, in order.
struct ShellCase {
    QString name;
    QString shell;
    QString before;
    QString after;
    QList<QByteArray> lines;
    QList<QByteArray> expected;
    QList<Report> reports;
    qsizetype otherRequests = 0; // brell run's own events, which carry an id
};

// The start of each rc file: the prompt marker, and two stand-ins: vimlike
// matches the vim* pattern, vi is vi without a blank, which is reported.
// saw records the status a prompt command sees and hands it on. Fish redraws
// its prompt while a line is typed, so there the marker comes from the
// fish_prompt event, which fires once per new prompt.
QByteArray rcPrelude(const QString &shell)
{
    if (shell == u"fish") {
        return "set -g fish_greeting\n"
               "function __ready --on-event fish_prompt\n    echo -n 'READY> '\nend\n"
               "function fish_prompt\n    echo -n '> '\nend\n"
               "function vimlike\n    sleep 1.3\nend\n"
               "function vi\n    sleep 1.3\n    return 4\nend\n";
    }
    return "PS1='READY> '\nunsetopt PROMPT_SP 2>/dev/null\n"
           "vimlike() { sleep 1.3; }\nvi() { sleep 1.3; return 4; }\n"
           "saw() { local s=$?; printf -v \"__saw_$1\" %s \"$s\"; return \"$s\"; }\n";
}

QByteArray installLine(const QString &shell)
{
    if (shell == u"fish")
        return "brell init fish | source\n";
    return "eval \"$(brell init " + shell.toUtf8() + ")\"\n";
}

QString describe(const ShellCase &c, const QByteArray &output)
{
    return c.name + QStringLiteral(":\n") + QString::fromUtf8(output);
}

} // namespace

class ShellHookTest : public QObject {
    Q_OBJECT

private:
    TestEnv m_env;

    // Runs all sessions side by side, each typing its next line as soon as the
    // previous one has given its prompt back, then checks each one.
    void runAll(const QList<ShellCase> &cases)
    {
        struct Running {
            const ShellCase *spec = nullptr;
            std::unique_ptr<FakeApi> api;
            std::unique_ptr<PtySession> session;
            qsizetype typed = 0;
        };
        std::vector<Running> runs;
        for (const ShellCase &c : cases) {
            Running run;
            run.spec = &c;
            run.api = std::make_unique<FakeApi>();
            const QString root = m_env.root() + u'/' + QString(c.name).replace(u' ', u'_');
            const QString home = root + QStringLiteral("/home");
            const QString project = root + QStringLiteral("/shop");
            const QString fishConfig = home + QStringLiteral("/.config/fish");
            QVERIFY(QDir().mkpath(home) && QDir().mkpath(project) && QDir().mkpath(fishConfig));
            const QString rcName = c.shell == u"fish" ? QStringLiteral("/.config/fish/config.fish")
                                                      : QStringLiteral("/.") + c.shell + QStringLiteral("rc");
            QFile rc(home + rcName);
            QVERIFY(rc.open(QIODevice::WriteOnly));
            rc.write(rcPrelude(c.shell) + c.before.toUtf8() + '\n' + installLine(c.shell) + c.after.toUtf8() + '\n');
            rc.close();

            QProcessEnvironment environment = cleanEnvironment();
            environment.insert(QStringLiteral("HOME"), home);
            environment.insert(QStringLiteral("ZDOTDIR"), home);
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
            environment.insert(QStringLiteral("HISTFILE"), home + QStringLiteral("/history"));
            environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
            environment.insert(QStringLiteral("PATH"),
                qEnvironmentVariable("TARNWICK_BIN") + u':' + environment.value(QStringLiteral("PATH")));
            environment.insert(QStringLiteral("BRELL_PORT"), QString::number(run.api->port()));
            environment.insert(QStringLiteral("BRELL_MIN_SECONDS"), QStringLiteral("1"));
            run.session = std::make_unique<PtySession>(
                QStringLiteral("/usr/bin/") + c.shell, QStringList { QStringLiteral("-i") }, environment, project);
            QVERIFY2(run.session->started(), qPrintable(c.name));
            runs.push_back(std::move(run));
        }

        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const Running *waiting = nullptr;
            for (Running &run : runs) {
                const qsizetype prompts = run.session->prompts();
                if (prompts <= run.typed) {
                    waiting = &run;
                } else if (run.typed < run.spec->lines.size()) {
                    QVERIFY2(run.session->send(run.spec->lines[run.typed]), qPrintable(run.spec->name));
                    ++run.typed;
                    waiting = &run;
                }
            }
            if (!waiting)
                break;
            QVERIFY2(clock.elapsed() < 30000,
                qPrintable(QStringLiteral("no prompt in ") + describe(*waiting->spec, waiting->session->output())));
            QList<pollfd> fds;
            for (const Running &run : runs)
                fds.append(pollfd { run.session->fd(), POLLIN, 0 });
            ::poll(fds.data(), static_cast<nfds_t>(fds.size()), 20);
            for (Running &run : runs)
                run.session->readAvailable();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }

        const auto reportsOf = [](const FakeApi &api) {
            QList<QJsonObject> reports;
            for (const RecordedRequest &request : api.requests()) {
                if (!request.json().contains(u"id"))
                    reports.append(request.json());
            }
            return reports;
        };
        // The reports run in the background; give late ones, and a second
        // report of the same command, time to show up. Missing ones are
        // named below, row by row.
        const bool allCame = QTest::qWaitFor(
            [&] {
                return std::all_of(runs.begin(), runs.end(),
                    [&](const Running &run) { return reportsOf(*run.api).size() >= run.spec->reports.size(); });
            },
            5000);
        Q_UNUSED(allCame)
        serveFor(1000);

        for (const Running &run : runs) {
            const ShellCase &c = *run.spec;
            const QByteArray &output = run.session->output();
            const QList<QJsonObject> reports = reportsOf(*run.api);
            QVERIFY2(reports.size() == c.reports.size(),
                qPrintable(QString::number(reports.size()) + QStringLiteral(" reports in ") + describe(c, output)));
            for (qsizetype i = 0; i < reports.size(); ++i) {
                const QString title = reports[i].value(u"title").toString();
                const QString subtitle = reports[i].value(u"subtitle").toString();
                const QString status = reports[i].value(u"status").toString();
                QVERIFY2(title == c.reports[i].title && subtitle == c.reports[i].subtitle && status == u"failure",
                    qPrintable(c.name + QStringLiteral(": report ") + QString::number(i) + QStringLiteral(" is ")
                        + title + QStringLiteral(" / ") + subtitle + QStringLiteral(" / ") + status));
            }
            for (const QByteArray &expected : c.expected)
                QVERIFY2(output.contains(expected),
                    qPrintable(QStringLiteral("missing ") + QString::fromUtf8(expected) + QStringLiteral(" in ")
                        + describe(c, output)));
            QVERIFY2(run.api->requests().size() == c.reports.size() + c.otherRequests, qPrintable(c.name));
        }
    }

private Q_SLOTS:
    // The same session in every shell: a quick command, a long failing one
    // (reported), an empty line, an interactive program, a threshold raised
    // above a command's time, a fractional threshold (vi reported), and brell
    // itself, which the hook never reports. Then each row's own lines.
    void reportsLongCommandsOnce()
    {
        const QList<QByteArray> posixLines { "true", "sleep 1.3; (exit 3)", "", "vimlike", "BRELL_MIN_SECONDS=5",
            "sleep 1.3", "BRELL_MIN_SECONDS=1.2", "vi", "brell run true >/dev/null" };
        const QList<QByteArray> fishLines { "true", "sleep 1.3; sh -c 'exit 3'", "", "vimlike",
            "set BRELL_MIN_SECONDS 5", "sleep 1.3", "set BRELL_MIN_SECONDS 1.2", "vi", "brell run true >/dev/null" };
        struct Row {
            const char *name;
            const char *shell;
            const char *before; // rc lines before the hook is installed
            const char *after; // rc lines after it
            QByteArray afterwards; // lines typed at the end
            QByteArray expected; // what they print
        };
        const QList<Row> rows {
            { "zsh", "zsh", "", "", "echo \"hooks=${#precmd_functions}\"", "hooks=1" },
            { "zsh with a precmd hook of the user's", "zsh",
                "autoload -Uz add-zsh-hook; mine() { __seen=$?; }; add-zsh-hook precmd mine", "",
                "(exit 5)\necho \"seen=$__seen\"", "seen=5" },
            { "bash", "bash", "", "", "echo \"[$PROMPT_COMMAND]\"", "[__brell_precmd]" },
            { "bash with PROMPT_COMMAND as a string ending in ; and a DEBUG trap", "bash",
                "PROMPT_COMMAND='__seen=$?;'; trap '__debug=$((__debug+1))' DEBUG", "",
                "(exit 5)\necho \"seen=$__seen debug=$(( __debug > 3 ))\"", "seen=5 debug=1" },
            { "bash with PROMPT_COMMAND as an array", "bash", "PROMPT_COMMAND=('__seen=$?' '__other=yes')", "",
                "(exit 6)\necho \"seen=$__seen other=$__other n=${#PROMPT_COMMAND[@]}\"", "seen=6 other=yes n=3" },
            // Tools that put their hook first keep $? for the ones after them, as this one does.
            { "bash with prompt commands added after the hook, before and after ours", "bash", "",
                "PROMPT_COMMAND=\"${PROMPT_COMMAND};__late=yes\"; early() { local s=$?; __early=yes; return $s; }; "
                "PROMPT_COMMAND=\"early;$PROMPT_COMMAND\"",
                "echo \"late=$__late early=$__early\"", "late=yes early=yes" },
            { "bash with nounset, PS0 and a prompt showing the status", "bash", "set -u; PS0=''", "PS1='[$?] READY> '",
                "(exit 7)", "[7] READY> " },
            { "bash with the hook evaluated twice", "bash", "eval \"$(brell init bash)\"", "",
                "echo \"$PROMPT_COMMAND $PS0\" | grep -o __brell_ | wc -l", "\n3\r" },
            { "fish", "fish", "", "", "sh -c 'exit 6'\necho \"status=$status\"", "status=6" },
            { "fish with the hook sourced twice", "fish", "brell init fish | source", "",
                "echo handlers=(functions --handlers-type generic | grep -c __brell_postexec)", "handlers=1" },
        };
        QList<ShellCase> cases;
        for (const Row &row : rows) {
            const QString shell = QString::fromUtf8(row.shell);
            QList<QByteArray> lines = shell == u"fish" ? fishLines : posixLines;
            lines += row.afterwards.split('\n');
            cases.append({ QString::fromUtf8(row.name), shell, QString::fromUtf8(row.before),
                QString::fromUtf8(row.after), lines, { row.expected },
                { { QString::fromUtf8(lines[1]), QStringLiteral("Exit 3 after 1s · shop") },
                    { QStringLiteral("vi"), QStringLiteral("Exit 4 after 1s · shop") } },
                2 });
        }
        runAll(cases);
    }

    // Whatever a .bashrc does to PROMPT_COMMAND or PS0 after the hook, the
    // first command line after start-up is reported with its own status, and
    // the user's entries stay as they were and keep running.
    void bashReportsTheCommandsOwnStatus()
    {
        const QByteArray longLine = "sleep 1.1; (exit 3)";
        struct Row {
            const char *name;
            const char *before; // rc lines before the hook is installed
            const char *after; // rc lines after it
            QList<QByteArray> typed; // after the long line
            QList<QByteArray> expected; // what the session prints
        };
        const QList<Row> rows {
            { "history -a prepended to the string after the hook, under a prompt showing the status",
                "PROMPT_COMMAND='saw before'", "PROMPT_COMMAND=\"history -a; $PROMPT_COMMAND\"; PS1='[$?] READY> '",
                { "echo \"[$PROMPT_COMMAND]\"" }, { "[3] READY> ", "[__brell_precmd;history -a; saw before]" } },
            { "entries put before and after the hook's in the array", "PROMPT_COMMAND=('saw first')",
                "PROMPT_COMMAND=('saw early' \"${PROMPT_COMMAND[@]}\" 'saw late')",
                { "(exit 5)", "echo \"${PROMPT_COMMAND[*]} = $__saw_early $__saw_first $__saw_late\"" },
                { "__brell_precmd saw early saw first saw late = 5 5 5" } },
            { "a string prepended to the array's first entry", "PROMPT_COMMAND=('saw first')",
                "PROMPT_COMMAND=\"history -a; $PROMPT_COMMAND\"", { "echo \"${PROMPT_COMMAND[*]@Q}\"" },
                { "'__brell_precmd' 'history -a; ' 'saw first'" } },
            { "the string replaced outright", "", "PROMPT_COMMAND='saw mine'",
                { "(exit 5)", "echo \"[$PROMPT_COMMAND] $__saw_mine\"" }, { "[__brell_precmd;saw mine] 5" } },
            { "an array in place of the string", "", "PROMPT_COMMAND=('saw mine')", { "echo \"${PROMPT_COMMAND[*]}\"" },
                { "__brell_precmd saw mine" } },
            // The guard is how tools such as direnv add their entry only once.
            { "PS0 replaced, and a guarded entry prepended and added again", "PS0='> '",
                "PS0=''; early() { return 0; }; "
                "guard() { [[ \";${PROMPT_COMMAND[*]};\" == *\";early;\"* ]] || "
                "PROMPT_COMMAND=\"early;$PROMPT_COMMAND\"; }; "
                "guard",
                { "guard", "echo \"[$PROMPT_COMMAND]\"" }, { "[__brell_precmd;early;]" } },
        };
        QList<ShellCase> cases;
        for (const Row &row : rows) {
            cases.append({ QString::fromUtf8(row.name), QStringLiteral("bash"), QString::fromUtf8(row.before),
                QString::fromUtf8(row.after), QList<QByteArray> { longLine } + row.typed, row.expected,
                { { QString::fromUtf8(longLine), QStringLiteral("Exit 3 after 1s · shop") } } });
        }
        runAll(cases);
    }
};

QTEST_GUILESS_MAIN(ShellHookTest)
#include "ShellHookTest.moc"
