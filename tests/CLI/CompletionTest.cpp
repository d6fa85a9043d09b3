// Completion of brell in the real shells: bash (with bash-completion), zsh and
// fish, each started interactively in a pseudo-terminal with our completion
// file where that shell looks for it, a line typed and Tab pressed.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The bashrc, .zshrc and config.fish written by initTestCase() each set this prompt, so
// completes() can wait for one text whichever shell runs.
const QByteArray prompt = "READY> ";

// An interactive shell on a pseudo-terminal, and everything it wrote.
class Terminal {
public:
    Terminal(const QStringList &command, const QProcessEnvironment &environment)
    {
        // A fixed size keeps the layout of the lists independent of the terminal the test itself
        // runs in.
        struct winsize size { };
        size.ws_row = 60;
        size.ws_col = 200;
        QList<QByteArray> words;
        for (const QString &word : command)
            words.append(word.toUtf8());
        QList<QByteArray> variables;
        for (const QString &entry : environment.toStringList())
            variables.append(entry.toUtf8());
        // The pointers lead into the byte arrays held by words and variables, so both lists are
        // filled before a pointer is taken and stay alive until execve.
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (QByteArray &entry : variables)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        m_pid = forkpty(&m_fd, nullptr, nullptr, &size);
        // The child has the pseudo-terminal as its stdin, stdout and stderr. execve returns only
        // when it fails; _exit then ends the child without running the test program's own exit
        // handlers.
        if (m_pid == 0) {
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    ~Terminal()
    {
        // After a failed fork m_pid is -1, and kill(-1) would signal every process the user may
        // signal. SIGKILL cannot be ignored by the shell, and waitpid leaves no zombie behind.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Tells only that the fork worked. A shell that could not be executed shows up later, as a
    // prompt that never comes.
    bool started() const { return m_pid > 0; }

    void type(const QByteArray &keys) { QVERIFY(::write(m_fd, keys.constData(), size_t(keys.size())) == keys.size()); }

    // Reads until found(text written since `from`) holds, or the time is up.
    template <typename Found> bool readUntil(qsizetype from, Found found, int timeoutMs)
    {
        // One deadline covers all the reads together, so a shell that keeps writing cannot extend
        // the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The test comes before the read, so text that is already here counts. All the text since
        // `from` is converted again each round, which lets a word or control sequence split
        // between two reads be recognised once its rest arrives.
        while (!found(screenText(from))) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(int(left.count())))
                return found(screenText(from));
        }
        return true;
    }

    // Whatever else arrives within ms.
    void drain(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // drain(0) finds no time left here and returns without reading anything.
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(int(left.count())))
                return;
        }
    }

    // Counts raw bytes, control sequences included. It is the mark to hand to readUntil() and
    // screenText() as `from`, not a length of the visible text.
    qsizetype size() const { return m_output.size(); }

    // The output from `from` on without terminal control sequences.
    QString screenText(qsizetype from) const
    {
        QString text = QString::fromUtf8(m_output.mid(from));
        // In order: CSI sequences such as colours and cursor moves, OSC strings ended by BEL or
        // ESC backslash, character set choices, and short escapes. For example
        // "\x1b[1mno\x1b[0mtify" becomes "notify", which a plain search for the word can then
        // find.
        static const QRegularExpression controls(QStringLiteral(
            "\\x1b\\[[0-?]*[ -/]*[@-~]|\\x1b\\][^\\x07\\x1b]*(\\x07|\\x1b\\\\)|\\x1b[()][0-9A-Za-z]|\\x1b[=>78MDEc]"));
        text.remove(controls);
        text.remove(u'\r');
        return text;
    }

