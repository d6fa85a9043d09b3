// Usage reports end to end: the installed status-line wrapper and the installed
// Codex hook commands, run by sh, post to the real server; the store records
// the sessions' context, cost and rate limits.

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"
#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/Files.h"
#include "common/LocalServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Takes the last entry under the event and the first command in it. With {"hooks":{"Stop":[A,B]}}
// it returns the first command of B.
QString installedCommand(const QString &file, const QString &event)
{
    return readJson(file)[u"hooks"_s][event].toArray().last()[u"hooks"_s][0][u"command"_s].toString();
}

} // namespace

class AgentUsageRoutesTest : public QObject {
    Q_OBJECT

    ManualClock clock;
    // Given a pointer to clock, so clock must be declared first and outlive it. Each test gets a
    // new server and with it an empty state.
    std::unique_ptr<LocalServer> local;

    // Runs a command as the agents do, the event loop serving meanwhile.
    QByteArray runShell(const QString &command, const QByteArray &input)
    {
        // The server lives in this same thread. A plain wait for the process would block it, and
        // the command's request would get no answer until a timeout, so the loop alternates
        // between serving events and short waits.
        QProcess process;
        process.start(u"/bin/sh"_s, { u"-c"_s, command });
        if (!process.waitForStarted())
            return "not started";
        process.write(input);
        // Commands that read standard input to its end, such as cat or curl with @-, would wait
        // forever without this.
        process.closeWriteChannel();
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && timer.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process.waitForFinished(5);
        }
        // After 15 seconds the loop gives up and this returns what has been printed so far, so a
        // hung command shows as a failed comparison.
        return process.readAllStandardOutput();
    }

