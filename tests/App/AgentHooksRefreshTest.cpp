// The application points installed agent hooks at the port it listens on, at
// launch and when a settings change moves the server.

#include "App/AppDelegate.h"
#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"
#include "Integrations/Agents/CopilotCli.h"
#include "Integrations/Agents/GeminiCli.h"
#include "Integrations/Agents/OpenCode.h"
#include "Support/Prefs.h"

#include "common/Files.h"
#include "common/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest/QTest>

namespace {

QByteArray portText(int port)
{
    return "127.0.0.1:" + QByteArray::number(port) + "/hooks/";
}

} // namespace

// Most cases install hooks for the stale port 7000, store another port in the preferences, start
// the application and read the agents' files back to see which port they name.
class AgentHooksRefreshTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;

private Q_SLOTS:
    // Qt Test calls init() before each test function, so files and preferences from one case do
    // not carry over into the next.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        // Values inherited from the calling shell would also reach the process that the headless
        // case starts.
        qunsetenv("COPILOT_HOME");
        qunsetenv("GEMINI_CLI_HOME");
    }

    // Every agent's file follows the port: hooks, Copilot's own file, opencode's plugin.
    static QStringList agentFiles()
    {
        // The order matters: hooksOnASocketStayAsTheyAre() picks entries 0, 2 and 4 by index.
        // Returning a value keeps Qt Test from running this slot as a test.
        return { ClaudeCode::settingsPath(), Codex::hooksPath(), CopilotCli::hooksPath(), GeminiCli::settingsPath(),
            OpenCode::pluginPath() };
    }
    // The parameter keeps Qt Test from running this slot as a test. An install counts as
    // successful only when it returns no value.
    static void installAll(int port)
    {
        QCOMPARE(ClaudeCode::install(port), std::nullopt);
        QCOMPARE(Codex::install(port), std::nullopt);
        QCOMPARE(CopilotCli::install(port), std::nullopt);
        QCOMPARE(GeminiCli::install(port), std::nullopt);
        QCOMPARE(OpenCode::install(port), std::nullopt);
    }

    void launchAndRestartRewriteInstalledHooks()
    {
        installAll(7000);
        const int first = TestEnv::freePort();
        // Stored before launch, so the application starts with files that name 7000 and a setting
        // that names another port.
        Prefs::setValue(Prefs::Keys::serverPort, first);

        AppDelegate app;
        app.launch();
        QCOMPARE(app.runningPort(), first);
        for (const QString &file : agentFiles())
            QVERIFY2(readBytes(file).contains(portText(first)), qPrintable(file));
        // Codex skips rewritten hooks until they are trusted again: say so.
        const auto notice = [&app]() -> std::optional<BrellEvent> {
            // The event is returned as a copy, so the result stays usable when the list changes.
            for (const BrellEvent &e : app.state().events()) {
                if (e.id == u"codex-hooks")
                    return e;
            }
            return std::nullopt;
        };
        QVERIFY(notice());
        QCOMPARE(notice()->title, QStringLiteral("Codex hooks updated"));
        QCOMPARE(notice()->subtitle, QStringLiteral("Run /hooks in Codex to trust them again"));
        QCOMPARE(notice()->status, EventStatus::info);
        // Removed so that the check at the end of this case can only be met by a second notice.
        app.state().remove(QStringLiteral("codex-hooks"));

        // Same port, healthy server: the hooks are not touched.
        QCOMPARE(Codex::install(7000), std::nullopt);
        app.restartServices();
        // The 7000 just installed serves as a marker: a rewrite would have replaced it with the
        // first port.
        QVERIFY(readBytes(Codex::hooksPath()).contains(portText(7000)));

        int second = TestEnv::freePort();
        // The same port again would repeat the case above instead of moving the server.
        while (second == first)
            second = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, second);
        app.restartServices();
        QCOMPARE(app.runningPort(), second);
        QVERIFY(readBytes(ClaudeCode::settingsPath()).contains(portText(second)));
        QVERIFY(readBytes(Codex::hooksPath()).contains(portText(second)));
        QVERIFY(notice());
    }

    // Hooks that post to a Unix socket name no port: a start on another port
    // leaves them as they are.
    void hooksOnASocketStayAsTheyAre()
    {
        qputenv("BRELL_SOCKET", "/home/dev/.brell.sock");
        installAll(7000);
        // Needed only while the hooks are written; the application then starts without it.
        qunsetenv("BRELL_SOCKET");
        QList<QByteArray> before;
        for (const QString &file : agentFiles())
            before.append(readBytes(file));
        QVERIFY(before[0].contains("--unix-socket /home/dev/.brell.sock"));
        QVERIFY(before[2].contains("--unix-socket /home/dev/.brell.sock"));
        QVERIFY(before[4].contains("const socket = \"/home/dev/.brell.sock\";"));
        Prefs::setValue(Prefs::Keys::serverPort, TestEnv::freePort());

        AppDelegate app;
        app.launch();
        // Compares whole contents, so even a rewrite that kept the socket would fail if it changed
        // a byte.
        for (qsizetype i = 0; i < agentFiles().size(); ++i)
            QCOMPARE(readBytes(agentFiles()[i]), before[i]);
        QVERIFY(std::none_of(app.state().events().begin(), app.state().events().end(),
            [](const BrellEvent &e) { return e.id == u"codex-hooks"; }));
    }

    void launchCreatesNothingWhenNotConnected()
    {
        Prefs::setValue(Prefs::Keys::serverPort, TestEnv::freePort());
        AppDelegate app;
        app.launch();
        QVERIFY(!QFileInfo::exists(ClaudeCode::settingsPath()));
        QVERIFY(!QFileInfo::exists(Codex::hooksPath()));
    }

    void headlessApplicationRefreshesAtStart()
    {
        QCOMPARE(ClaudeCode::install(7000), std::nullopt);
        const int port = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, port);

        QProcess app;
        // Copies this process's current environment, including changes made since it started; only
        // the display variables are then taken out.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        app.setProcessEnvironment(env);
        app.start(qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral("/tarnwick"), QStringList());
        QVERIFY(app.waitForStarted());
        // Polls because the rewrite happens in another process, at a moment this one cannot
        // observe directly.
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(ClaudeCode::settingsPath()).contains(portText(port)), 15000);
        // Only Claude Code was installed, so refreshing its file must not create one for Codex.
        QVERIFY(!QFileInfo::exists(Codex::hooksPath()));
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
    }
};

// Runs the cases under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(AgentHooksRefreshTest)
#include "AgentHooksRefreshTest.moc"
