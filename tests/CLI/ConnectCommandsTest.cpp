// brell claude / brell codex, run as the user runs them: the real binary in an
// isolated home, no application running.

#include "common/Files.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QTest>

namespace {

// What one call of brell() saw. The exit code stays -1 when the process did not start or finish,
// which matches none of the exit codes expected below.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class ConnectCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Set anew by init(), since it lies in the home of the current TestEnv.
    QString m_settings;
    QString m_codexHome;

    // Runs the binary to its end and collects both streams separately. The port and socket reach
    // it through the environment, so a test can repeat a command with another port and see what
    // changes.
    Run brell(const QStringList &arguments, const QString &port = QStringLiteral("7791"), const QString &socket = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRELL_PORT"), port);
        env.insert(QStringLiteral("CODEX_HOME"), m_codexHome);
        // An inherited BRELL_SOCKET would make connect write socket hooks where the tests expect a
        // port, so it is set only when a test asks for it.
        env.remove(QStringLiteral("BRELL_SOCKET"));
        if (!socket.isEmpty())
            env.insert(QStringLiteral("BRELL_SOCKET"), socket);
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral("/brell"), arguments);
        // False on a timeout as well as on a failed start. The empty Run then fails the caller's
        // comparisons, and QProcess kills a process still running when it is destroyed.
        if (!process.waitForFinished(20000))
            return {};
        return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()) };
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the settings or hooks another one left.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_settings = m_env->home() + QStringLiteral("/.claude/settings.json");
        // Another folder than the default one, with a blank in its name.
        m_codexHome = m_env->root() + QStringLiteral("/codex home");
    }

    void claudeConnectStatusDisconnect()
    {
        // Without a further word the command answers as status does.
        QCOMPARE(brell({ QStringLiteral("claude") }).out, QStringLiteral("not connected\n"));

        // No file was there: there is nothing to back up, and no backup is named.
        const Run connect = brell({ QStringLiteral("claude"), QStringLiteral("connect") });
        QCOMPARE(connect.exitCode, 0);
        QCOMPARE(connect.out, QStringLiteral("Claude Code hooks added to ") + m_settings + QLatin1Char('\n'));
        QVERIFY(!QFileInfo::exists(m_settings + QStringLiteral(".tarnwick-backup")));
        QCOMPARE(connect.err, QString());
        // The blank after the URL matters: without it, the longer /hooks/claude/status URL would
        // satisfy this check too.
        QVERIFY(readBytes(m_settings).contains("http://127.0.0.1:7791/hooks/claude "));
        QVERIFY(readBytes(m_settings).contains("http://127.0.0.1:7791/hooks/claude/status "));

        const Run status = brell({ QStringLiteral("claude"), QStringLiteral("status") });
        QCOMPARE(status.exitCode, 0);
        QCOMPARE(status.out, QStringLiteral("connected\n"));

        const Run disconnect = brell({ QStringLiteral("claude"), QStringLiteral("disconnect") });
        QCOMPARE(disconnect.exitCode, 0);
        QCOMPARE(disconnect.out, QStringLiteral("Claude Code hooks removed from ") + m_settings + QLatin1Char('\n'));
        // Checked through the command rather than by the file's absence: disconnect has to remove
        // the hooks, while the file itself may remain.
        QCOMPARE(brell({ QStringLiteral("claude") }).out, QStringLiteral("not connected\n"));
        // The claude commands must leave Codex's folder alone; the codex test checks the reverse.
        QVERIFY(!QFileInfo::exists(m_codexHome + QStringLiteral("/hooks.json")));
    }

    void codexConnectStatusDisconnect()
    {
        // Follows CODEX_HOME as set by brell(), so this test also covers a path with a blank in
        // it.
        const QString hooks = m_codexHome + QStringLiteral("/hooks.json");
        QCOMPARE(brell({ QStringLiteral("codex") }).out, QStringLiteral("not connected\n"));

        const Run connect = brell({ QStringLiteral("codex"), QStringLiteral("connect") });
        QCOMPARE(connect.exitCode, 0);
        QCOMPARE(connect.out,
            QStringLiteral("Codex hooks added to ") + hooks
                + QStringLiteral(". Open Codex and run /hooks to trust them.\n"));
        QVERIFY(readBytes(hooks).contains("http://127.0.0.1:7791/hooks/codex "));
        // Unlike the claude hooks, these bring no status line entry.
        QVERIFY(!readBytes(hooks).contains("statusLine"));
        QCOMPARE(brell({ QStringLiteral("codex"), QStringLiteral("status") }).out, QStringLiteral("connected\n"));

        // Codex trusts each hook by its text: changing it means trusting again.
        const QString trustAgain = QStringLiteral("Codex hooks updated · run /hooks in Codex to trust them again\n");
        // Same port, so the hook text stays the same and there is nothing to trust again.
        const Run same = brell({ QStringLiteral("codex"), QStringLiteral("connect") });
        QVERIFY2(!same.out.contains(trustAgain), qPrintable(same.out));
        // Port 7792 instead of 7791 changes the URL in each hook, and with it the text Codex has
        // trusted.
        const Run moved = brell({ QStringLiteral("codex"), QStringLiteral("connect") }, QStringLiteral("7792"));
        QCOMPARE(moved.exitCode, 0);
        // Matching the end of the first message together with the notice fixes their order: the
        // usual line first, the notice last.
        QVERIFY2(moved.out.endsWith(QStringLiteral(" to trust them.\n") + trustAgain), qPrintable(moved.out));

        const Run disconnect = brell({ QStringLiteral("codex"), QStringLiteral("disconnect") });
        QCOMPARE(disconnect.exitCode, 0);
        QCOMPARE(disconnect.out, QStringLiteral("Codex hooks removed from ") + hooks + QLatin1Char('\n'));
        QCOMPARE(brell({ QStringLiteral("codex") }).out, QStringLiteral("not connected\n"));
        QVERIFY(!QFileInfo::exists(m_settings));
    }

    // The backup is named when connect makes it, from the user's own file.
    void backupIsNamedWhenMade()
    {
        // A file of the user's own, without any hooks, is what makes connect create a backup.
        writeBytes(m_settings, "{\"model\": \"opus\"}");
        const Run first = brell({ QStringLiteral("claude"), QStringLiteral("connect") });
        QCOMPARE(first.out,
            QStringLiteral("Claude Code hooks added to ") + m_settings
                + QStringLiteral(" (backup: settings.json.tarnwick-backup)\n"));
        QCOMPARE(readBytes(m_settings + QStringLiteral(".tarnwick-backup")), QByteArray("{\"model\": \"opus\"}"));
        // The new port gives connect something to change, yet by now the file already holds our
        // hooks. A second backup would overwrite the user's original with that, so none is made
        // and none is named.
        const Run again = brell({ QStringLiteral("claude"), QStringLiteral("connect") }, QStringLiteral("7792"));
        QCOMPARE(again.out, QStringLiteral("Claude Code hooks added to ") + m_settings + QLatin1Char('\n'));
        QCOMPARE(readBytes(m_settings + QStringLiteral(".tarnwick-backup")), QByteArray("{\"model\": \"opus\"}"));
    }

    // With BRELL_SOCKET the hooks post to that socket, named in the file, and
    // not to any port.
    void connectWithASocket()
    {
        // A port is set as well, which shows that the socket takes precedence over it.
        const Run connect = brell({ QStringLiteral("claude"), QStringLiteral("connect") }, QStringLiteral("7791"),
            QStringLiteral("/home/dev/.brell.sock"));
        QCOMPARE(connect.exitCode, 0);
        const QByteArray text = readBytes(m_settings);
        // As with the port, the blank at the end tells this URL from the status one below.
        QVERIFY(text.contains("--unix-socket /home/dev/.brell.sock http://localhost/hooks/claude "));
        QVERIFY(text.contains("--unix-socket /home/dev/.brell.sock http://localhost/hooks/claude/status "));
        QVERIFY(!text.contains("127.0.0.1"));

        // The line break in the path is a control character. The command has to refuse it before
        // writing, so no hooks.json may appear.
        const Run bad = brell({ QStringLiteral("codex"), QStringLiteral("connect") }, QStringLiteral("7791"),
            QStringLiteral("/tmp/a\nb.sock"));
        QCOMPARE(bad.exitCode, 1);
        QCOMPARE(bad.err, QStringLiteral("brell codex: BRELL_SOCKET holds control characters; name a plain path\n"));
        QVERIFY(!QFileInfo::exists(m_codexHome + QStringLiteral("/hooks.json")));
    }

    // --help prints the command's usage and nothing happens.
    void helpChangesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        // The usage is a fixed text: it names the default folder under ~ even though the test's
        // home and CODEX_HOME lie elsewhere.
        const QString claude = QStringLiteral("usage: brell claude connect|disconnect|status\n"
                                              "  Claude Code hooks in ~/.claude/settings.json\n");
        QTest::newRow("claude connect --help")
            << QStringList { QStringLiteral("claude"), QStringLiteral("connect"), QStringLiteral("--help") } << claude;
        // Help wins wherever it stands, also ahead of a word that would otherwise act.
        QTest::newRow("claude -h connect")
            << QStringList { QStringLiteral("claude"), QStringLiteral("-h"), QStringLiteral("connect") } << claude;
        QTest::newRow("codex disconnect --help")
            << QStringList { QStringLiteral("codex"), QStringLiteral("disconnect"), QStringLiteral("--help") }
            << QStringLiteral("usage: brell codex connect|disconnect|status\n  Codex hooks in ~/.codex/hooks.json\n");
    }
    void helpChangesNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        // An existing file with known bytes makes any write visible: a connect that ran in spite
        // of --help would add hooks to the "{}".
        writeBytes(m_settings, "{}");
        const Run run = brell(arguments);
        QCOMPARE(run.exitCode, 0);
        // Requested help goes to stdout with exit code 0, whereas the usage shown for a mistake in
        // failures() goes to stderr with code 2.
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, QString());
        QCOMPARE(readBytes(m_settings), QByteArray("{}"));
        QVERIFY(!QFileInfo::exists(m_codexHome + QStringLiteral("/hooks.json")));
    }

    // status looks for the text /hooks/claude anywhere in the file. The first content is no JSON
    // but holds it, so it counts as connected; the second is valid JSON with a hook, but
    // "/hooks/claud" is one letter short.
    void statusReadsTheTextNotTheJson()
    {
        writeBytes(m_settings, "not json, but it names /hooks/claude somewhere");
        QCOMPARE(brell({ QStringLiteral("claude") }).out, QStringLiteral("connected\n"));
        writeBytes(m_settings, "{\"hooks\": {\"Stop\": \"/hooks/claud\"}}");
        QCOMPARE(brell({ QStringLiteral("claude"), QStringLiteral("status") }).out, QStringLiteral("not connected\n"));
    }

    // Exit code 2 stands for a wrong command line, 1 for a command that was understood but could
    // not be carried out. A null settings value means that no file is there beforehand.
    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        // The capital letter is the point: the words are case sensitive.
        QTest::newRow("unknown word after claude")
            << QStringList { QStringLiteral("claude"), QStringLiteral("Connect") } << QStringLiteral("7791")
            << QByteArray() << 2 << QStringLiteral("usage: brell claude connect|disconnect|status\n");
        QTest::newRow("unknown word after codex")
            << QStringList { QStringLiteral("codex"), QStringLiteral("on") } << QStringLiteral("7791") << QByteArray()
            << 2 << QStringLiteral("usage: brell codex connect|disconnect|status\n");
        // An unknown option is answered with this full usage after the error line. An unknown or
        // surplus word gets only the first line of it.
        const QString claudeUsage = QStringLiteral("usage: brell claude connect|disconnect|status\n"
                                                   "  Claude Code hooks in ~/.claude/settings.json\n");
        // With "{}" in place, a connect that ignored the bad option would change the file and fail
        // the last check of failures().
        QTest::newRow("unknown option after connect")
            << QStringList { QStringLiteral("claude"), QStringLiteral("connect"), QStringLiteral("--bogus") }
            << QStringLiteral("7791") << QByteArray("{}") << 2
            << QStringLiteral("brell claude: unknown option '--bogus'\n") + claudeUsage;
        QTest::newRow("unknown option before disconnect")
            << QStringList { QStringLiteral("claude"), QStringLiteral("-x"), QStringLiteral("disconnect") }
            << QStringLiteral("7791") << QByteArray("{}") << 2
            << QStringLiteral("brell claude: unknown option '-x'\n") + claudeUsage;
        QTest::newRow("a word after connect")
            << QStringList { QStringLiteral("claude"), QStringLiteral("connect"), QStringLiteral("now") }
            << QStringLiteral("7791") << QByteArray("{}") << 2
            << QStringLiteral("brell claude: unexpected argument 'now'\n"
                              "usage: brell claude connect|disconnect|status\n");
        // The %1 stands for the settings path. Qt Test runs this function before init() has made
        // the row's home, so failures() fills the path in.
        QTest::newRow("settings holding an array")
            << QStringList { QStringLiteral("claude"), QStringLiteral("connect") } << QStringLiteral("7791")
            << QByteArray("[1, 2]") << 1 << QStringLiteral("brell claude: %1 is not a JSON object\n");
        QTest::newRow("disconnect from an array fails the same way")
            << QStringList { QStringLiteral("claude"), QStringLiteral("disconnect") } << QStringLiteral("7791")
            << QByteArray("[]") << 1 << QStringLiteral("brell claude: %1 is not a JSON object\n");
        // Port 0 is just below the accepted range of 1 to 65535. No settings file may come from
        // the attempt.
        QTest::newRow("port no hook can reach")
            << QStringList { QStringLiteral("claude"), QStringLiteral("connect") } << QStringLiteral("0")
            << QByteArray() << 1 << QStringLiteral("brell claude: port 0 is out of range (1-65535)\n");
    }
    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, port);
        QFETCH(QByteArray, settings);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        // isNull, not isEmpty: a row could pass "" to ask for an empty file, while QByteArray()
        // asks for none.
        if (!settings.isNull())
            writeBytes(m_settings, settings);
        const Run run = brell(arguments, port);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out, QString());
        // arg() warns when a text has no place marker, so only the rows that name the file go
        // through it.
        QCOMPARE(run.err, err.contains(u"%1") ? err.arg(m_settings) : err);
        // A failed command leaves the file byte for byte as it was. For rows without a file the
        // expected value is null, which compares equal to empty, so the read has to yield no
        // bytes.
        QCOMPARE(readBytes(m_settings), settings);
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(ConnectCommandsTest)
#include "ConnectCommandsTest.moc"