private Q_SLOTS:
    void init()
    {
        Prefs::registerDefaults();
        local = std::make_unique<LocalServer>(&clock);
        QVERIFY(local->start());
    }
    void cleanup() { local.reset(); }

    void statusLineReportsClaudeUsage()
    {
        // A status line the user already had. It prints a prefix and then copies its input, so the
        // output shows both that it still runs and that it gets the full status text.
        writeBytes(ClaudeCode::settingsPath(),
            "{\"statusLine\": {\"type\": \"command\", \"command\": \"printf 'Opus | '; cat\"}}");
        QCOMPARE(ClaudeCode::install(local->port), std::nullopt);
        // Read again after the install, which has put its wrapper in place of the user's command.
        const QString wrapper = readJson(ClaudeCode::settingsPath())[u"statusLine"_s][u"command"_s].toString();

        // The two reset times come in different forms, epoch seconds and ISO text, and both must
        // end up as UTC times in the quota.
        const QByteArray status = "{\"session_id\":\"4f2a\",\"model\":{\"display_name\":\"Opus\"},"
                                  "\"context_window\":{\"used_percentage\":42},\"cost\":{\"total_cost_usd\":0.75},"
                                  "\"rate_limits\":{\"five_hour\":{\"used_percentage\":30,\"resets_at\":1800003600},"
                                  "\"seven_day\":{\"used_percentage\":12,\"resets_at\":\"2027-01-20T00:00:00Z\"}}}";
        // The wrapper may add nothing of its own to the output, since the output is what the
        // status line shows.
        QCOMPARE(runShell(wrapper, status), "Opus | " + status);
        // The report may arrive after the wrapper has ended, hence the wait. Sessions are keyed by
        // agent and id, here "claude-" and "4f2a".
        QTRY_VERIFY(local->state.usage().contains(u"claude-4f2a"_s));
        QCOMPARE(local->state.usage()[u"claude-4f2a"_s], (SessionUsage { 42.0, 0.75 }));
        const Quota expected { 30.0, QDateTime::fromSecsSinceEpoch(1800003600, Qt::UTC), 12.0,
            QDateTime(QDate(2027, 1, 20), QTime(0, 0), Qt::UTC) };
        QCOMPARE(local->state.quotas().value(u"Claude"_s), expected);

        // A status body without a session changes nothing.
        runShell(wrapper, "{\"context_window\":{\"used_percentage\":99}}");
        // Sent second as a marker: once 43 has arrived, the size check shows that the body without
        // a session has left no entry.
        runShell(wrapper, "{\"session_id\":\"4f2a\",\"context_window\":{\"used_percentage\":43}}");
        QTRY_COMPARE(local->state.usage()[u"claude-4f2a"_s].context, 43.0);
        QCOMPARE(local->state.usage().size(), 1);
    }

    void statusRouteAnswersEmptyObject()
    {
        const QString post = u"curl -s -X POST -H 'Content-Type: application/json' --data-binary @- "_s
            + u"http://127.0.0.1:%1/hooks/claude/status"_s.arg(local->port);
        // Posted with curl directly, past the wrapper, to see the raw reply. Text that is not JSON
        // gets the same empty object as a good body.
        QCOMPARE(runShell(post, "{\"session_id\":\"s\"}"), QByteArray("{}"));
        QCOMPARE(runShell(post, "not json"), QByteArray("{}"));
    }

    void codexHooksReportUsageFromTheSessionLog()
    {
        QCOMPARE(Codex::install(local->port), std::nullopt);
        const QString log = Codex::home() + u"/sessions/2027/01/15/rollout-2027-01-15T08-00-00-0199c0de.jsonl"_s;
        // The last record has no numbers, so the reader must take them from the one before: 50000
        // of 200000 tokens is 25 percent. No cost is given, so it stays unset rather than 0.
        writeBytes(log,
            "{\"type\":\"session_meta\",\"payload\":{\"id\":\"0199c0de\"}}\n"
            "{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{\"last_token_usage\":"
            "{\"total_tokens\":50000},\"model_context_window\":200000},\"rate_limits\":{\"primary\":"
            "{\"used_percent\":82,\"resets_in_seconds\":3600},\"secondary\":{\"used_percent\":7}}}}\n"
            "{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":null}}\n");
        const QString body
            = u"{\"session_id\":\"0199c0de\",\"hook_event_name\":\"UserPromptSubmit\","
              "\"cwd\":\"/home/dev/api\",\"prompt\":\"add tests\",\"transcript_path\":\"%1\"}"_s.arg(log);
        runShell(installedCommand(Codex::hooksPath(), u"UserPromptSubmit"_s), body.toUtf8());

        QTRY_VERIFY(local->state.usage().contains(u"codex-0199c0de"_s));
        QCOMPARE(local->state.usage()[u"codex-0199c0de"_s], (SessionUsage { 25.0, std::nullopt }));
        const Quota quota = local->state.quotas().value(u"Codex"_s);
        QCOMPARE(quota.fiveHour, 82.0);
        // The log gives the reset as seconds from now, so the expected time is reckoned from the
        // manual clock and is exact.
        QCOMPARE(quota.fiveHourResets, clock.time.addSecs(3600));
        QCOMPARE(quota.week, 7.0);
        QVERIFY(!local->state.quotas().contains(u"Claude"_s));
    }

    void codexHookWithoutEventRecordsNoUsage()
    {
        QCOMPARE(Codex::install(local->port), std::nullopt);
        const QString log = local->env.root() + u"/transcript.jsonl"_s;
        // If this record were read, it would give a context of 50 percent, so an empty usage at
        // the end proves that neither route used it.
        writeBytes(log,
            "{\"payload\":{\"type\":\"token_count\",\"info\":{\"last_token_usage\":{\"total_tokens\":1},"
            "\"model_context_window\":2}}}\n");
        // An event the integration ignores, so no usage step either.
        const QString body
            = u"{\"session_id\":\"s3\",\"hook_event_name\":\"SessionStart\",\"transcript_path\":\"%1\"}"_s.arg(log);
        runShell(installedCommand(Codex::hooksPath(), u"Stop"_s), body.toUtf8());
        // The same body through the Claude Code route never reads Codex logs.
        ClaudeCode::install(local->port);
        const QString stop
            = u"{\"session_id\":\"s3\",\"hook_event_name\":\"Stop\",\"transcript_path\":\"%1\"}"_s.arg(log);
        runShell(installedCommand(ClaudeCode::settingsPath(), u"Stop"_s), stop.toUtf8());
        // The Claude Code event is posted last, so its arrival shows that the server has had both
        // requests before the usage is checked.
        QTRY_VERIFY(!local->state.events().isEmpty());
        QVERIFY(local->state.usage().isEmpty());
    }
};

QTEST_GUILESS_MAIN(AgentUsageRoutesTest)
#include "AgentUsageRoutesTest.moc"
