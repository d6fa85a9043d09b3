// GitHub Copilot CLI: its hook file, and a session recorded from the real
// program (version 1.0.102) replayed through the hook route.

#include "Integrations/Agents/CopilotCli.h"

#include "common/Files.h"
#include "common/HookRig.h"
#include "common/StoreLookup.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The recorded session: each line names the hook event and carries its body.
QList<std::pair<QString, QByteArray>> recordedSession()
{
    // TARNWICK_SOURCE must name the source tree. If it doesn't, the file can't be opened and the
    // list is empty, which the tests notice by the number of calls or by a missing permission
    // call.
    QFile file(
        qEnvironmentVariable("TARNWICK_SOURCE") + u"/tests/Integrations/Agents/fixtures/copilot/session.jsonl"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<QString, QByteArray>> calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        // The piece after the last newline parses to an empty object and is dropped here, as is a
        // line that isn't JSON. Bodies are written out again in compact form, so they match the
        // recording in content but not byte for byte.
        if (!call.isEmpty())
            calls.append({ call.value(u"event"_s).toString(),
                QJsonDocument(call.value(u"body"_s).toObject()).toJson(QJsonDocument::Compact) });
    }
    return calls;
}

} // namespace

// Each test posts hook calls to a fresh HookRig and reads the effect from rig->state. The returned
// HookCall tells whether Copilot has its answer yet: most events are answered at once, while a
// permission request is held until the user decides or its entry goes away.
class CopilotCliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HookRig> rig;

    // Copilot's event name travels in the route and not in the body, so the same body can mean
    // different things under different events.
    std::shared_ptr<HookCall> post(const QString &event, const QByteArray &body)
    {
        return rig->post(u"/hooks/copilot/"_s + event, body);
    }

    // Replays the recorded session up to the permission request; returns its call.
    std::shared_ptr<HookCall> replayUntilPermission()
    {
        for (const auto &[event, body] : recordedSession()) {
            const auto call = post(event, body);
            if (event == u"permissionRequest"_s)
                return call;
            // Calls before the permission request must be answered at once and with nothing in the
            // reply. If one isn't, the null result makes the caller's QVERIFY fail; the same
            // happens when the recording has no permission request.
            if (!call->finished || !call->body.isEmpty())
                return {};
        }
        return {};
    }

    // The id of an entry is the agent's name, a dash and the session id, so sessionId "s1" appears
    // as copilot-s1.
    static inline const QString id = u"copilot-3e0c68d2-dc48-4d54-96d3-b49850c2e39e"_s;

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<HookRig>();
        // A value left by the caller's shell or by an earlier test would move the hook folder away
        // from the rig's home.
        qunsetenv("COPILOT_HOME");
    }
    // QTest runs this after a failed test as well. Resetting here destroys the old rig before init
    // builds the next, whereas assigning over it would have both alive for a moment.
    void cleanup() { rig.reset(); }

    void recordedSessionIsLive()
    {
        const auto calls = recordedSession();
        // Must come before the indexing below, which reaches up to 6. Calls 0, 3 and 4 are not
        // posted, so the states checked here result from the other four alone.
        QCOMPARE(calls.size(), 7);
        post(calls[1].first, calls[1].second);
        BrellEvent e = eventById(*rig->state, id);
        QCOMPARE(e.source, u"copilot"_s);
        QCOMPARE(e.title, u"web"_s);
        QCOMPARE(e.status, EventStatus::running);
        QCOMPARE(e.subtitle, u"“RUN echo ran > ran.txt”"_s);
        // The same entry is updated: the command of the tool call takes the place of the prompt in
        // the subtitle.
        post(calls[2].first, calls[2].second);
        QCOMPARE(eventById(*rig->state, id).subtitle, u"$ echo ran > ran.txt"_s);

        // The turn ends, then the session: the brell says so, then lets it go.
        post(calls[5].first, calls[5].second);
        QCOMPARE(eventById(*rig->state, id).status, EventStatus::success);
        post(calls[6].first, calls[6].second);
        QVERIFY(!rig->shows(id));
    }

    void permissionAnswers_data()
    {
        // The answer passes through the table as an int and is cast back to ApprovalAnswer in the
        // test.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QJsonObject>("reply");
        QTest::newRow("allow") << int(ApprovalAnswer::allow) << QJsonObject { { u"behavior"_s, u"allow"_s } };
        QTest::newRow("deny") << int(ApprovalAnswer::deny)
                              << QJsonObject { { u"behavior"_s, u"deny"_s },
                                     { u"message"_s, u"The user denied this from Tarnwick."_s } };
    }
    void permissionAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QJsonObject, reply);
        const auto call = replayUntilPermission();
        QVERIFY(call);
        // The call stays open while the approval waits, which is what keeps Copilot from going on.
        QVERIFY(!call->finished);
        const Approval approval = rig->state->approvals().value(id);
        // Only allow and deny are on offer for Copilot, so there is no third row for a lasting
        // permission.
        QVERIFY(!approval.canAlways);
        QCOMPARE(eventById(*rig->state, id).status, EventStatus::waiting);
        QCOMPARE(eventById(*rig->state, id).subtitle, u"$ echo ran > ran.txt"_s);

        rig->clock.advance(2);
        // Answering finishes the held call and fills its body. The shared pointer keeps the call
        // readable here after that.
        rig->state->answer(id, static_cast<ApprovalAnswer>(answer));
        QVERIFY(call->finished);
        QCOMPARE(call->body, reply);
    }

    // Copilot's tools read as Claude Code's, so that subtitles, risks and
    // previews come out the same.
    void toolsReadAsClaudes_data()
    {
        QTest::addColumn<QJsonObject>("hook");
        QTest::addColumn<QString>("subtitle");
        // In these two columns -1 means that there is no diff at all, as opposed to a diff that
        // adds or removes 0 lines. An empty risk means none was found.
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("risk");
        // Line "a" is the same on both sides and b becomes B, so one line is added and one
        // removed.
        QTest::newRow("edit") << QJsonObject { { u"toolName"_s, u"edit"_s },
            { u"toolInput"_s,
                QJsonObject { { u"path"_s, u"/home/dev/web/a.txt"_s }, { u"old_str"_s, u"a\nb\n"_s },
                    { u"new_str"_s, u"a\nB\n"_s } } } }
                              << u"Edit a.txt?"_s << 1 << 1 << QString();
        // A new file has no old side, so its single line counts as added and nothing as removed.
        // The risk comes from the file's name.
        QTest::newRow("create") << QJsonObject { { u"toolName"_s, u"create"_s },
            { u"toolInput"_s, QJsonObject { { u"path"_s, u"/home/dev/web/.env"_s }, { u"file_text"_s, u"K=1\n"_s } } } }
                                << u"Write .env?"_s << 1 << 0 << u".env file"_s;
        // Here toolInput is plain text and not an object. Only the -old and +new lines count; the
        // *** lines are left out.
        QTest::newRow("apply_patch's free text") << QJsonObject { { u"toolName"_s, u"apply_patch"_s },
            { u"toolInput"_s, u"*** Begin Patch\n*** Update File: a.txt\n-old\n+new\n*** End Patch\n"_s } }
                                                 << u"Apply patch?"_s << 1 << 1 << QString();
        QTest::newRow("a risky command") << QJsonObject { { u"toolName"_s, u"bash"_s },
            { u"toolInput"_s, QJsonObject { { u"command"_s, u"sudo rm -rf /"_s } } } }
                                         << u"$ sudo rm -rf /"_s << -1 << -1 << u"sudo"_s;
        QTest::newRow("a tool of its own keeps its name") << QJsonObject { { u"toolName"_s, u"sql"_s },
            { u"toolInput"_s, QJsonObject { { u"query"_s, u"select 1"_s } } } }
                                                          << u"sql"_s << -1 << -1 << QString();
    }
    void toolsReadAsClaudes()
    {
        QFETCH(QJsonObject, hook);
        QFETCH(QString, subtitle);
        QFETCH(int, added);
        QFETCH(int, removed);
        QFETCH(QString, risk);
        // Session and folder are the same for all rows. The edited paths lie in this folder, and
        // the subtitles show just the file name.
        hook.insert(u"sessionId"_s, u"s1"_s);
        hook.insert(u"cwd"_s, u"/home/dev/web"_s);
        const auto call = post(u"permissionRequest"_s, QJsonDocument(hook).toJson());
        QVERIFY(!call->finished);
        QCOMPARE(eventById(*rig->state, u"copilot-s1"_s).subtitle, subtitle);
        const Approval approval = rig->state->approvals().value(u"copilot-s1"_s);
        QCOMPARE(approval.risk.value_or(QString()), risk);
        QCOMPARE(approval.diff ? approval.diff->added : -1, added);
        QCOMPARE(approval.diff ? approval.diff->removed : -1, removed);
        // Removing the entry has to finish the held call, since nobody could answer it any more
        // and Copilot would wait until its timeout.
        rig->state->remove(u"copilot-s1"_s);
        QVERIFY(call->finished);
    }

    void unknownCallsAreAnsweredEmpty_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("an event with no meaning here") << u"sessionStart"_s << QByteArray(R"({"sessionId":"s1"})");
        QTest::newRow("an event Tarnwick does not know") << u"somethingNew"_s << QByteArray(R"({"sessionId":"s1"})");
        QTest::newRow("not JSON") << u"preToolUse"_s << QByteArray("{");
    }
    void unknownCallsAreAnsweredEmpty()
    {
        QFETCH(QString, event);
        QFETCH(QByteArray, body);
        const auto call = post(event, body);
        QVERIFY(call->finished);
        QCOMPARE(call->body, QJsonObject());
        // Looks for any entry from Copilot instead of a certain id, because a body that doesn't
        // parse has no session id to look for.
        QVERIFY(std::none_of(rig->state->events().begin(), rig->state->events().end(),
            [](const BrellEvent &e) { return e.source == u"copilot"_s; }));
    }

    // Connecting writes a file of Tarnwick's own beside the user's hook files
    // and disconnecting removes exactly that file.
    void hookFile()
    {
        const QString folder = rig->env.home() + u"/.copilot/hooks"_s;
        writeBytes(
            folder + u"/mine.json"_s, R"({"version":1,"hooks":{"sessionEnd":[{"type":"command","bash":"true"}]}})");
        QCOMPARE(CopilotCli::hooksPath(), folder + u"/tarnwick.json"_s);
        QVERIFY(!CopilotCli::isInstalled());

        // Install and uninstall return an error if there is one, so the negation means success.
        QVERIFY(!CopilotCli::install(7777));
        QVERIFY(CopilotCli::isInstalled());
        const QJsonObject file = readJson(CopilotCli::hooksPath());
        QCOMPARE(file.value(u"version"_s).toInt(), 1);
        const QJsonObject hooks = file.value(u"hooks"_s).toObject();
        QCOMPARE(hooks.keys().size(), CopilotCli::hookEvents().size());
        // Entries stand directly under the event, without the extra level of groups that Codex and
        // Gemini CLI have.
        const QJsonObject permission = hooks.value(u"permissionRequest"_s).toArray().at(0).toObject();
        QCOMPARE(permission.value(u"type"_s).toString(), u"command"_s);
        QCOMPARE(permission.value(u"timeoutSec"_s).toInt(), 600);
        // The space at the end of the searched text makes sure that the address stops right after
        // the event name.
        QVERIFY(permission.value(u"bash"_s).toString().contains(
            u"http://127.0.0.1:7777/hooks/copilot/permissionRequest "_s));
        QCOMPARE(hooks.value(u"agentStop"_s).toArray().at(0).toObject().value(u"timeoutSec"_s).toInt(), 5);

        // Another port rewrites it; disconnecting leaves the user's file alone.
        QVERIFY(!CopilotCli::install(8123));
        QVERIFY(readBytes(CopilotCli::hooksPath()).contains("127.0.0.1:8123/hooks/copilot/"));
        QVERIFY(!CopilotCli::uninstall());
        QVERIFY(!QFile::exists(CopilotCli::hooksPath()));
        QVERIFY(QFile::exists(folder + u"/mine.json"_s));
        // With the file already gone, disconnecting again is not an error.
        QVERIFY(!CopilotCli::uninstall());

        // COPILOT_HOME moves the whole folder.
        qputenv("COPILOT_HOME", (rig->env.root() + u"/elsewhere"_s).toUtf8());
        QVERIFY(!CopilotCli::install(7777));
        // The variable stands for the .copilot folder itself, so hooks follows directly below it.
        QVERIFY(QFile::exists(rig->env.root() + u"/elsewhere/hooks/tarnwick.json"_s));
    }

    void foreignFileOfOurNameIsKept()
    {
        // Valid JSON in the right place, but with nothing in it that marks it as Tarnwick's. Both
        // install and uninstall must then return an error and leave every byte as it was.
        const QByteArray theirs = R"({"version":1,"hooks":{}})";
        writeBytes(CopilotCli::hooksPath(), theirs);
        const auto installed = CopilotCli::install(7777);
        QVERIFY(installed);
        QVERIFY(installed->description.contains(u"was not written by Tarnwick"_s));
        QVERIFY(CopilotCli::uninstall());
        QCOMPARE(readBytes(CopilotCli::hooksPath()), theirs);
    }
};

QTEST_GUILESS_MAIN(CopilotCliTest)
#include "CopilotCliTest.moc"