private:
    bool readSome(int timeoutMs)
    {
        // Waiting in poll bounds the time; a bare read would block for as long as the shell stays
        // silent.
        pollfd entry { m_fd, POLLIN, 0 };
        if (::poll(&entry, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        // On Linux, reading the master side fails once the shell has gone, so an early exit ends
        // the wait before its deadline.
        if (got <= 0)
            return false;
        m_output.append(buffer, got);
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    // Only ever appended to, so an offset taken from size() stays valid.
    QByteArray m_output;
};

bool copy(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    // QFile::copy refuses to overwrite, so an existing target has to go first. The result is
    // ignored because usually there is none.
    QFile::remove(to);
    return QFile::copy(from, to);
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // write gives the number of bytes taken, or -1 on an error, so a partial write counts as a
    // failure too.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class CompletionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_completions = qEnvironmentVariable("TARNWICK_SOURCE") + QStringLiteral("/data/completions/");

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    QProcessEnvironment baseEnvironment() const
    {
        // Starts empty rather than from the system's environment, so the developer's own shell
        // settings do not reach the shells under test.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        // The folder with the tested brell comes first; the system folders supply other commands,
        // such as the echo that one case completes.
        environment.insert(
            QStringLiteral("PATH"), qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("share")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        return environment;
    }

    // The shell's command line and environment, with our completion file
    // where that shell finds it by the command's name.
    QStringList shellCommand(const QString &shell, QProcessEnvironment &environment) const
    {
        if (shell == u"bash") {
            // bash-completion loads completions/<command> from XDG_DATA_HOME on first use.
            environment.insert(QStringLiteral("INPUTRC"), path(QStringLiteral("inputrc")));
            // --rcfile replaces ~/.bashrc, and --noprofile keeps the login files out.
            return { QStringLiteral("/bin/bash"), QStringLiteral("--noprofile"), QStringLiteral("--rcfile"),
                path(QStringLiteral("bashrc")), QStringLiteral("-i") };
        }
        if (shell == u"zsh") {
            environment.insert(QStringLiteral("ZDOTDIR"), path(QStringLiteral("zdot")));
            return { QStringLiteral("/bin/zsh"), QStringLiteral("--no-globalrcs"), QStringLiteral("-i") };
        }
        // Any other name means fish. It needs no further variable, since XDG_CONFIG_HOME from
        // baseEnvironment() already leads it to config/fish.
        return { QStringLiteral("/usr/bin/fish"), QStringLiteral("-i") };
    }

private Q_SLOTS:
    // Runs once, before the first row; all rows then share these files. The paths must agree with
    // the variables set in baseEnvironment() and shellCommand().
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("runtime"))));
        QVERIFY(copy(m_completions + QStringLiteral("brell.bash"),
            path(QStringLiteral("share/bash-completion/completions/brell"))));
        QVERIFY(writeFile(
            path(QStringLiteral("bashrc")), "PS1='" + prompt + "'\n. /usr/share/bash-completion/bash_completion\n"));
        // By default readline lists ambiguous matches only on a second Tab, and may ask before a
        // long list or page it. These settings make a single Tab print everything.
        QVERIFY(writeFile(path(QStringLiteral("inputrc")),
            "set show-all-if-ambiguous on\nset completion-query-items -1\nset page-completions off\n"
            "set bell-style none\n"));
        QVERIFY(copy(m_completions + QStringLiteral("_brell"), path(QStringLiteral("zfunctions/_brell"))));
        // fpath has to be set before compinit, which scans it for completion functions. -u skips
        // the question about insecure folders and -D writes no dump file.
        QVERIFY(writeFile(path(QStringLiteral("zdot/.zshrc")),
            "PROMPT='" + prompt + "'\nfpath=(" + path(QStringLiteral("zfunctions")).toUtf8()
                + " $fpath)\nautoload -Uz compinit && compinit -u -D\nunsetopt beep\n"
                  "zstyle ':completion:*' list-prompt ''\nLISTMAX=0\n"));
        QVERIFY(copy(
            m_completions + QStringLiteral("brell.fish"), path(QStringLiteral("config/fish/completions/brell.fish"))));
        // Autosuggestions are off because their text would appear on the screen without Tab having
        // offered it.
        QVERIFY(writeFile(path(QStringLiteral("config/fish/config.fish")),
            "function fish_prompt; printf '" + prompt
                + "'; end\nset -g fish_autosuggestion_enabled 0\n"
                  "set -g fish_greeting\n"));
    }

    void completes_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered"); // all of these show up after Tab
        QTest::addColumn<QStringList>("notOffered"); // and none of these

        struct Case {
            const char *name;
            const char *typed;
            QStringList offered;
            QStringList notOffered;
        };
        const QStringList commands { "run", "notify", "progress", "done", "dismiss", "clear", "open", "close", "claude",
            "codex", "ping", "init", "help", "version", "toggle", "allow", "deny", "always", "shortcuts" };
        const QStringList statuses { "info", "running", "waiting", "success", "failure", "warning" };
        // A case works for a unique match and for a list alike. After "brell no" the shell
        // finishes the word to "notify"; after "brell al" it lists "allow" and "always", while
        // "deny" must stay away.
        const Case cases[] = {
            { "a command from its start", "brell no", { "notify" }, {} },
            { "every command on an empty word", "brell ", commands, {} },
            { "a notify option from its start", "brell notify --st", { "--status" }, {} },
            { "the statuses after --status", "brell notify --status ", statuses, { "activity", "connect" } },
            { "a status after the title", "brell notify Deployed --status fa", { "failure" }, {} },
            { "the tabs of open", "brell open ", { "activity", "agents", "ci", "ports" }, { "connect", "zsh" } },
            { "the shells of init", "brell init ", { "zsh", "bash", "fish" }, { "activity" } },
            { "claude's sub-commands", "brell claude ", { "connect", "disconnect", "status" }, { "activity", "zsh" } },
            { "codex's sub-commands from a start", "brell codex dis", { "disconnect" }, {} },
            { "the desktop actions", "brell al", { "allow", "always" }, { "deny" } },
            { "toggle", "brell tog", { "toggle" }, {} },
            { "the compositors of shortcuts", "brell shortcuts ", { "sway", "hyprland" }, { "activity" } },
            { "run's own options", "brell run --ti", { "--title" }, {} },
            { "the command run starts", "brell run --title Tests -- ech", { "echo" }, {} },
            { "done's options", "brell done --du", { "--duration" }, {} },
        };
        // Every case runs in every shell, 15 cases times 3 shells giving 45 rows, named like "zsh:
        // toggle".
        for (const char *shell : { "bash", "zsh", "fish" }) {
            for (const Case &c : cases)
                QTest::addRow("%s: %s", shell, c.name)
                    << QString::fromLatin1(shell) << QString::fromLatin1(c.typed) << c.offered << c.notOffered;
        }
    }

    void completes()
    {
        QFETCH(QString, shell);
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, notOffered);
        // The shell echoes the typed line into the same output that is searched, so such a word
        // would be found even if Tab did nothing.
        for (const QString &word : offered)
            QVERIFY2(!typed.contains(word), "an offered word that was typed proves nothing");

        QProcessEnvironment environment = baseEnvironment();
        // shellCommand() also adds variables to environment. Terminal takes it by reference and
        // reads it only in its constructor's body, so it sees those additions.
        Terminal terminal(shellCommand(shell, environment), environment);
        QVERIFY(terminal.started());
        const auto hasPrompt = [](const QString &text) { return text.contains(QString::fromLatin1(prompt)); };
        QVERIFY2(terminal.readUntil(0, hasPrompt, 20000), qPrintable(terminal.screenText(0)));
        // Lets whatever the shell still writes after its prompt arrive before the mark is taken.
        terminal.drain(100);

        // From here on only the echo of the typed line and the answer to Tab are looked at.
        const qsizetype start = terminal.size();
        terminal.type(typed.toUtf8() + '\t');
        const auto allOffered = [&](const QString &text) {
            return std::all_of(
                offered.begin(), offered.end(), [&](const QString &word) { return text.contains(word); });
        };
        // The result is kept and checked only after the screen text is fetched, so that a failure
        // can show it.
        const bool found = terminal.readUntil(start, allOffered, 10000);
        // Absence can only be judged after waiting: a wrong word might arrive just after the last
        // expected one. Cases without such words skip the wait.
        terminal.drain(notOffered.isEmpty() ? 0 : 300);
        const QString screen = terminal.screenText(start);
        // Passing both texts to one arg() call keeps a "%1" or "%2" inside them from being
        // replaced in turn.
        QVERIFY2(found, qPrintable(QStringLiteral("after '%1<Tab>' the screen shows:\n%2").arg(typed, screen)));
        for (const QString &word : notOffered)
            QVERIFY2(!screen.contains(word), qPrintable(QStringLiteral("'%1' offered:\n%2").arg(word, screen)));
    }
};

QTEST_GUILESS_MAIN(CompletionTest)
#include "CompletionTest.moc"
