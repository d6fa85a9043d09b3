// Permission requests end to end: the real curl hook command posts to the real
// server and prints whatever the user's answer (or its absence) makes of it.

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/LocalServer.h"
#include "common/PermissionHook.h"
#include "common/StoreLookup.h"

#include <QJsonDocument>
#include <QProcess>
#include <QtTest/QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Each test starts a hook process against a server living in the test itself, waits until the
// store shows the request, then answers, kills or supersedes it and reads what the process
// printed. The server and its store are rebuilt for every data row, so ids and counts never carry
// over, while the clock is shared by all rows. Waiting goes through the QTRY macros because they
// keep the event loop turning, and the server needs that loop to reply.
class PermissionCurlTest : public QObject {
    Q_OBJECT

    ManualClock clock;
    // Declared after the clock it is given a pointer to, so it is also destroyed first.
    std::unique_ptr<LocalServer> local;

    BrellEvent event(const QString &id) const { return eventById(local->state, id); }

private Q_SLOTS:
    void init()
    {
        Prefs::registerDefaults();
        local = std::make_unique<LocalServer>(&clock);
        QVERIFY(local->start());
    }
    void cleanup() { local.reset(); }

    void answeredFromTheStore_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("decision");
        QTest::newRow("allow") << int(ApprovalAnswer::allow) << QByteArray(R"({"behavior":"allow"})");
        QTest::newRow("deny") << int(ApprovalAnswer::deny)
                              << QByteArray(R"({"behavior":"deny","message":"The user denied this from Tarnwick."})");
    }
    void answeredFromTheStore()
    {
        QFETCH(int, answer);
        QFETCH(QByteArray, decision);
        Hook hook(local->port, permissionBody(u"s1"_s, u"npm test"_s));
        QVERIFY(hook.started());
        // Session s1 is filed under the id claude-s1. Answering has to wait for this entry, since
        // the process may have started without its request having arrived.
        QTRY_VERIFY(local->state.approvals().contains(u"claude-s1"_s));
        QCOMPARE(event(u"claude-s1"_s).status, EventStatus::waiting);
        QCOMPARE(event(u"claude-s1"_s).subtitle, u"$ npm test"_s);
        QCOMPARE(event(u"claude-s1"_s).app, u"org.gnome.Terminal"_s);
        // Still blocked at this point, so the output read below can only come from the answer.
        QVERIFY(hook.running());

        clock.advance(1);
        local->state.answer(u"claude-s1"_s, static_cast<ApprovalAnswer>(answer));
        QTRY_VERIFY(!hook.running());
        QCOMPARE(hook.exitCode(), 0);
        const QJsonObject reply = QJsonDocument::fromJson(hook.output()).object();
        const QJsonObject output = reply.value(u"hookSpecificOutput"_s).toObject();
        // Output that is not a JSON object parses to an empty one and fails here with size 0.
        QCOMPARE(reply.size(), 1);
        QCOMPARE(output.value(u"hookEventName"_s).toString(), u"PermissionRequest"_s);
        // QJsonObject keeps its keys sorted, so the expected bytes must list behavior before
        // message.
        QCOMPARE(QJsonDocument(output.value(u"decision"_s).toObject()).toJson(QJsonDocument::Compact), decision);
    }

    void killedWhileWaiting()
    {
        Hook hook(local->port, permissionBody(u"s2"_s, u"make"_s));
        QVERIFY(hook.started());
        QTRY_VERIFY(local->state.approvals().contains(u"claude-s2"_s));
        // Nobody answers here: the end of the client alone must clear the approval and take the
        // event out of waiting.
        hook.kill();
        QTRY_VERIFY(local->state.approvals().isEmpty());
        QCOMPARE(event(u"claude-s2"_s).status, EventStatus::info);
        QCOMPARE(event(u"claude-s2"_s).subtitle, u"Answered in the terminal"_s);
    }

    void secondRequestReleasesTheFirst()
    {
        Hook first(local->port, permissionBody(u"s3"_s, u"ls"_s));
        QVERIFY(first.started());
        QTRY_VERIFY(local->state.approvals().contains(u"claude-s3"_s));
        Hook second(local->port, permissionBody(u"s3"_s, u"rm -rf build"_s));
        QVERIFY(second.started());
        // Both requests share the id claude-s3, so looking it up cannot show that the second has
        // arrived; the first process ending does.
        QTRY_VERIFY(!first.running());
        QCOMPARE(first.output(), QByteArray("{}"));
        QCOMPARE(first.exitCode(), 0);

        QVERIFY(second.running());
        // The entry now describes the second command, as ls contains no rm -rf.
        QCOMPARE(local->state.approvals().value(u"claude-s3"_s).risk, u"rm -rf"_s);
        clock.advance(2);
        local->state.answer(u"claude-s3"_s, ApprovalAnswer::deny);
        QTRY_VERIFY(!second.running());
        QVERIFY(second.output().contains("\"behavior\":\"deny\""));
        QCOMPARE(event(u"claude-s3"_s).subtitle, u"Denied · Claude is adjusting"_s);
    }

    void unreadableBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("PermissionRequest please");
        // The inner object is a valid request, so only the enclosing array makes the body
        // unusable.
        QTest::newRow("an array") << QByteArray("[") + permissionBody(u"s4"_s, u"ls"_s) + ']';
        QTest::newRow("members of the wrong type")
            << QByteArray(R"({"hook_event_name":1,"session_id":["s4"],"tool_input":"ls"})");
        QTest::newRow("nested thousands deep") << QByteArray(20'000, '[') + QByteArray(20'000, ']');
        // Well-formed JSON of 990,028 bytes: 26 before the padding and 2 after it.
        QTest::newRow("close to a megabyte without a hook name")
            << QByteArray("{\"session_id\":\"s4\",\"pad\":\"") + QByteArray(990'000, 'a') + "\"}";
    }
    void unreadableBodies()
    {
        QFETCH(QByteArray, body);
        Hook hook(local->port, body);
        QVERIFY(hook.started());
        QTRY_VERIFY(!hook.running());
        // An empty object carries no decision, and the hook gets it without any user action.
        QCOMPARE(hook.output(), QByteArray("{}"));
        QVERIFY(local->state.events().isEmpty());
        QVERIFY(local->state.approvals().isEmpty());
    }
};

QTEST_GUILESS_MAIN(PermissionCurlTest)
#include "PermissionCurlTest.moc"
