// The brell client as a user runs it: the real binary against a recording
// stand-in for the application's API.

#include "FakeApi.h"
#include "common/TestEnv.h"

#include "CLI/CLI.h"
#include "Model/Api.h"
#include "Support/AppInfo.h"
#include "Support/Prefs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest/QtTest>

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads an expected text from the source tree that TARNWICK_SOURCE names. A file that cannot be
// opened gives an empty array, just as an empty file does, so a wrong path is not reported here;
// initTestCase checks usage.txt for that reason.
QByteArray fixture(const char *name)
{
    QFile file(
        qEnvironmentVariable("TARNWICK_SOURCE") + QStringLiteral("/tests/CLI/fixtures/") + QLatin1StringView(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns an expected body into an object, so that comparing it with a request ignores key order and
// spacing but still notices an absent or extra member. Text that does not parse becomes an empty
// object, so a typo in a row's JSON is compared as if the row said {}.
QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The message for a client that got no answer. The port is text, not a number, because
// portResolution passes values such as "-5" and "70000" that no real port type could hold and that
// the client repeats as given.
QByteArray offlineText(const QString &port)
{
    return "brell: Tarnwick is not running (nothing on 127.0.0.1:" + port.toUtf8() + "). Open the app first.\n";
}

} // namespace

// The usual test puts a FakeApi on a port, points the client at it through BRELL_PORT, then checks
// exit code, output and the recorded requests. Where nobody should answer, the port comes from
// TestEnv::freePort() instead. A slot ending in _data fills the table for the slot named without
// that ending, which then runs once per row, with init() called before the row.
class CLITest : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is built before the other members and destroyed after them; the
    // folders that the tests make by hand lie under its root.
    TestEnv m_env;
    // The folder's name is part of the expectations: events carry it as "project":"shop", and
    // subtitles end in "· shop". Renaming it breaks those rows.
    QString m_project; // a working folder named "shop"

    // Builds a new environment on each call, so a test can insert more variables without touching
    // another test's. BRELL_PORT outranks the stored preference, as portResolution shows, so the
    // client goes to this port whatever the preference file says.
    QProcessEnvironment environmentFor(int port) const
    {
        QProcessEnvironment environment = cleanEnvironment();
        environment.insert(QStringLiteral("BRELL_PORT"), QString::number(port));
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_project = m_env.root() + QStringLiteral("/shop");
        QVERIFY(QDir().mkpath(m_project));
        // With an unreadable fixture the expected usage would shrink to a single line break and
        // many rows would fail with puzzling differences. Failing here stops the run before the
        // tests start, with one clear cause.
        QVERIFY(!fixture("usage.txt").isEmpty());
    }

    // Runs before every row, not once per test. portResolution and
    // otherArgumentsStartTheApplication store a server port, and a port left behind would break
    // the later rows that expect the default of 7777. There may be no file to remove, so the
    // result is ignored.
    void init() { QFile::remove(Prefs::filePath()); }

    // Rows that the client answers alone, without the application. They share one pattern: exit
    // code 0 goes with text on stdout and an empty stderr, exit code 2 with an empty stdout and
    // the complaint on stderr.
    void commandTable_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");

        // The fixture holds the text without the line break that ends the output, so it is added
        // here; the zsh hook below is treated the same way.
        const QByteArray usage = fixture("usage.txt") + '\n';
        // The number comes from the library rather than from a literal, so raising the version
        // needs no change here.
        const QByteArray version = "brell (Tarnwick) " + AppInfo::version().toUtf8() + '\n';
        const QByteArray zsh = fixture("hook.zsh") + '\n';
        QTest::newRow("no arguments prints the usage") << QStringList {} << 0 << usage << QByteArray();
        for (const char *word : { "help", "-h", "--help" })
            QTest::addRow("%s prints the usage", word)
                << QStringList { QLatin1StringView(word) } << 0 << usage << QByteArray();
        for (const char *word : { "version", "--version", "-v" })
            QTest::addRow("%s prints the version", word)
                << QStringList { QLatin1StringView(word) } << 0 << version << QByteArray();
        // The usage moves to stderr along with the message, so a script that captures stdout gets
        // nothing it could mistake for a result.
        QTest::newRow("unknown word, then a blank line and the usage")
            << QStringList { QStringLiteral("frobnicate") } << 2 << QByteArray()
            << "brell: unknown command 'frobnicate'\n\n" + usage;
        QTest::newRow("command words are case-sensitive") << QStringList { QStringLiteral("RUN"),
            QStringLiteral("true") } << 2 << QByteArray() << "brell: unknown command 'RUN'\n\n" + usage;
        QTest::newRow("init defaults to zsh") << QStringList { QStringLiteral("init") } << 0 << zsh << QByteArray();
        QTest::newRow("init zsh prints the hook exactly")
            << QStringList { QStringLiteral("init"), QStringLiteral("zsh") } << 0 << zsh << QByteArray();
        QTest::newRow("init with another shell")
            << QStringList { QStringLiteral("init"), QStringLiteral("tcsh") } << 2 << QByteArray()
            << QByteArray("brell init: only zsh, bash and fish are supported for now\n");
        const QByteArray progressUsage = "usage: brell progress <id> <0-100> [title]\n";
        QTest::newRow("progress without a value")
            << QStringList { QStringLiteral("progress"), QStringLiteral("job") } << 2 << QByteArray() << progressUsage;
        QTest::newRow("progress with a value that is not a number")
            << QStringList { QStringLiteral("progress"), QStringLiteral("job"), QStringLiteral("half") } << 2
            << QByteArray() << progressUsage;
        // A parser like strtod skips leading blanks and would read " 5" as 5, so the blank has to
        // be refused separately.
        QTest::newRow("progress refuses leading blanks")
            << QStringList { QStringLiteral("progress"), QStringLiteral("job"), QStringLiteral(" 5") } << 2
            << QByteArray() << progressUsage;
        // Number parsers commonly accept the word "nan". Clamping cannot bring it into a range,
        // since its comparisons are false, and JSON has no way to write it.
        QTest::newRow("progress refuses nan")
            << QStringList { QStringLiteral("progress"), QStringLiteral("job"), QStringLiteral("nan") } << 2
            << QByteArray() << progressUsage;
        QTest::newRow("dismiss without an id") << QStringList { QStringLiteral("dismiss") } << 2 << QByteArray()
                                               << QByteArray("usage: brell dismiss <id>\n");
        // --silent is a flag, so it is not counted as the title; with no other word left, the
        // title is absent.
        QTest::newRow("notify without a title")
            << QStringList { QStringLiteral("notify"), QStringLiteral("--silent") } << 2 << QByteArray()
            << QByteArray("brell notify: a title is required\n");
        // Nothing follows --title, so it gets no value and the outcome is the same as having no
        // title, rather than a message about the option.
        QTest::newRow("--title standing last takes no value") << QStringList { QStringLiteral("n"),
            QStringLiteral("--title") } << 2 << QByteArray() << QByteArray("brell notify: a title is required\n");
        QTest::newRow("open with a word that is not a tab")
            << QStringList { QStringLiteral("open"), QStringLiteral("logs") } << 2 << QByteArray()
            << QByteArray("brell open: unknown tab 'logs'; use activity, agents, ci, ports\n");
        const QByteArray shortcutsUsage = "usage: brell shortcuts sway|hyprland\n";
        QTest::newRow("shortcuts without a compositor")
            << QStringList { QStringLiteral("shortcuts") } << 2 << QByteArray() << shortcutsUsage;
        QTest::newRow("shortcuts for a compositor it cannot write for") << QStringList { QStringLiteral("shortcuts"),
            QStringLiteral("weston") } << 2 << QByteArray() << shortcutsUsage;
        // --silent is taken as run's own option, which leaves no word for the command.
        QTest::newRow("run without a command")
            << QStringList { QStringLiteral("run"), QStringLiteral("--silent") } << 2 << QByteArray()
            << QByteArray("usage: brell run [--title T] [--] <command…>\n");
    }

    // --help after any command prints its usage, an option it does not take
    // is an error; either way nothing reaches the application.
    void helpAndUnknownOptionsSendNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // The out and err columns hold the beginning of the expected text, not the whole of it,
        // unlike in commandTable.
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // Stops at the "options:" heading, so adding or rewording an option in the list does not
        // break these rows.
        const QByteArray notify = "usage: brell notify <title> [options]\n  show an event\n\noptions:\n";
        const QByteArray clear = "usage: brell clear\n  clear finished events\n";
        const QByteArray run = "usage: brell run [--title T] [--id ID] [--] <command…>\n"
                               "  run a command, show it live, report result\n";
        // The three answering words share one usage text, which is why the row for deny expects
        // the text that begins with allow.
        const QByteArray allow
            = "usage: brell allow|deny|always\n  answer the waiting permission request (as the keys)\n";
        QTest::newRow("notify --help") << QStringList { QStringLiteral("notify"), QStringLiteral("Build"),
            QStringLiteral("--help") } << 0
                                       << notify << QByteArray();
        QTest::newRow("n -h") << QStringList { QStringLiteral("n"), QStringLiteral("-h") } << 0 << notify
                              << QByteArray();
        QTest::newRow("notify with an unknown option") << QStringList {
            QStringLiteral("notify"), QStringLiteral("Build"), QStringLiteral("--colour"), QStringLiteral("red")
        } << 2 << QByteArray() << "brell notify: unknown option '--colour'\n" + notify;
        // The word after the unknown option is not taken as a request for help: the exit code is 2
        // with an error, not 0 with the usage.
        QTest::newRow("an option's value may look like an option")
            << QStringList { QStringLiteral("notify"), QStringLiteral("--help-desk"), QStringLiteral("--help") } << 2
            << QByteArray() << "brell notify: unknown option '--help-desk'\n" + notify;
        QTest::newRow("clear --help") << QStringList { QStringLiteral("clear"), QStringLiteral("--help") } << 0 << clear
                                      << QByteArray();
        QTest::newRow("clear --all") << QStringList { QStringLiteral("clear"), QStringLiteral("--all") } << 2
                                     << QByteArray() << "brell clear: unknown option '--all'\n" + clear;
        QTest::newRow("deny --help") << QStringList { QStringLiteral("deny"), QStringLiteral("--help") } << 0 << allow
                                     << QByteArray();
        QTest::newRow("run --help") << QStringList { QStringLiteral("run"), QStringLiteral("--help") } << 0 << run
                                    << QByteArray();
        // run reads options only up to the first word of the command. --quiet stands before it and
        // is therefore run's to refuse; runPassesLaterOptionsOn covers the other side.
        QTest::newRow("run with an unknown option before the command")
            << QStringList { QStringLiteral("run"), QStringLiteral("--quiet"), QStringLiteral("true") } << 2
            << QByteArray() << "brell run: unknown option '--quiet'\n" + run;
        QTest::newRow("status --help names ping's usage")
            << QStringList { QStringLiteral("status"), QStringLiteral("--help") } << 0
            << QByteArray("usage: brell ping|status\n  check that Tarnwick is running\n") << QByteArray();
    }
    void helpAndUnknownOptionsSendNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        // A live server rather than a free port: a request sent by mistake would be recorded here,
        // where a free port could not tell.
        FakeApi api;
        const Outcome outcome = brell(arguments, environmentFor(api.port()));
        QCOMPARE(outcome.exitCode, exitCode);
        // For a row with an empty expectation this check passes whatever was printed, because
        // every text starts with the empty one. The comparison of isEmpty() below closes that gap
        // for stdout.
        QVERIFY2(outcome.out.startsWith(out), outcome.out.constData());
        QVERIFY2(outcome.err.startsWith(err), outcome.err.constData());
        QCOMPARE(outcome.out.isEmpty(), out.isEmpty());
        QCOMPARE(api.requests().size(), 0);
    }

    // Words after run's command are the command's own, --help included.
    void runPassesLaterOptionsOn()
    {
        FakeApi api;
        // sh -c gives the first word after its script to the script as $0, so echo prints "--help"
        // exactly when run has handed the word on untouched. --silent stands before the command
        // and stays with run.
        const Outcome outcome
            = brell({ QStringLiteral("run"), QStringLiteral("--silent"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo \"$0\""), QStringLiteral("--help") },
                environmentFor(api.port()));
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QByteArray("--help\n"));
    }

    // BRELL_SOCKET names the socket to speak to, and only one this user serves:
    // whoever can put a socket at that path must not read what brell sends.
    void socketOfAnotherUserIsNotSpokenTo()
    {
        // Switching to another user with setpriv needs root, so the test fails at once without it.
        QCOMPARE(::geteuid(), uid_t(0)); // the stranger is nobody
        const QString folder = m_env.root() + QStringLiteral("/shared");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(m_env.root()).constData(), 0755) == 0);
        // The stranger must be able to create a socket in this folder, hence write access for
        // others. The root above it needs only to let others through, hence 0755.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        const QString socket = folder + QStringLiteral("/brell.sock");
        // A listener of nobody's that records whatever reaches it.
        QProcess stranger;
        // The script binds the socket as nobody and opens its mode to everyone, so that the mode
        // is not what stops the client. It prints "ready", accepts one connection and prints what
        // it received as a Python literal. An end of stream prints b''; two seconds without data
        // or an end prints "nothing".
        stranger.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                QStringLiteral("python3"), QStringLiteral("-c"),
                QStringLiteral(
                    "import os, socket, sys\n"
                    "s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o666)\n"
                    "s.listen(1); print('ready', flush=True)\n"
                    "c, _ = s.accept(); c.settimeout(2)\n"
                    "try:\n    print(repr(c.recv(65536)), flush=True)\nexcept Exception:\n    print('nothing')\n"),
                socket });
        QByteArray said;
        // The socket is bound and listening once "ready" is printed, so the client must not start
        // earlier. The output may arrive in pieces, so reading goes on until there is a line break
        // or five seconds pass without data, and the comparison below catches the latter.
        while (!said.contains('\n') && stranger.waitForReadyRead(5000))
            said += stranger.readAllStandardOutput();
        QCOMPARE(said, QByteArray("ready\n"));
        // BRELL_PORT names a port with no listener, so the client has no working TCP route that
        // could hide the result.
        QProcessEnvironment environment = environmentFor(TestEnv::freePort());
        environment.insert(QStringLiteral("BRELL_SOCKET"), socket);
        // The title is the text to look for: if the client had sent the event, it would show up in
        // what the stranger prints.
        const Outcome outcome = brell({ QStringLiteral("notify"), QStringLiteral("secret") }, environment);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err,
            "brell: " + socket.toUtf8() + " is served by another user; BRELL_SOCKET must name a socket of yours\n");
        QVERIFY(stranger.waitForFinished(5000));
        // "ready" was read above, so just the second line is left. b'' means that the client
        // connected and hung up without sending a byte. Had it never connected, the script would
        // still be waiting in accept and the check above would have failed.
        QCOMPARE(stranger.readAllStandardOutput(), QByteArray("b''\n"));
    }

    // A refusal says what was refused and why, not that nothing runs.
    void refusalSaysWhat()
    {
        FakeApi api;
        api.status = 403;
        // The error member of the answer becomes the end of the message, after the status in
        // brackets. A 500 gets a different wording, "could not handle", which offline() checks.
        api.setAnswer(QByteArrayLiteral("{\"error\":\"requests from other users are not allowed\"}"));
        const Outcome outcome = brell({ QStringLiteral("notify"), QStringLiteral("x") }, environmentFor(api.port()));
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err,
            QByteArray("brell: Tarnwick refused POST /event (403): requests from other users are not allowed\n"));
    }

    // The link named brell and `tarnwick cli` are the same client.
    void commandTable()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        // Nothing listens on this port. A row that tried to reach the application would put the
        // offline message on stderr and fail the first comparison.
        const QProcessEnvironment environment = environmentFor(TestEnv::freePort());
        const Outcome viaLink = brell(arguments, environment);
        // The texts are compared before the exit code, so a failing row shows what the client said
        // rather than just a number.
        QCOMPARE(viaLink.err, err);
        QCOMPARE(viaLink.out, out);
        QCOMPARE(viaLink.exitCode, exitCode);
        // The same client through the other door: the executable's own name with "cli" as the
        // first word and the row's arguments after it. The expectations are the same down to the
        // "brell:" in the messages.
        const Outcome viaWord = runProgram(
            binPath(QStringLiteral("tarnwick")), QStringList { QStringLiteral("cli") } + arguments, environment);
        QCOMPARE(viaWord.err, err);
        QCOMPARE(viaWord.out, out);
        QCOMPARE(viaWord.exitCode, exitCode);
    }

    // The application's own usage, made from the same tables as the client's.
    void applicationUsage()
    {
        const Outcome outcome = runProgram(
            binPath(QStringLiteral("tarnwick")), { QStringLiteral("--help") }, environmentFor(TestEnv::freePort()));
        QCOMPARE(outcome.err, QByteArray());
        // This fixture is compared as it is, final line break included, unlike usage.txt, to which
        // commandTable adds one.
        QCOMPARE(outcome.out, fixture("tarnwick-usage.txt"));
        QCOMPARE(outcome.exitCode, 0);
    }

    // The client's start-up is the cost of every shell and agent hook: it loads
    // QtCore and nothing of the network, GUI or desktop libraries.
    void clientLoadsNoHeavyLibraries()
    {
        QProcessEnvironment environment = environmentFor(TestEnv::freePort());
        // Makes glibc's dynamic linker report on stderr each library it looks for and loads, which
        // is what the checks below search.
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
        // An event to a port without a listener takes the client as far as trying to connect, so
        // the trace covers start-up and sending, including libraries that are loaded late.
        const Outcome outcome = brell({ QStringLiteral("notify"), QStringLiteral("x") }, environment);
        // Proves that the trace is there at all. If LD_DEBUG had no effect, stderr would name no
        // library and the checks in the loop would pass for the wrong reason.
        QVERIFY(outcome.err.contains("libQt6Core.so"));
        for (const char *library : { "libQt6Network", "libQt6Gui", "libQt6DBus", "libQt6Qml", "libQt6Widgets",
                 "libtarnwick_app", "libtarnwick_github", "libxcb", "libsecret", "libcanberra" })
            QVERIFY2(!outcome.err.contains(library), library);
    }

    // Each printed hook parses in its own shell without running anything.
    void hooksParseInTheirShell_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("checker");
        QTest::addColumn<QStringList>("checkArguments");
        // bash -n and fish --no-execute read a script and report syntax errors without running it.
        // The zsh hook has no row here; commandTable compares it with its fixture byte for byte.
        QTest::newRow("bash") << QStringLiteral("bash") << QStringLiteral("/bin/bash")
                              << QStringList { QStringLiteral("-n") };
        QTest::newRow("fish") << QStringLiteral("fish") << QStringLiteral("/usr/bin/fish")
                              << QStringList { QStringLiteral("--no-execute") };
    }

    void hooksParseInTheirShell()
    {
        QFETCH(QString, shell);
        QFETCH(QString, checker);
        QFETCH(QStringList, checkArguments);
        const Outcome hook = brell({ QStringLiteral("init"), shell }, cleanEnvironment());
        QCOMPARE(hook.exitCode, 0);
        QVERIFY(hook.out.startsWith("# Tarnwick — long-running commands report to the notch\n"));
        // Exactly one line break at the end: users append the hook to a start-up file, where a
        // text without one would run into the next line.
        QVERIFY(hook.out.endsWith("\n") && !hook.out.endsWith("\n\n"));
        // The hook goes to the shell on stdin. The shell must also stay quiet, since the next line
        // wants an empty stderr, so a mere warning fails the test too.
        const Outcome check = runProgram(checker, checkArguments, cleanEnvironment(), {}, hook.out);
        QCOMPARE(check.err, QByteArray());
        QCOMPARE(check.exitCode, 0);
    }

    // `brell init bash >> ~/.bashrc` on a full disk must not pass for done.
    void outputThatCannotBeWrittenFails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("usage") << QStringList { QStringLiteral("help") };
        QTest::newRow("a hook") << QStringList { QStringLiteral("init"), QStringLiteral("bash") };
    }

    void outputThatCannotBeWrittenFails()
    {
        QFETCH(QStringList, arguments);
        // Writing to /dev/full fails with ENOSPC, whose description ends the message expected
        // below. Without the device, the redirection would give no such error to test.
        QVERIFY(QFile::exists(QStringLiteral("/dev/full")));
        QProcess process;
        process.setProcessEnvironment(cleanEnvironment());
        // Connects the client's stdout directly to the device, as a shell redirection would.
        // Through QProcess's usual pipe the write would succeed.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(binPath(QStringLiteral("brell")), arguments);
        QVERIFY(process.waitForFinished());
        // exitCode() means something only after a normal exit, so a crash has to be ruled out
        // first.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(
            process.readAllStandardError(), QByteArray("brell: cannot write the output: No space left on device\n"));
    }

    // Started under its own name with anything but `cli` first, the executable
    // becomes the application and keeps running.
    void otherArgumentsStartTheApplication_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Only "cli" as the very first word turns the executable into the client. "version" is a
        // client command and "x cli" contains the word, yet neither is enough.
        QTest::newRow("no arguments") << QStringList {};
        QTest::newRow("a command word without cli") << QStringList { QStringLiteral("version") };
        QTest::newRow("cli not first") << QStringList { QStringLiteral("x"), QStringLiteral("cli") };
    }

    void otherArgumentsStartTheApplication()
    {
        QFETCH(QStringList, arguments);
        // Gives the application a free port, so it does not compete for the default one with an
        // application already running on this machine.
        Prefs::setValue(Prefs::Keys::serverPort, TestEnv::freePort());
        QProcessEnvironment environment = cleanEnvironment();
        // Without both display variables the application starts headless, so the test puts nothing
        // on the screen of whoever runs it.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(binPath(QStringLiteral("tarnwick")), arguments);
        QVERIFY(app.waitForStarted());
        // The check is reversed: waitForFinished must time out. The client would answer "version"
        // and exit well within 800 ms; a process that still runs has become the application.
        QVERIFY2(!app.waitForFinished(800), app.readAllStandardOutput().constData());
        // The client's usage and its version line both contain "brell", so its absence from stdout
        // is a second sign that the client did not answer.
        QVERIFY(!app.readAllStandardOutput().contains("brell"));
        // Asks the application to quit with SIGTERM and kills it after three seconds, so no
        // process outlives the row.
        app.terminate();
        if (!app.waitForFinished(3000)) {
            app.kill();
            app.waitForFinished();
        }
    }

    void eventBodies_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");

        // Lets the rows be written as plain literals. Path and body are read as UTF-8, which
        // matters for the "·" and "…" in the subtitles and titles.
        auto row = [](const char *reason, const QStringList &arguments, const char *path, const char *body) {
            QTest::newRow(reason) << arguments << QString::fromUtf8(path) << QString::fromUtf8(body);
        };
        const QString n = QStringLiteral("notify");
        // The smallest event. It shows what the client fills in by itself: "custom" as the source
        // and "info" as the status.
        row("notify with a title", { n, QStringLiteral("Hi") }, "/event",
            "{\"title\":\"Hi\",\"source\":\"custom\",\"status\":\"info\"}");
        row("n is notify", { QStringLiteral("n"), QStringLiteral("Hi") }, "/event",
            "{\"title\":\"Hi\",\"source\":\"custom\",\"status\":\"info\"}");
        row("title from --title", { n, QStringLiteral("--title"), QStringLiteral("T") }, "/event",
            "{\"title\":\"T\",\"source\":\"custom\",\"status\":\"info\"}");
        row("second positional is the subtitle, the third is ignored",
            { n, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }, "/event",
            "{\"title\":\"A\",\"subtitle\":\"B\",\"source\":\"custom\",\"status\":\"info\"}");
        // With the next row this ranks the sources of a subtitle: -s, then --subtitle, then the
        // second positional word. Here "B", "long" and "short" compete and "short" is sent.
        row("-s wins over --subtitle and the positional",
            { n, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("--subtitle"), QStringLiteral("long"),
                QStringLiteral("-s"), QStringLiteral("short") },
            "/event", "{\"title\":\"A\",\"subtitle\":\"short\",\"source\":\"custom\",\"status\":\"info\"}");
        row("--subtitle wins over the positional",
            { n, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("--subtitle"), QStringLiteral("long") },
            "/event", "{\"title\":\"A\",\"subtitle\":\"long\",\"source\":\"custom\",\"status\":\"info\"}");
        // The title is found in the middle of the options. "Weird" passes through unchecked, 8.5
        // is sent as a number rather than a string, and --silent turns into "sound":false.
        row("every option, in any order",
            { n, QStringLiteral("--status"), QStringLiteral("Weird"), QStringLiteral("T"), QStringLiteral("--id"),
                QStringLiteral("x1"), QStringLiteral("--url"), QStringLiteral("https://e.test/a"),
                QStringLiteral("--project"), QStringLiteral("p"), QStringLiteral("--source"), QStringLiteral("ci"),
                QStringLiteral("--ttl"), QStringLiteral("8.5"), QStringLiteral("--silent") },
            "/event",
            "{\"title\":\"T\",\"status\":\"Weird\",\"id\":\"x1\",\"url\":\"https://e.test/a\",\"project\":\"p\","
            "\"source\":\"ci\",\"ttl\":8.5,\"sound\":false}");
        // Values above 1 are read as percent and divided by 100, so 40 becomes 0.4 and 300 becomes
        // 3; values up to 1 are sent as they are. notify leaves 3 alone, whereas the progress
        // command limits its result to the range from 0 to 1.
        for (auto [value, sent] : { std::pair { "40", "0.4" }, { "1", "1" }, { "300", "3" }, { "0.5", "0.5" } }) {
            const QByteArray body
                = "{\"title\":\"T\",\"source\":\"custom\",\"status\":\"info\",\"progress\":" + QByteArray(sent) + '}';
            QTest::addRow("--progress %s sends %s (no clamping)", value, sent)
                << QStringList { n, QStringLiteral("T"), QStringLiteral("--progress"), QString::fromUtf8(value) }
                << QStringLiteral("/event") << QString::fromUtf8(body);
        }
        // notify drops a progress it cannot read and still sends the event; the progress command
        // refuses the same values with its usage and exit code 2. A blank on either side is enough
        // to make the value unreadable.
        for (const char *value : { "lots", " 5", "5 " }) {
            QTest::addRow("--progress '%s' is left out", value)
                << QStringList { n, QStringLiteral("T"), QStringLiteral("--progress"), QString::fromUtf8(value) }
                << QStringLiteral("/event")
                << QStringLiteral("{\"title\":\"T\",\"source\":\"custom\",\"status\":\"info\"}");
        }
        row("an unparsable --ttl is left out",
            { n, QStringLiteral("T"), QStringLiteral("--ttl"), QStringLiteral("soon") }, "/event",
            "{\"title\":\"T\",\"source\":\"custom\",\"status\":\"info\"}");
        // The word after -s is its value whatever it looks like. "--silent" becomes the subtitle
        // here, and the body has no "sound" member.
        row("a value may begin with a dash",
            { n, QStringLiteral("T"), QStringLiteral("-s"), QStringLiteral("--silent") }, "/event",
            "{\"title\":\"T\",\"subtitle\":\"--silent\",\"source\":\"custom\",\"status\":\"info\"}");
        // This row and the next differ by the dashes. "--status" without a value has no effect and
        // the status stays "info", while a final "-s" is treated as an ordinary word and becomes
        // the subtitle after the title T.
        row("a value option standing last is a flag", { n, QStringLiteral("T"), QStringLiteral("--status") }, "/event",
            "{\"title\":\"T\",\"source\":\"custom\",\"status\":\"info\"}");
        row("a lone -s standing last is positional", { n, QStringLiteral("T"), QStringLiteral("-s") }, "/event",
            "{\"title\":\"T\",\"subtitle\":\"-s\",\"source\":\"custom\",\"status\":\"info\"}");
        // The "--" itself is dropped: the word after it is the title, although it is spelled like
        // an option.
        row("-- makes the rest positional",
            { n, QStringLiteral("--"), QStringLiteral("--status"), QStringLiteral("x") }, "/event",
            "{\"title\":\"--status\",\"subtitle\":\"x\",\"source\":\"custom\",\"status\":\"info\"}");
        row("a later option replaces an earlier one",
            { n, QStringLiteral("T"), QStringLiteral("--status"), QStringLiteral("a"), QStringLiteral("--status"),
                QStringLiteral("b") },
            "/event", "{\"title\":\"T\",\"source\":\"custom\",\"status\":\"b\"}");

        row("toggle", { QStringLiteral("toggle") }, "/toggle", "{}");
        for (const char *word : { "allow", "deny", "always" })
            QTest::addRow("%s answers the waiting request", word)
                << QStringList { QString::fromUtf8(word) } << QStringLiteral("/answer")
                << (QStringLiteral("{\"answer\":\"") + QString::fromUtf8(word) + QStringLiteral("\"}"));

        const QString p = QStringLiteral("progress");
        // The value is scaled as for notify, 75 to 0.75, but the body is smaller: an id, the
        // status "running" and the progress, with a title when one is given and no source.
        row("progress 75 with a title", { p, QStringLiteral("job"), QStringLiteral("75"), QStringLiteral("Build") },
            "/event", "{\"id\":\"job\",\"status\":\"running\",\"progress\":0.75,\"title\":\"Build\"}");
        // 1 is where the two readings meet. It counts as the fraction 1, a full bar, and not as
        // one percent.
        row("progress 1 is full", { p, QStringLiteral("job"), QStringLiteral("1") }, "/event",
            "{\"id\":\"job\",\"status\":\"running\",\"progress\":1}");
        row("progress 0.3 is a fraction", { p, QStringLiteral("job"), QStringLiteral("0.3") }, "/event",
            "{\"id\":\"job\",\"status\":\"running\",\"progress\":0.3}");
        // Scaling comes first and the limit second: 250 becomes 2.5 and then 1. In the row after
        // it, -5 is accepted as a number despite its dash and is raised to 0.
        row("progress 250 is clamped", { p, QStringLiteral("job"), QStringLiteral("250") }, "/event",
            "{\"id\":\"job\",\"status\":\"running\",\"progress\":1}");
        row("progress -5 is clamped, a fourth argument ignored",
            { p, QStringLiteral("job"), QStringLiteral("-5"), QStringLiteral("T"), QStringLiteral("more") }, "/event",
            "{\"id\":\"job\",\"status\":\"running\",\"progress\":0,\"title\":\"T\"}");
        row("dismiss", { QStringLiteral("dismiss"), QStringLiteral("x") }, "/event",
            "{\"id\":\"x\",\"status\":\"dismiss\"}");
        // The tab is recognised without regard to case but sent as typed, so the receiver gets
        // "CI", not "ci". commandTable has the row for a word that is no tab.
        row("open a tab as typed", { QStringLiteral("open"), QStringLiteral("CI") }, "/open", "{\"tab\":\"CI\"}");
        row("open without a tab", { QStringLiteral("open") }, "/open", "{}");
        row("close", { QStringLiteral("close") }, "/close", "{}");
        row("clear", { QStringLiteral("clear") }, "/clear", "{}");

        const QString d = QStringLiteral("done");
        // Everything here is a default: exit code 0 gives "success", the duration is 0, the title
        // is the word "command", and the project is the name of the working folder.
        row("done without options", { d }, "/event",
            "{\"source\":\"shell\",\"title\":\"command\",\"project\":\"shop\",\"status\":\"success\","
            "\"subtitle\":\"Finished in 0s · shop\"}");
        // 75 seconds are written as 1m 15s. The exit code decides both the status and the wording:
        // "Exit 2 after" in place of "Finished in".
        row("done with a failure",
            { d, QStringLiteral("--code"), QStringLiteral("2"), QStringLiteral("--duration"), QStringLiteral("75"),
                QStringLiteral("--cmd"), QStringLiteral("make -j8") },
            "/event",
            "{\"source\":\"shell\",\"title\":\"make -j8\",\"project\":\"shop\",\"status\":\"failure\","
            "\"subtitle\":\"Exit 2 after 1m 15s · shop\"}");
        // 3725.9 seconds are one hour, two minutes and 5.9 seconds. From an hour on the seconds
        // are left out, giving 1h 2m. A negative code counts as a failure like other codes that
        // are not 0.
        row("done with a negative code and hours",
            { d, QStringLiteral("--code"), QStringLiteral("-1"), QStringLiteral("--duration"),
                QStringLiteral("3725.9") },
            "/event",
            "{\"source\":\"shell\",\"title\":\"command\",\"project\":\"shop\",\"status\":\"failure\","
            "\"subtitle\":\"Exit -1 after 1h 2m · shop\"}");
        // Both values fall back to 0 instead of causing an error, so the event is the same as
        // without options and reports a success.
        row("done with numbers that do not parse",
            { d, QStringLiteral("--code"), QStringLiteral("x1"), QStringLiteral("--duration"), QStringLiteral("long") },
            "/event",
            "{\"source\":\"shell\",\"title\":\"command\",\"project\":\"shop\",\"status\":\"success\","
            "\"subtitle\":\"Finished in 0s · shop\"}");
        // The 61 letters are cut to 59 and the ellipsis makes 60. The letter takes two bytes in
        // UTF-8, so a cut by bytes would give another length. The pointer from constData() is good
        // until the statement ends, and row has made its copy by then.
        row("done cuts a long command line to 60 characters", { d, QStringLiteral("--cmd"), QString(61, u'é') },
            "/event",
            QStringLiteral("{\"source\":\"shell\",\"title\":\"%1…\",\"project\":\"shop\",\"status\":\"success\","
                           "\"subtitle\":\"Finished in 0s · shop\"}")
                .arg(QString(59, u'é'))
                .toUtf8()
                .constData());
    }

    void eventBodies()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QFETCH(QString, body);
        FakeApi api;
        // Runs in the "shop" folder, because done takes the project and the end of its subtitle
        // from the working folder.
        const Outcome outcome = brell(arguments, environmentFor(api.port()), m_project);
        QCOMPARE(outcome.err, QByteArray());
        QCOMPARE(outcome.exitCode, 0);
        // Exactly one request: an event that is sent twice fails here even when both bodies are
        // right.
        QCOMPARE(api.requests().size(), 1);
        const RecordedRequest &request = api.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(QString::fromUtf8(request.path), path);
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        // Origin is a header that browsers add to requests made by pages; a command-line client
        // has no page to name.
        QVERIFY(!request.headers.contains("origin"));
        QCOMPARE(request.json(), object(body));
    }

    void senderApp_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("window"); // the X-Brell-Window header
        QTest::newRow("no variables, no app") << QStringList {} << QString() << QString();
        QTest::newRow("BRELL_APP") << QStringList { QStringLiteral("BRELL_APP=org.example.Term") }
                                   << QStringLiteral("org.example.Term") << QString();
        QTest::newRow("__CFBundleIdentifier")
            << QStringList { QStringLiteral("__CFBundleIdentifier=com.x") } << QStringLiteral("com.x") << QString();
        // The two results are worked out separately: BRELL_APP decides the app, yet the kitty
        // variable still supplies the window.
        QTest::newRow("BRELL_APP wins") << QStringList { QStringLiteral("__CFBundleIdentifier=com.x"),
            QStringLiteral("BRELL_APP=mine"), QStringLiteral("KITTY_WINDOW_ID=1") }
                                        << QStringLiteral("mine") << QStringLiteral("kitty=1;");
        // A terminal can be recognised without its window being known; the app is then sent and
        // the window header stays away.
        QTest::newRow("inferred from the terminal") << QStringList { QStringLiteral("GNOME_TERMINAL_SCREEN=/org/x") }
                                                    << QStringLiteral("org.gnome.Terminal") << QString();
        // The header collects the terminal window first and the tmux parts after it. TMUX holds
        // the socket path, then other values after commas, and the path alone is sent:
        // "/tmp/tmux-1000/default,812,0" gives "/tmp/tmux-1000/default".
        QTest::newRow("an xterm window with tmux in it")
            << QStringList { QStringLiteral("XTERM_VERSION=XTerm(379)"), QStringLiteral("WINDOWID=4194318"),
                   QStringLiteral("TMUX=/tmp/tmux-1000/default,812,0"), QStringLiteral("TMUX_PANE=%7") }
            << QStringLiteral("xterm") << QStringLiteral("x11=4194318;tmux=/tmp/tmux-1000/default;tmux-pane=%7;");
        // A line break in a variable must not start a header of its own.
        QTest::newRow("KITTY_LISTEN_ON with a line break") << QStringList { QStringLiteral("KITTY_WINDOW_ID=3"),
            QStringLiteral("KITTY_LISTEN_ON=unix:@k\r\nX-Injected: 1\r\n\r\n") }
                                                           << QStringLiteral("kitty") << QStringLiteral("kitty=3;");
    }

    void senderApp()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, app);
        QFETCH(QString, window);
        FakeApi api;
        QProcessEnvironment environment = environmentFor(api.port());
        // Splits at the first "=" only: the second section runs to the end of the text, so a value
        // may contain "=" itself.
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        // notify and done build their events differently, so the sender is checked for both. Their
        // requests come first and second, and the checks below rely on that order.
        for (const QStringList &arguments :
            { QStringList { QStringLiteral("notify"), QStringLiteral("T") }, QStringList { QStringLiteral("done") } }) {
            QCOMPARE(brell(arguments, environment).exitCode, 0);
        }
        // Only event bodies carry the sender.
        QCOMPARE(brell({ QStringLiteral("close") }, environment).exitCode, 0);
        QCOMPARE(api.requests().size(), 3);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject body = api.requests()[i].json();
            QCOMPARE(body.value(u"app").toString(), app);
            // Without a known app the member must be absent, not present with an empty text; the
            // comparison before this one cannot tell the two apart.
            QCOMPARE(body.contains(u"app"), !app.isEmpty());
            // A header that was not sent reads as an empty text here, which is what the rows
            // without a window expect.
            QCOMPARE(QString::fromUtf8(api.requests()[i].headers.value("x-brell-window")), window);
            QVERIFY(!api.requests()[i].headers.contains("x-injected"));
        }
        QVERIFY(!api.requests()[2].headers.contains("x-brell-window"));
        QCOMPARE(api.requests()[2].json(), QJsonObject());
    }

    // Callers inside the client that name the application keep their own.
    void callersAppIsKept()
    {
        FakeApi api;
        // CLI::post runs inside this process, so the variables have to be set in the test's own
        // environment rather than in one made for a child.
        qputenv("BRELL_PORT", QByteArray::number(api.port()));
        qputenv("BRELL_APP", "org.example.Term");
        std::atomic<bool> finished = false;
        bool answered = false;
        // The call blocks until it has an answer or gives up, so it gets a thread of its own. This
        // thread stays free to process events, which QTRY_VERIFY does while it waits.
        std::thread caller([&] {
            // A plain bool is enough here: it is written before the atomic flag is set and read
            // after join(), so the two threads do not touch it at the same time.
            answered = CLI::post(Api::Route::event,
                { { Api::Key::title, QStringLiteral("T") }, { Api::Key::app, QStringLiteral("mine") } });
            finished = true;
        });
        QTRY_VERIFY(finished);
        caller.join();
        // The variables go before the checks that follow, because a failing check leaves the
        // function at once and later tests would inherit them.
        qunsetenv("BRELL_PORT");
        qunsetenv("BRELL_APP");
        QVERIFY(answered);
        QCOMPARE(api.requests().size(), 1);
        QCOMPARE(api.requests().first().json().value(u"app").toString(), QStringLiteral("mine"));
    }

    void portResolution_data()
    {
        QTest::addColumn<QString>("variable"); // "-" for unset; {A} is server A's port
        QTest::addColumn<QString>("preference"); // empty for none; {B} is server B's port
        QTest::addColumn<QString>("reached"); // "A", "B" or the port named by the offline message

        QTest::newRow("BRELL_PORT wins over the preference") << "{A}"
                                                             << "{B}"
                                                             << "A";
        QTest::newRow("a leading plus is a number") << "+{A}"
                                                    << "{B}"
                                                    << "A";
        QTest::newRow("letters fall back to the preference") << "abc"
                                                             << "{B}"
                                                             << "B";
        QTest::newRow("a blank makes it no number") << " {A}"
                                                    << "{B}"
                                                    << "B";
        QTest::newRow("empty counts as unset") << ""
                                               << "{B}"
                                               << "B";
        // The digits are valid but the value fits no integer type in use, so it is treated like
        // letters and the preference applies.
        QTest::newRow("overflow is no number") << "99999999999999999999"
                                               << "{B}"
                                               << "B";
        QTest::newRow("unset uses the preference") << "-"
                                                   << "{B}"
                                                   << "B";
        // This and the next two rows share a rule: whatever reads as a number in BRELL_PORT is
        // used, even where no server can be. The offline message repeats 0, 70000 or -5, and the
        // preference is not tried.
        QTest::newRow("zero is used as it is") << "0"
                                               << "{B}"
                                               << "0";
        QTest::newRow("no range check") << "70000"
                                        << "{B}"
                                        << "70000";
        QTest::newRow("a negative number is used as it is") << "-5"
                                                            << "{B}"
                                                            << "-5";
        QTest::newRow("nothing set gives 7777") << "-"
                                                << ""
                                                << "7777";
        QTest::newRow("a preference below 1 gives 7777") << "-"
                                                         << "0"
                                                         << "7777";
        // Unlike BRELL_PORT, the stored preference has its range checked. 80 reads as a number but
        // gives way to 7777, where 70000 in the variable was kept.
        QTest::newRow("a port the application refuses gives 7777, where it listens") << "-"
                                                                                     << "80"
                                                                                     << "7777";
        QTest::newRow("a preference that is not a number gives 7777") << "-"
                                                                      << "many"
                                                                      << "7777";
    }

    void portResolution()
    {
        QFETCH(QString, variable);
        QFETCH(QString, preference);
        QFETCH(QString, reached);
        // Two servers run in each row, so the test sees who was asked and also that the other was
        // left alone.
        FakeApi a;
        FakeApi b;
        // Takes the text by value because replace() changes it in place. The real ports are known
        // only now, which is why the table holds {A} and {B}.
        auto expand = [&](QString text) {
            return text.replace(QStringLiteral("{A}"), QString::number(a.port()))
                .replace(QStringLiteral("{B}"), QString::number(b.port()));
        };
        // 7777 is a fixed port that another program may hold, perhaps a running application. The
        // probe tries to listen there and gives the port back at the end of this block, before the
        // client runs.
        if (reached == u"7777") {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 7777))
                QSKIP("something listens on 127.0.0.1:7777, so the offline answer cannot be seen");
        }
        QProcessEnvironment environment = cleanEnvironment();
        // "-" stands for a variable that is not set; an empty text is inserted as a variable with
        // an empty value. The table has a row for each.
        if (variable != u"-")
            environment.insert(QStringLiteral("BRELL_PORT"), expand(variable));
        if (!preference.isEmpty())
            Prefs::setValue(Prefs::Keys::serverPort, expand(preference));

        const Outcome outcome = brell({ QStringLiteral("ping") }, environment);
        if (reached == u"A" || reached == u"B") {
            QCOMPARE(outcome.err, QByteArray());
            QCOMPARE(outcome.exitCode, 0);
            QCOMPARE(a.requests().size(), reached == u"A" ? 1 : 0);
            QCOMPARE(b.requests().size(), reached == u"B" ? 1 : 0);
        } else {
            // Where no server can answer, the message is the evidence: it names the port the
            // client settled on.
            QCOMPARE(outcome.err, offlineText(reached));
            QCOMPARE(outcome.exitCode, 1);
            QCOMPARE(a.requests().size() + b.requests().size(), 0);
        }
    }

    void pingPrintsTheHealthAnswer()
    {
        FakeApi api;
        const QByteArray health = "{\"ok\":true,\"app\":\"Tarnwick\",\"version\":\"dev\"}";
        api.setAnswer(health);
        // Uses status, the other name of ping; the portResolution test covers ping itself.
        const Outcome outcome = brell({ QStringLiteral("status") }, environmentFor(api.port()));
        QCOMPARE(outcome.exitCode, 0);
        // The answer is passed on as received, without being reformatted, and gets one line break.
        QCOMPARE(outcome.out, health + '\n');
        QCOMPARE(api.requests().size(), 1);
        QCOMPARE(api.requests().first().method, QByteArray("GET"));
        QCOMPARE(api.requests().first().path, QByteArray("/health"));
    }

    void offline_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("server"); // none, refusing (status 500) or silent
        QTest::addColumn<bool>("message");
        QTest::addColumn<QString>("request"); // what a refusal names

        // Each command is paired with the request that a refusal names. Different words can share
        // a request: notify, dismiss and progress all post to /event.
        const QList<std::pair<QStringList, QString>> commands {
            { { QStringLiteral("notify"), QStringLiteral("x") }, QStringLiteral("POST /event") },
            { { QStringLiteral("clear") }, QStringLiteral("POST /clear") },
            { { QStringLiteral("open"), QStringLiteral("ports") }, QStringLiteral("POST /open") },
            { { QStringLiteral("close") }, QStringLiteral("POST /close") },
            { { QStringLiteral("dismiss"), QStringLiteral("x") }, QStringLiteral("POST /event") },
            { { QStringLiteral("progress"), QStringLiteral("x"), QStringLiteral("5") }, QStringLiteral("POST /event") },
            { { QStringLiteral("ping") }, QStringLiteral("GET /health") },
            { { QStringLiteral("toggle") }, QStringLiteral("POST /toggle") },
            { { QStringLiteral("allow") }, QStringLiteral("POST /answer") },
        };
        for (const auto &[command, request] : commands) {
            QTest::addRow("%s with nothing listening", qPrintable(command.first()))
                << command << QStringLiteral("none") << true << request;
            QTest::addRow("%s answered with 500", qPrintable(command.first()))
                << command << QStringLiteral("refusing") << true << request;
        }
        // done still fails with exit code 1, but without a word on stderr, both when nothing
        // listens and when the application answers 500.
        QTest::newRow("done is silent") << QStringList { QStringLiteral("done") } << QStringLiteral("none") << false
                                        << QString();
        QTest::newRow("done answered with 500 is silent")
            << QStringList { QStringLiteral("done") } << QStringLiteral("refusing") << false << QString();
        // No request is named, because an answer that never comes is reported as the application
        // not running, in the same words as a closed port.
        QTest::newRow("a post that gets no answer times out")
            << QStringList { QStringLiteral("notify"), QStringLiteral("x") } << QStringLiteral("silent") << true
            << QString();
        QTest::newRow("ping that gets no answer times out")
            << QStringList { QStringLiteral("ping") } << QStringLiteral("silent") << true << QString();
    }

    void offline()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, server);
        QFETCH(bool, message);
        QFETCH(QString, request);
        FakeApi api;
        // Matters to the "refusing" rows alone: with "none" the client is sent to another port,
        // and a silent server gives no answer that could carry a status.
        api.status = 500;
        api.silent = server == u"silent";
        const int port = server == u"none" ? TestEnv::freePort() : api.port();
        const Outcome outcome = brell(arguments, environmentFor(port));
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.out, QByteArray());
        // An application that answers is running: the message says what it did not do.
        const QByteArray expected = server == u"refusing"
            ? "brell: Tarnwick could not handle " + request.toUtf8() + " (500)\n"
            : offlineText(QString::number(port));
        QCOMPARE(outcome.err, message ? expected : QByteArray());
        // One attempt, never a retry.
        QCOMPARE(api.requests().size(), server == u"none" ? 0 : 1);
        // The lower bound shows that the client waited for an answer instead of giving up at once,
        // and the upper bound that the wait ends. ping has the shorter limits: 900 to 2500 ms
        // against 1400 to 3000 ms for a post.
        if (server == u"silent") {
            const bool ping = arguments.first() == u"ping";
            QVERIFY2(outcome.elapsedMs >= (ping ? 900 : 1400), QByteArray::number(outcome.elapsedMs).constData());
            QVERIFY2(outcome.elapsedMs < (ping ? 2500 : 3000), QByteArray::number(outcome.elapsedMs).constData());
        }
    }

    void run_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("id"); // empty: a fresh run-xxxxxxxx id
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QByteArray>("out");

        QTest::newRow("success") << QStringList { QStringLiteral("true") } << 0 << "true"
                                 << ""
                                 << "success"
                                 << "Done in 0s · shop" << false << QByteArray();
        // Without --title the title is the command's words joined by blanks, with the quoting of
        // the original line gone: "sh -c exit 3".
        QTest::newRow("exit status passed on")
            << QStringList { QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 3") } << 3
            << "sh -c exit 3"
            << ""
            << "failure"
            << "Exit 3 after 0s · shop" << false << QByteArray();
        // Shells report a death by signal as 128 plus its number, so 130 also stands for SIGINT,
        // number 2. The number alone is ambiguous; the subtitle must say "Exit 130" because the
        // command ended by itself.
        QTest::newRow("a command that exits 130 itself is an exit, not a signal")
            << QStringList { QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 130") } << 130
            << "sh -c exit 130"
            << ""
            << "failure"
            << "Exit 130 after 0s · shop" << false << QByteArray();
        // The shell sends SIGTERM, number 15, to itself, and the client returns 128 + 15 = 143.
        // The subtitle for a signal says "Interrupted" and, unlike the one for an exit, does not
        // name the folder.
        QTest::newRow("killed by SIGTERM")
            << QStringList { QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("kill -TERM $$") } << 143
            << "sh -c kill -TERM $$"
            << ""
            << "failure"
            << "Interrupted after 0s" << false << QByteArray();
        // The client ignores SIGINT while it waits; the child must not inherit that.
        QTest::newRow("killed by SIGINT")
            << QStringList { QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("kill -INT $$; sleep 5") }
            << 130 << "sh -c kill -INT $$; sleep 5"
            << ""
            << "failure"
            << "Interrupted after 0s" << false << QByteArray();
        // 127 is what shells return for a command they cannot find. The run is still reported with
        // a start and an end, like one that failed.
        QTest::newRow("a program that does not exist")
            << QStringList { QStringLiteral("no-such-program-here") } << 127 << "no-such-program-here"
            << ""
            << "failure"
            << "Exit 127 after 0s · shop" << false << QByteArray();
        QTest::newRow("title, id and silent before the command") << QStringList { QStringLiteral("--silent"),
            QStringLiteral("--title"), QStringLiteral("Deploy"), QStringLiteral("--id"), QStringLiteral("dep-1"),
            QStringLiteral("--"), QStringLiteral("true") } << 0 << "Deploy"
                                                                 << "dep-1"
                                                                 << "success"
                                                                 << "Done in 0s · shop" << true << QByteArray();
        QTest::newRow("options after the command word belong to the command")
            << QStringList { QStringLiteral("echo"), QStringLiteral("--silent"), QStringLiteral("--title"),
                   QStringLiteral("x") }
            << 0 << "echo --silent --title x"
            << ""
            << "success"
            << "Done in 0s · shop" << false << QByteArray("--silent --title x\n");
        // Had "-i" reached env as an option, env would have printed an empty environment and
        // exited with 0. The 127 shows that it was looked up as a program.
        QTest::newRow("a command word beginning with a dash is no option of env")
            << QStringList { QStringLiteral("--"), QStringLiteral("-i") } << 127 << "-i"
            << ""
            << "failure"
            << "Exit 127 after 0s · shop" << false << QByteArray();
        const QString word(70, u'a');
        // "echo " has 5 characters, so 54 letters and the ellipsis bring the title to 60. The cut
        // is for the title alone: the command receives all 70 letters and prints them.
        QTest::newRow("a long command line is cut") << QStringList { QStringLiteral("echo"), word } << 0
                                                    << QStringLiteral("echo ") + QString(54, u'a') + u'…' << ""
                                                    << "success"
                                                    << "Done in 0s · shop" << false << QByteArray(word.toUtf8() + '\n');
    }

    void run()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, title);
        QFETCH(QString, id);
        QFETCH(QString, status);
        QFETCH(QString, subtitle);
        QFETCH(bool, silent);
        QFETCH(QByteArray, out);
        FakeApi api;
        const Outcome outcome
            = brell(QStringList { QStringLiteral("run") } + arguments, environmentFor(api.port()), m_project);
        QCOMPARE(outcome.exitCode, exitCode);
        QCOMPARE(outcome.out, out);
        // The command may write to stderr, as with a program that cannot be found, but the client
        // must add nothing under its own name.
        QVERIFY2(!outcome.err.contains("brell"), outcome.err.constData());
        QCOMPARE(api.requests().size(), 2);
        const QJsonObject start = api.requests()[0].json();
        const QJsonObject end = api.requests()[1].json();
        // A row without an id expects a made-up one: "run-" and eight lowercase hex digits. It is
        // taken from the first event and put into the expectation, so the second event must carry
        // the same id.
        if (id.isEmpty()) {
            id = start.value(u"id").toString();
            QVERIFY2(QRegularExpression(QStringLiteral("^run-[0-9a-f]{8}$")).match(id).hasMatch(), qPrintable(id));
        }
        QJsonObject expected { { QStringLiteral("id"), id }, { QStringLiteral("source"), QStringLiteral("shell") },
            { QStringLiteral("title"), title }, { QStringLiteral("project"), QStringLiteral("shop") },
            { QStringLiteral("status"), QStringLiteral("running") },
            { QStringLiteral("subtitle"), QStringLiteral("in shop") } };
        if (silent)
            expected.insert(u"sound", false);
        QCOMPARE(start, expected);
        // insert() replaces the value of a key that is already there. The end event is thus the
        // start event with another status and subtitle, and with everything else unchanged,
        // "sound" included.
        expected.insert(u"status", status);
        expected.insert(u"subtitle", subtitle);
        QCOMPARE(end, expected);
    }

    void runPassesOnItsSurroundings()
    {
        FakeApi api;
        QProcessEnvironment environment = environmentFor(api.port());
        environment.insert(QStringLiteral("TARNWICK_PROBE"), QStringLiteral("bar"));
        const Outcome outcome
            = brell({ QStringLiteral("run"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("read line; echo \"$line:$TARNWICK_PROBE:${PWD##*/}\"; echo e >&2") },
                environment, m_project, "hi\n");
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.out, QByteArray("hi:bar:shop\n"));
        // The exact comparison also shows that the client writes nothing of its own between the
        // command's lines.
        QCOMPARE(outcome.err, QByteArray("e\n"));
    }

    // File names need not be UTF-8: the command gets the bytes that were typed.
    void runPassesArgumentsByteForByte()
    {
        FakeApi api;
        // A QString cannot carry these bytes, so the shell makes them with printf and starts the
        // client, whose path it gets as $0. The byte \377 occurs nowhere in UTF-8, \355\240\200
        // encodes a lone surrogate, which UTF-8 forbids, and \303\251 is a valid "é". A client
        // that converted its arguments to text and back would alter the first two.
        const Outcome outcome = runProgram(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"),
                QStringLiteral("\"$0\" run printf %s \"$(printf 'a\\377b\\355\\240\\200\\303\\251')\""),
                binPath(QStringLiteral("brell")) },
            environmentFor(api.port()), m_project);
        QCOMPARE(outcome.err, QByteArray());
        QCOMPARE(outcome.out, QByteArray("a\377b\355\240\200\303\251"));
        QCOMPARE(outcome.exitCode, 0);
    }

    void runWorksWithoutTheApplication()
    {
        // run exists for its command, so an absent application changes nothing: the output and
        // exit code 4 come through, with no offline message such as notify prints.
        const Outcome outcome = brell(
            { QStringLiteral("run"), QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo out; exit 4") },
            environmentFor(TestEnv::freePort()), m_project);
        QCOMPARE(outcome.exitCode, 4);
        QCOMPARE(outcome.out, QByteArray("out\n"));
        QCOMPARE(outcome.err, QByteArray());
    }

    // A caller that ignores SIGCHLD passes that on through exec; the exit
    // status of the command must still be reported and returned.
    void runReportsTheStatusWhenTheCallerIgnoresChildren()
    {
        FakeApi api;
        QProcess client;
        client.setProcessEnvironment(environmentFor(api.port()));
        client.setWorkingDirectory(m_project);
        // The modifier runs in the child between fork and exec, and an ignored signal stays
        // ignored after exec. The kernel then discards the status of ended children, and waiting
        // for one fails, unless the client first restores the default.
        client.setChildProcessModifier([] { ::signal(SIGCHLD, SIG_IGN); });
        client.start(binPath(QStringLiteral("brell")),
            { QStringLiteral("run"), QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 3") });
        QVERIFY(client.waitForStarted());
        // Processes events while it waits, unlike a plain blocking wait, so the client's two
        // requests can be served before it ends.
        QTRY_COMPARE(client.state(), QProcess::NotRunning);
        QCOMPARE(client.exitCode(), 3);
        QCOMPARE(api.requests().size(), 2);
        QCOMPARE(api.requests()[1].json().value(u"subtitle").toString(), QStringLiteral("Exit 3 after 0s · shop"));
    }

    // Ctrl-C in a terminal signals the whole foreground process group: the
    // child dies of it, the client lives to report it.
    void interruptReachesOnlyTheChild()
    {
        FakeApi api;
        QProcess client;
        client.setProcessEnvironment(environmentFor(api.port()));
        client.setWorkingDirectory(m_project);
        // Gives the client a process group of its own. Without it the signal sent below would go
        // to a group that includes this test.
        client.setChildProcessModifier([] { ::setpgid(0, 0); });
        client.start(
            binPath(QStringLiteral("brell")), { QStringLiteral("run"), QStringLiteral("sleep"), QStringLiteral("30") });
        QVERIFY(client.waitForStarted());
        // The first request announces the start of the command, so the client is known to have
        // come that far before the signal is sent.
        QTRY_COMPARE(api.requests().size(), 1);
        serveFor(200); // the child is running by now
        // A negative number addresses a whole process group, and the group has the client's
        // process id because the client leads it. Client and sleep both get SIGINT, as from a
        // terminal.
        QCOMPARE(::kill(-static_cast<pid_t>(client.processId()), SIGINT), 0);
        QTRY_COMPARE(client.state(), QProcess::NotRunning);
        // The client must end by itself: a client killed by the signal would count as a crash
        // here. It then returns 128 + 2 = 130 on behalf of the command.
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 130);
        QTRY_COMPARE(api.requests().size(), 2);
        QCOMPARE(api.requests()[1].json().value(u"subtitle").toString(), QStringLiteral("Interrupted after 0s"));
    }

    // An install puts the brell link beside the executable, and it works there.
    void installPutsTheLinkBesideTheExecutable()
    {
        const QString build = QDir(qEnvironmentVariable("TARNWICK_BIN")).absoluteFilePath(QStringLiteral(".."));
        QTemporaryDir destination;
        QProcessEnvironment environment = cleanEnvironment();
        // DESTDIR is put in front of the prefix, so the files land in the temporary folder and the
        // machine's own /opt stays untouched.
        environment.insert(QStringLiteral("DESTDIR"), destination.path());
        const Outcome install = runProgram(QStringLiteral("cmake"),
            { QStringLiteral("--install"), build, QStringLiteral("--prefix"), QStringLiteral("/opt/tarnwick") },
            environment, {}, {}, 60000);
        QVERIFY2(install.exitCode == 0, install.err.constData());
        const QString bin = destination.path() + QStringLiteral("/opt/tarnwick/bin/");
        const QFileInfo link(bin + QStringLiteral("brell"));
        QVERIFY(link.isSymLink());
        // Shows that the link is relative. An absolute link would point to
        // /opt/tarnwick/bin/tarnwick, without the temporary folder in front, and would not resolve
        // there.
        QCOMPARE(link.symLinkTarget(), bin + QStringLiteral("tarnwick"));
        // Starts the executable through the link: the name it is called by makes it the client, so
        // "version" needs no "cli" before it.
        const Outcome version
            = runProgram(bin + QStringLiteral("brell"), { QStringLiteral("version") }, cleanEnvironment());
        QCOMPARE(version.err, QByteArray());
        QCOMPARE(version.out, "brell (Tarnwick) " + AppInfo::version().toUtf8() + '\n');
    }
};

// Creates an application object without a GUI: the tests get the event loop that their servers and
// waits need, but no display.
QTEST_GUILESS_MAIN(CLITest)
#include "CLITest.moc"
