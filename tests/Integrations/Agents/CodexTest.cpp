/*
 * Exercises both sides of the Codex connection: the entries written to its hooks.json, and the
 * context and rate limit figures read back from its session logs. The install tests write the
 * hooks file, alter it and write it again, to see what is kept and when a change is reported. The
 * log tests build JSON lines with small helpers and climb the reading path step by step: find a
 * session's file, take its end, pick the newest usable record, and last do it all from a hook
 * body. CODEX_HOME decides where the hooks file and the dated logs lie, so a new TestEnv is made
 * before each test function and each data row.
 */
#include "Integrations/Agents/Codex.h"

#include "common/Files.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QTest>

#include <sys/stat.h>

// The context column of usageFromLog_data has this type, and QTest stores and fetches table cells
// by their meta type.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Session folders are named by the local day, so the moment is converted before its date is taken:
// 00:30 local on 10 March gives sessions/2026/03/10 even where UTC still has the 9th. The home is
// looked up on each call, so a change of CODEX_HOME must come first.
QString dayFolder(const QDateTime &moment)
{
    const QDate day = moment.toLocalTime().date();
    return Codex::home() + QStringLiteral("/sessions/") + day.toString(QStringLiteral("yyyy/MM/dd"));
}

// The total lands in last_token_usage, while total_token_usage is fixed at 999999. A reader that
// took the running sum by mistake would get 100 % for a window of 200000 instead of the expected
// share. The limits are pasted in as raw JSON, and no newline is added, so callers that join
// records supply their own.
QByteArray tokenCount(int total, int window, const QByteArray &limits = "null")
{
    return "{\"timestamp\":\"2026-03-10T08:00:00.000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\","
           "\"info\":{\"total_token_usage\":{\"total_tokens\":999999},\"last_token_usage\":{\"input_tokens\":1,"
           "\"total_tokens\":"
        + QByteArray::number(total) + "},\"model_context_window\":" + QByteArray::number(window)
        + "},\"rate_limits\":" + limits + "}}";
}

// A record that must be passed over as a whole. Its 99 % is there to be noticed if the limits were
// taken from it while the tokens came from an earlier record.
const QByteArray nullInfo
    = "{\"timestamp\":\"2026-03-10T08:00:01.000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\","
      "\"info\":null,\"rate_limits\":{\"primary\":{\"used_percent\":99}}}}";

// Ordinary log lines that fill a log without counting tokens.
QByteArray filler(qsizetype bytes)
{
    // Adds whole lines until the size is reached, so the result can overshoot by part of a line
    // and ends with a newline. The dash, ö and ß take several bytes in UTF-8, so a cut at a fixed
    // byte offset may fall inside a character.
    QByteArray out;
    int i = 0;
    while (out.size() < bytes) {
        out += "{\"timestamp\":\"2026-03-10T08:00:00.000Z\",\"type\":\"response_item\",\"payload\":{\"type\":"
               "\"message\","
               "\"role\":\"assistant\",\"content\":[{\"type\":\"output_text\",\"text\":\"step "
            + QByteArray::number(++i) + " — größer als 256 KiB\"}]}}\n";
    }
    return out;
}

} // namespace

class CodexTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Half an hour past midnight makes the day before matter: a session begun at 23:50 has its log
    // in yesterday's folder.
    const QDateTime m_now = QDateTime(QDate(2026, 3, 10), QTime(0, 30)); // local time, just after midnight

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnv>(); }

    void homeFollowsCodexHome()
    {
        QCOMPARE(Codex::home(), m_env->root() + QStringLiteral("/codex"));
        qunsetenv("CODEX_HOME");
        QCOMPARE(Codex::home(), m_env->home() + QStringLiteral("/.codex"));
        // The trailing slash is deliberate: the path compared below must not contain a double
        // slash.
        qputenv("CODEX_HOME", (m_env->root() + QStringLiteral("/elsewhere/")).toUtf8());
        QCOMPARE(Codex::hooksPath(), m_env->root() + QStringLiteral("/elsewhere/hooks.json"));
    }

    void installWritesCodexsEventsWithoutStatusLine()
    {
        qputenv("CODEX_HOME", (m_env->root() + QStringLiteral("/other codex")).toUtf8());
        QVERIFY(!Codex::isInstalled());
        QCOMPARE(Codex::install(7777), std::nullopt);
        QVERIFY(Codex::isInstalled());
        // If the file can't be opened, the lambda gives empty bytes and the root becomes an empty
        // object, so the comparison of keys below reports the failure.
        const QJsonObject root = QJsonDocument::fromJson([] {
            QFile f(Codex::hooksPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }())
                                     .object();
        QCOMPARE(root.keys(), QStringList { QStringLiteral("hooks") });
        QStringList events = root.value(u"hooks").toObject().keys();
        events.sort();
        QCOMPARE(events,
            QStringList({ QStringLiteral("Interrupt"), QStringLiteral("PermissionRequest"),
                QStringLiteral("PostCompact"), QStringLiteral("PreCompact"), QStringLiteral("PreToolUse"),
                QStringLiteral("SessionEnd"), QStringLiteral("Stop"), QStringLiteral("UserPromptSubmit") }));
        const QJsonObject hooks = root.value(u"hooks").toObject();
        // Codex allows 3 s at most for these and says so on every run otherwise.
        const auto timeoutOf = [&](const char16_t *event) {
            // An event holds an array of groups and a group holds an array of hooks. Index 0 is
            // read at both levels to reach the timeout, in seconds.
            return hooks.value(event)
                .toArray()[0]
                .toObject()
                .value(u"hooks")
                .toArray()[0]
                .toObject()
                .value(u"timeout")
                .toInt();
        };
        QCOMPARE(timeoutOf(u"SessionEnd"), 3);
        QCOMPARE(timeoutOf(u"Interrupt"), 3);
        QCOMPARE(timeoutOf(u"Stop"), 5);
        QCOMPARE(hooks.value(u"PreToolUse").toArray()[0].toObject().value(u"matcher").toString(), QStringLiteral("*"));
        const QJsonObject entry
            = hooks.value(u"PermissionRequest").toArray()[0].toObject().value(u"hooks").toArray()[0].toObject();
        QCOMPARE(entry.value(u"command").toString(),
            ClaudeCode::hookCommand(7777, QStringLiteral("PermissionRequest"), QStringLiteral("/hooks/codex")));
        // A permission request can wait for a person, so it gets ten minutes where Stop gets 5 s.
        QCOMPARE(entry.value(u"timeout").toInt(), 600);
        // Codex shares the hook command builder with Claude Code, but installing for one must not
        // create the other's settings file.
        QVERIFY(!QFileInfo::exists(ClaudeCode::settingsPath()));

        QCOMPARE(Codex::uninstall(), std::nullopt);
        QVERIFY(!Codex::isInstalled());
    }

    // Codex skips a hook whose text changed until the user trusts it again.
    void installTellsWhenTrustedEntriesChange()
    {
        // Starts as true so that the first check proves install sets the flag to false itself and
        // doesn't just leave it alone.
        bool trustLost = true;
        QCOMPARE(Codex::install(7777, &trustLost), std::nullopt);
        QVERIFY2(!trustLost, "a first install replaces nothing");
        QCOMPARE(Codex::install(7777, &trustLost), std::nullopt);
        QVERIFY2(!trustLost, "the same entries again");
        QCOMPARE(Codex::install(7778, &trustLost), std::nullopt);
        QVERIFY2(trustLost, "a new port changes every command");

        // An entry of an older version, with the old command, counts as well.
        QJsonObject root = QJsonDocument::fromJson(readBytes(Codex::hooksPath())).object();
        QJsonObject hooks = root.value(u"hooks").toObject();
        hooks.remove(u"Interrupt");
        // The hooks were taken out of root as a copy, so the removal has no effect on the file's
        // content until they are put back.
        root.insert(u"hooks", hooks);
        writeBytes(Codex::hooksPath(), QJsonDocument(root).toJson());
        QCOMPARE(Codex::install(7778, &trustLost), std::nullopt);
        QVERIFY2(trustLost, "an added event is a changed set of hooks");

        // Hooks of the version that sent no window: same port, other text.
        QByteArray older = readBytes(Codex::hooksPath());
        // The backslashes belong to the searched text: the command is stored inside a JSON string,
        // where its quotes are escaped.
        older.replace(QByteArray(R"( -H \"X-Brell-Window: $brell_window\")"), QByteArray());
        // Makes sure the replacement found something. Otherwise the file would be unchanged and
        // the install below would rightly report no lost trust, which would look like a fault in
        // install.
        QVERIFY(older != readBytes(Codex::hooksPath()));
        writeBytes(Codex::hooksPath(), older);
        QCOMPARE(Codex::install(7778, &trustLost), std::nullopt);
        QVERIFY2(trustLost, "the window header changes the hook text");
        QCOMPARE(Codex::install(7778, &trustLost), std::nullopt);
        QVERIFY2(!trustLost, "said once: the next start finds the new text");
    }

    void claudeEntriesAreNotCodexEntries()
    {
        // Both markers share no prefix, so neither writer removes the other's entries.
        QCOMPARE(ClaudeCode::writeHooks(Codex::hooksPath(), Codex::hookEvents(), ClaudeCode::marker, 7777, false),
            std::nullopt);
        // The file already holds Claude Code's entries for the same events, so install has to add
        // beside them and uninstall has to pick out its own.
        QCOMPARE(Codex::install(7777), std::nullopt);
        QCOMPARE(Codex::uninstall(), std::nullopt);
        QFile f(Codex::hooksPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("/hooks/claude"));
        QVERIFY(!text.contains("/hooks/codex"));
    }

    void sessionLogLooksInTodayThenYesterday()
    {
        const QString today = dayFolder(m_now);
        const QString yesterday = dayFolder(m_now.addSecs(-86400));
        const QString older = dayFolder(m_now.addSecs(-2 * 86400));
        QVERIFY(today.endsWith(u"/2026/03/10"));
        QVERIFY(yesterday.endsWith(u"/2026/03/09"));
        writeBytes(today + QStringLiteral("/rollout-2026-03-10T00-10-00-aaa.jsonl"), "{}");
        writeBytes(yesterday + QStringLiteral("/rollout-2026-03-09T23-50-00-bbb.jsonl"), "{}");
        // A session id seen on both days: today's folder is looked at first.
        writeBytes(yesterday + QStringLiteral("/rollout-2026-03-09T21-00-00-aaa.jsonl"), "{}");
        writeBytes(older + QStringLiteral("/rollout-2026-03-08T10-00-00-ccc.jsonl"), "{}");
        writeBytes(yesterday + QStringLiteral("/rollout-2026-03-09T22-00-00-xaaa.jsonl.bak"), "{}");

        QCOMPARE(Codex::sessionLog(QStringLiteral("aaa"), m_now),
            today + QStringLiteral("/rollout-2026-03-10T00-10-00-aaa.jsonl"));
        QCOMPARE(Codex::sessionLog(QStringLiteral("bbb"), m_now),
            yesterday + QStringLiteral("/rollout-2026-03-09T23-50-00-bbb.jsonl"));
        // The file for ccc exists, but two days back is beyond the search.
        QCOMPARE(Codex::sessionLog(QStringLiteral("ccc"), m_now), std::nullopt);
        // The whole id has to match: "aa" is the end of "aaa", yet it finds nothing.
        QCOMPARE(Codex::sessionLog(QStringLiteral("aa"), m_now), std::nullopt);
        // An id with slashes and dots gives no log instead of leading out of the day's folder.
        QCOMPARE(Codex::sessionLog(QStringLiteral("../2026/03/08/rollout"), m_now), std::nullopt);
    }

    void tailReadsOnlyTheLast256KiB()
    {
        const QString path = m_env->root() + QStringLiteral("/big.jsonl");
        const QByteArray early = tokenCount(1000, 100000) + "\n";
        // The early record lies more than 400 KiB before the end, out of reach of a 256 KiB tail,
        // while the last two records are well inside it.
        QByteArray content = early + filler(400 * 1024) + tokenCount(50000, 200000) + "\n" + nullInfo + "\n";
        writeBytes(path, content);
        const auto text = Codex::tail(path);
        QVERIFY(text);
        // The cut can split a multi-byte character and cost the text up to three bytes, hence the
        // margin of 4.
        QCOMPARE(text->toUtf8().size() >= Codex::tailBytes - 4, true);
        QVERIFY(text->endsWith(QString::fromUtf8(nullInfo + "\n")));
        QVERIFY(!text->contains(QString::fromUtf8(early)));

        writeBytes(path, "short\n");
        QCOMPARE(Codex::tail(path), QStringLiteral("short\n"));
        QCOMPARE(Codex::tail(m_env->root() + QStringLiteral("/missing.jsonl")), std::nullopt);
        QCOMPARE(Codex::tail(m_env->root()), std::nullopt);
        // A FIFO would block the reader forever: not a file to read.
        const QString fifo = m_env->root() + QStringLiteral("/fifo");
        // Nothing ever opens the FIFO for writing, so a plain blocking open for reading would hang
        // the test here.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(Codex::tail(fifo), std::nullopt);
    }

    void usageFromLog_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<bool>("found");
        QTest::addColumn<std::optional<double>>("context");
        QTest::addColumn<bool>("hasQuota");
        using D = std::optional<double>;
        // Context is the share of the window in percent: 50000 of 200000 gives 25. In the rows
        // below, 300000 of 200000 would be 150 and is held at 100, and a window of zero leaves the
        // context empty though the record still counts as found.
        QTest::newRow("a quarter of the window") << tokenCount(50000, 200000) << true << D(25) << false;
        QTest::newRow("window of zero gives no context") << tokenCount(50000, 0) << true << D() << false;
        QTest::newRow("more than the window is capped") << tokenCount(300000, 200000) << true << D(100) << false;
        QTest::newRow("null info falls back to the record before") << tokenCount(20000, 200000) + "\n" + nullInfo + "\n"
                                                                   << true << D(10) << false;
        QTest::newRow("the newest record wins")
            << tokenCount(20000, 200000) + "\n" + tokenCount(40000, 200000) << true << D(20) << false;
        // An object, even an empty one, makes a quota; the default "null" of the rows above makes
        // none.
        QTest::newRow("empty limits object still gives a quota") << tokenCount(1, 100, "{}") << true << D(1) << true;
        QTest::newRow("only null info") << nullInfo << false << D() << false;
        // The first 30 bytes end inside the timestamp, so the rest starts with ":00.000Z". It
        // still contains the word token_count but no longer parses, just like the first line of a
        // tail that was cut.
        QTest::newRow("a cut first line is skipped") << tokenCount(1, 100).mid(30) << false << D() << false;
        QTest::newRow("records without the token_count word are not read")
            << QByteArray("{\"payload\":{\"type\":\"turn_context\",\"info\":{\"model_context_window\":5}}}") << false
            << D() << false;
        QTest::newRow("no records") << QByteArray("\n\n") << false << D() << false;
    }
    void usageFromLog()
    {
        QFETCH(QByteArray, log);
        QFETCH(bool, found);
        QFETCH(std::optional<double>, context);
        QFETCH(bool, hasQuota);
        const auto usage = Codex::usageFromLog(QString::fromUtf8(log));
        QCOMPARE(usage.has_value(), found);
        // The comparison above has shown that nothing was expected, and the checks below would
        // read an empty optional.
        if (!usage)
            return;
        QCOMPARE(usage->usage.context, context);
        QCOMPARE(usage->usage.cost, std::nullopt);
        QCOMPARE(usage->quota.has_value(), hasQuota);
    }

    void rateLimitWindows()
    {
        const QDateTime now(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
        // The first window has only a relative reset, counted from the given time: 09:00 plus 3600
        // s is 10:00. The second has both kinds and the absolute one wins: 1773219600 is 09:00 UTC
        // on 11 March, where 5 s would give 09:00:05 on the 10th. It also lacks window_minutes and
        // still fills the week.
        const QByteArray limits
            = "{\"primary\":{\"used_percent\":81.5,\"window_minutes\":300,\"resets_in_seconds\":3600},"
              "\"secondary\":{\"used_percent\":12,\"resets_at\":1773219600,\"resets_in_seconds\":5}}";
        const auto usage = Codex::usageFromLog(QString::fromUtf8(tokenCount(1, 2, limits)), now);
        QVERIFY(usage && usage->quota);
        QCOMPARE(usage->quota->fiveHour, 81.5);
        QCOMPARE(usage->quota->fiveHourResets, now.addSecs(3600));
        QCOMPARE(usage->quota->week, 12.0);
        QCOMPARE(usage->quota->weekResets, QDateTime::fromSecsSinceEpoch(1773219600, Qt::UTC));

        // Values of the wrong type are dropped, not converted: the text "5" doesn't become 5 %.
        // The limits are still an object, so a quota exists with nothing in it.
        const auto partial = Codex::usageFromLog(
            QString::fromUtf8(tokenCount(1, 2, "{\"primary\":\"x\",\"secondary\":{\"used_percent\":\"5\"}}")), now);
        QVERIFY(partial && partial->quota);
        QCOMPARE(*partial->quota, Quota {});
    }

    // A long session log in the dated folders, as Codex keeps them.
    void hookFindsTheSessionLog()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString log = dayFolder(now) + QStringLiteral("/rollout-2026-03-10T08-00-00-0199a1b2-c3d4.jsonl");
        // The first record, 10 %, lies before the tail. Inside it, the null record is skipped and
        // 30000 of 200000 gives 15 %, with the 40 % limit from that same record. Closing with
        // filler shows that the record needn't be on the last line.
        writeBytes(log,
            tokenCount(10000, 100000) + "\n" + filler(300 * 1024)
                + tokenCount(30000, 200000, "{\"primary\":{\"used_percent\":40,\"resets_in_seconds\":60}}") + "\n"
                + nullInfo + "\n" + filler(2000));
        const auto report
            = Codex::usageFromHook("{\"session_id\":\"0199a1b2-c3d4\",\"hook_event_name\":\"Stop\"}", now);
        QVERIFY(report);
        QCOMPARE(report->session, QStringLiteral("0199a1b2-c3d4"));
        QCOMPARE(report->usage.context, 15.0);
        QCOMPARE(report->usage.cost, std::nullopt);
        QVERIFY(report->quota);
        QCOMPARE(report->quota->fiveHour, 40.0);

        // transcript_path wins over the dated folder.
        const QString transcript = m_env->root() + QStringLiteral("/transcript.jsonl");
        writeBytes(transcript, tokenCount(1000, 100000));
        // The dated log is still there and would give 15 %, so a context of 1 % can come only from
        // the transcript.
        const auto chosen = Codex::usageFromHook(
            "{\"session_id\":\"0199a1b2-c3d4\",\"transcript_path\":\"" + transcript.toUtf8() + "\"}", now);
        QVERIFY(chosen);
        QCOMPARE(chosen->usage.context, 1.0);
    }

    void hookWithoutUsableLog_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The transcript can't make up for a missing session_id: without it there is no session to
        // report on.
        QTest::newRow("no session_id") << QByteArray("{\"transcript_path\":\"/etc/hostname\"}");
        QTest::newRow("not an object") << QByteArray("[\"s\"]");
        QTest::newRow("no log for the session") << QByteArray("{\"session_id\":\"nobody\"}");
        QTest::newRow("transcript that does not exist")
            << QByteArray("{\"session_id\":\"s\",\"transcript_path\":\"/nonexistent/x.jsonl\"}");
        QTest::newRow("transcript without records")
            << QByteArray("{\"session_id\":\"s\",\"transcript_path\":\"/etc/hostname\"}");
        // Zero bytes come from this device without end, so the call has to return empty-handed and
        // not read on.
        QTest::newRow("device as transcript") << QByteArray("{\"session_id\":\"s\",\"transcript_path\":\"/dev/zero\"}");
    }
    void hookWithoutUsableLog()
    {
        QFETCH(QByteArray, body);
        QCOMPARE(Codex::usageFromHook(body), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(CodexTest)
#include "CodexTest.moc"
