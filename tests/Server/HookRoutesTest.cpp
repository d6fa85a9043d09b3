// The agents' hook routes, driven in process with hook bodies of the shapes
// Claude Code and Codex send.

#include "Server/EventRouter.h"

#include "Platform/TerminalWindows.h"

#include "Integrations/Agents/TranscriptWatch.h"
#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/Files.h"
#include "common/StoreLookup.h"
#include "common/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// What became of one posted hook. While finished is false the router is holding the request;
// finished without a response means the exchange ended unanswered.
struct Call {
    bool finished = false;
    std::optional<EventServer::Response> response;
    // Without a response, or with a body that is no JSON object, this is an empty object, so
    // lookups in it give undefined values and do not fail.
    QJsonObject body() const { return QJsonDocument::fromJson(response ? response->body : QByteArray()).object(); }
};

// Adds the members that the tests' hooks have in common. They are inserted last and so replace
// members of the same name. The session ends up in the event id: with the default s1, a hook sent
// to the claude route is about claude-s1 and one sent to the codex route about codex-s1.
QByteArray hook(QJsonObject members, const QString &event, const QString &session = u"s1"_s)
{
    members.insert(u"hook_event_name"_s, event);
    members.insert(u"session_id"_s, session);
    members.insert(u"cwd"_s, u"/home/dev/web"_s);
    members.insert(u"transcript_path"_s, u"/home/dev/.claude/projects/web/s1.jsonl"_s);
    return QJsonDocument(members).toJson(QJsonDocument::Compact);
}

// Without suggestions the member is left out altogether, so the router sees a missing member and
// not an empty list.
QByteArray permission(const QJsonObject &input, const QString &tool = u"Bash"_s, const QJsonArray &suggestions = {})
{
    QJsonObject members { { u"tool_name"_s, tool }, { u"tool_input"_s, input },
        { u"permission_mode"_s, u"default"_s } };
    if (!suggestions.isEmpty())
        members.insert(u"permission_suggestions"_s, suggestions);
    return hook(members, u"PermissionRequest"_s);
}

// A suggestion to allow npm test in Bash from now on. QJsonObject keeps its keys sorted, so the
// order written here is not the order in the expected answers, where behavior comes first.
QJsonObject rule()
{
    return QJsonObject { { u"type"_s, u"addRules"_s },
        { u"rules"_s,
            QJsonArray { QJsonObject { { u"toolName"_s, u"Bash"_s }, { u"ruleContent"_s, u"npm test"_s } } } },
        { u"behavior"_s, u"allow"_s }, { u"destination"_s, u"localSettings"_s } };
}

// A desktop whose active window is set by the test; records whom it was asked about.
class FakeTerminals final : public TerminalWindows {
public:
    bool active = false;
    QList<Sender> asked;
    // The answer is fixed when the question is asked, since active is copied into the timer's
    // lambda. If context is deleted before the timer fires, done is not called.
    void isActive(const Sender &sender, QObject *context, std::function<void(bool)> done) override
    {
        asked.append(sender);
        // Like a multiplexer's answer: a moment later.
        QTimer::singleShot(0, context, [done, now = active] { done(now); });
    }
    bool activate(const Sender &) override { return false; }
};

} // namespace

// Each test starts with a fresh state and router and hands its hooks straight to the router, with
// no socket between. The effect is then read from two sides: the answer recorded in the Call, and
// the events, approvals, plans or subagents in the state.
class HookRoutesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // The state is given its address, so the clock is declared first and destroyed later. Tests
    // move its time by hand.
    ManualClock clock;
    std::unique_ptr<BrellState> state;
    std::unique_ptr<EventRouter> router;

    // Hands the router an exchange and returns without waiting for an answer. The callback shares
    // ownership of the Call, so an answer that comes after post() has returned is still recorded,
    // as for held permission requests.
    std::shared_ptr<Call> post(const QString &path, const QByteArray &body, QHash<QString, QString> headers = {})
    {
        auto call = std::make_shared<Call>();
        EventServer::Request request;
        request.method = u"POST"_s;
        request.path = path;
        // Header names are in lower case, as EventServer::parse() delivers them. These two replace
        // any values the test passed for them.
        headers.insert(u"content-type"_s, u"application/json"_s);
        headers.insert(u"host"_s, u"127.0.0.1:7777"_s);
        request.headers = headers;
        request.body = body;
        auto *exchange = new EventExchange(request, [call](const std::optional<EventServer::Response> &response) {
            call->finished = true;
            call->response = response;
        });
        router->handle(exchange);
        return call;
    }
    std::shared_ptr<Call> claude(const QByteArray &body, QHash<QString, QString> headers = {})
    {
        return post(u"/hooks/claude"_s, body, std::move(headers));
    }
    BrellEvent event(const QString &id) const { return eventById(*state, id); }
    // Checks for the answer that carries no decision: status 200 and an empty JSON object. The
    // test for a response comes before its use, because a failed QVERIFY returns from this helper.
    static void answeredEmpty(const std::shared_ptr<Call> &call)
    {
        QVERIFY(call->finished);
        QVERIFY(call->response);
        QCOMPARE(call->response->status, 200);
        QCOMPARE(call->response->body, QByteArray("{}"));
    }

private Q_SLOTS:
    // Runs before each test and each data row. The order follows the references: the state gets
    // the address of the clock, and the router gets the state.
    void init()
    {
        env = std::make_unique<TestEnv>();
        Prefs::registerDefaults();
        clock = ManualClock();
        state = std::make_unique<BrellState>(nullptr, nullptr, &clock);
        router = std::make_unique<EventRouter>(*state);
    }
    // The router goes first, since it was given a reference to the state, and the environment goes
    // last.
    void cleanup()
    {
        router.reset();
        state.reset();
        env.reset();
    }

    void sessionEvent()
    {
        // The event id joins agent and session, and the title is the last folder of cwd, so
        // /home/dev/web gives web. The prompt goes into the subtitle in typographic quotes.
        answeredEmpty(claude(hook({ { u"prompt"_s, u"fix the build"_s } }, u"UserPromptSubmit"_s)));
        const BrellEvent e = event(u"claude-s1"_s);
        QCOMPARE(e.source, u"claude"_s);
        QCOMPARE(e.title, u"web"_s);
        QCOMPARE(e.status, EventStatus::running);
        QCOMPARE(e.subtitle, u"“fix the build”"_s);

        answeredEmpty(post(u"/hooks/codex"_s, hook({}, u"Stop"_s)));
        QCOMPARE(event(u"codex-s1"_s).status, EventStatus::success);

        answeredEmpty(claude(hook({}, u"SessionEnd"_s)));
        QVERIFY(event(u"claude-s1"_s).id.isEmpty());
    }

    void appHeader_data()
    {
        // A dash means absent in both columns: no header is sent, or the event has no app. An
        // empty header has to count as absent too.
        QTest::addColumn<QString>("header"); // "-" for no header
        QTest::addColumn<QString>("app");
        QTest::newRow("the terminal's id") << u"org.gnome.Terminal"_s << u"org.gnome.Terminal"_s;
        QTest::newRow("empty header: no app") << QString() << u"-"_s;
        QTest::newRow("no header") << u"-"_s << u"-"_s;
    }
    void appHeader()
    {
        QFETCH(QString, header);
        QFETCH(QString, app);
        QHash<QString, QString> headers;
        if (header != u"-"_s)
            headers.insert(u"x-brell-app"_s, header);
        // A body that tries to name the app itself does not win over the header.
        answeredEmpty(claude(hook({ { u"app"_s, u"evil"_s } }, u"PreCompact"_s), headers));
        QCOMPARE(event(u"claude-s1"_s).app.value_or(u"-"_s), app);
    }

    void planDrivesSubtitleAndProgress()
    {
        // Two of the five steps are completed, so the progress is 2 / 5 = 0.4. The step in
        // progress supplies the subtitle, through its activeForm and not its content.
        const QJsonArray todos { QJsonObject { { u"content"_s, u"Read"_s }, { u"status"_s, u"completed"_s },
                                     { u"activeForm"_s, u"Reading"_s } },
            QJsonObject {
                { u"content"_s, u"Plan"_s }, { u"status"_s, u"completed"_s }, { u"activeForm"_s, u"Planning"_s } },
            QJsonObject { { u"content"_s, u"Write tests"_s }, { u"status"_s, u"in_progress"_s },
                { u"activeForm"_s, u"Writing tests"_s } },
            QJsonObject { { u"content"_s, u"Fix"_s }, { u"status"_s, u"pending"_s }, { u"activeForm"_s, u"Fixing"_s } },
            QJsonObject {
                { u"content"_s, u"Ship"_s }, { u"status"_s, u"pending"_s }, { u"activeForm"_s, u"Shipping"_s } } };
        answeredEmpty(claude(
            hook({ { u"tool_name"_s, u"TodoWrite"_s }, { u"tool_input"_s, QJsonObject { { u"todos"_s, todos } } } },
                u"PreToolUse"_s)));
        QCOMPARE(event(u"claude-s1"_s).subtitle, u"Writing tests"_s);
        QCOMPARE(event(u"claude-s1"_s).progress, 0.4);
        QCOMPARE(state->plans().value(u"claude-s1"_s).steps.size(), 5);

        // Later tool calls keep the progress of the plan.
        answeredEmpty(
            claude(hook({ { u"tool_name"_s, u"Read"_s },
                            { u"tool_input"_s, QJsonObject { { u"file_path"_s, u"/home/dev/web/a.ts"_s } } } },
                u"PreToolUse"_s)));
        QCOMPARE(event(u"claude-s1"_s).subtitle, u"Reading a.ts"_s);
        QCOMPARE(event(u"claude-s1"_s).progress, 0.4);

        // The finished session drops its progress; an empty list drops the plan.
        answeredEmpty(claude(hook({}, u"Stop"_s)));
        QVERIFY(!event(u"claude-s1"_s).progress);
        answeredEmpty(claude(hook(
            { { u"tool_name"_s, u"TodoWrite"_s }, { u"tool_input"_s, QJsonObject { { u"todos"_s, QJsonArray() } } } },
            u"PreToolUse"_s)));
        QVERIFY(state->plans().isEmpty());
        QCOMPARE(event(u"claude-s1"_s).progress, std::nullopt);
    }

    void codexPlan()
    {
        // These steps have no activeForm, so the text of the step itself becomes the subtitle. One
        // of two completed gives 0.5.
        const QJsonArray plan { QJsonObject { { u"step"_s, u"Build"_s }, { u"status"_s, u"completed"_s } },
            QJsonObject { { u"step"_s, u"Test"_s }, { u"status"_s, u"in_progress"_s } } };
        answeredEmpty(post(u"/hooks/codex"_s,
            hook({ { u"tool_name"_s, u"update_plan"_s }, { u"tool_input"_s, QJsonObject { { u"plan"_s, plan } } } },
                u"PreToolUse"_s)));
        QCOMPARE(event(u"codex-s1"_s).subtitle, u"Test"_s);
        QCOMPARE(event(u"codex-s1"_s).progress, 0.5);
    }

    void subagents()
    {
        // The agent_type goes in front of the subtitle, while the stored activity is without it.
        // The agent_id tells two subagents of one session apart.
        const QJsonObject read { { u"agent_id"_s, u"a1"_s }, { u"agent_type"_s, u"Explore"_s },
            { u"tool_name"_s, u"Read"_s },
            { u"tool_input"_s, QJsonObject { { u"file_path"_s, u"/home/dev/web/README.md"_s } } } };
        answeredEmpty(claude(hook({ { u"prompt"_s, u"look around"_s } }, u"UserPromptSubmit"_s)));
        answeredEmpty(claude(hook(read, u"PreToolUse"_s)));
        QCOMPARE(event(u"claude-s1"_s).subtitle, u"Explore · Reading README.md"_s);
        QCOMPARE(state->subagents().value(u"claude-s1"_s).value(0).activity, u"Reading README.md"_s);

        // Once the session has finished, a subagent's report is recorded but changes no event.
        answeredEmpty(claude(hook({ { u"last_assistant_message"_s, u"All done."_s } }, u"Stop"_s)));
        // Kept whole, so that the compares below cover the event and not just its status.
        const BrellEvent finished = event(u"claude-s1"_s);
        // Time moves on, so the report below does not fall on the same moment as the Stop.
        clock.advance(5);
        QJsonObject grep = read;
        grep.insert(u"agent_id"_s, u"a2"_s);
        grep.insert(u"tool_name"_s, u"Grep"_s);
        grep.insert(u"tool_input"_s, QJsonObject { { u"pattern"_s, u"TODO"_s } });
        answeredEmpty(claude(hook(grep, u"PreToolUse"_s)));
        QCOMPARE(event(u"claude-s1"_s), finished);
        QCOMPARE(state->subagents().value(u"claude-s1"_s).size(), 2);

        // A stop with an empty type removes the subagent.
        answeredEmpty(claude(hook({ { u"agent_id"_s, u"a1"_s }, { u"agent_type"_s, u""_s } }, u"SubagentStop"_s)));
        QCOMPARE(state->subagents().value(u"claude-s1"_s).size(), 1);
        QCOMPARE(state->subagents().value(u"claude-s1"_s).value(0).id, u"a2"_s);
        QCOMPARE(event(u"claude-s1"_s), finished);
    }

    void push()
    {
        QStringList folders;
        // The callback writes to a local list, while the router lives until cleanup(). Setting it
        // to nullptr further down ends that link before the list is gone.
        router->onPush
            = [&folders](const QString &folder, const QString &agent) { folders.append(agent + u':' + folder); };
        const QByteArray push
            = hook({ { u"tool_name"_s, u"Bash"_s },
                       { u"tool_input"_s, QJsonObject { { u"command"_s, u"git push origin main"_s } } } },
                u"PreToolUse"_s);
        answeredEmpty(claude(push));
        answeredEmpty(claude(hook(
            { { u"tool_name"_s, u"Bash"_s }, { u"tool_input"_s, QJsonObject { { u"command"_s, u"git status"_s } } } },
            u"PreToolUse"_s)));
        // The push names its own agent, so that its texts can.
        answeredEmpty(post(u"/hooks/codex"_s, push));
        QCOMPARE(folders, (QStringList { u"claude:/home/dev/web"_s, u"codex:/home/dev/web"_s }));

        router->onPush = nullptr; // unset: the push is simply not followed
        answeredEmpty(claude(hook(
            { { u"tool_name"_s, u"Bash"_s }, { u"tool_input"_s, QJsonObject { { u"command"_s, u"git push"_s } } } },
            u"PreToolUse"_s)));
    }

    // The decision column is the exact JSON expected, with keys in alphabetical order, as
    // QJsonObject writes them. An empty risk means that none was found. The answer travels as an
    // int, which needs no meta type of its own.
    void permissionAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("risk");
        QTest::addColumn<bool>("canAlways");
        QTest::addColumn<QByteArray>("decision");
        QTest::newRow("deny") << permission({ { u"command"_s, u"npm test"_s } }) << int(ApprovalAnswer::deny)
                              << QString() << false
                              << QByteArray(R"({"behavior":"deny","message":"The user denied this from Tarnwick."})");
        // The offered rule is what makes canAlways true, and choosing always sends that same rule
        // back under updatedPermissions.
        QTest::newRow("always with the offered rule")
            << permission({ { u"command"_s, u"npm test"_s } }, u"Bash"_s, { rule() }) << int(ApprovalAnswer::always)
            << QString() << true
            << QByteArray(
                   R"({"behavior":"allow","updatedPermissions":[{"behavior":"allow","destination":"localSettings",)"
                   R"("rules":[{"ruleContent":"npm test","toolName":"Bash"}],"type":"addRules"}]})");
        QTest::newRow("always for a folder, answered back as offered")
            << permission({ { u"command"_s, u"npm test"_s } }, u"Bash"_s,
                   { QJsonObject { { u"type"_s, u"addDirectories"_s },
                       { u"directories"_s, QJsonArray { u"/home/dev/web"_s } }, { u"destination"_s, u"session"_s } } })
            << int(ApprovalAnswer::always) << QString() << true
            << QByteArray(R"({"behavior":"allow","updatedPermissions":[{"destination":"session",)"
                          R"("directories":["/home/dev/web"],"type":"addDirectories"}]})");
        // setMode is the only suggestion here, so canAlways must be false: sending it back would
        // change the mode for the session and not just allow this command.
        QTest::newRow("a mode change is never offered as always")
            << permission({ { u"command"_s, u"npm test"_s } }, u"Bash"_s,
                   { QJsonObject { { u"type"_s, u"setMode"_s }, { u"mode"_s, u"acceptEdits"_s },
                       { u"destination"_s, u"session"_s } } })
            << int(ApprovalAnswer::allow) << QString() << false << QByteArray(R"({"behavior":"allow"})");
        // The rule offered is the same as in the second row, so it is the sudo in the command that
        // takes always away.
        QTest::newRow("a risky request offers no always")
            << permission({ { u"command"_s, u"sudo npm test"_s } }, u"Bash"_s, { rule() }) << int(ApprovalAnswer::allow)
            << u"sudo"_s << false << QByteArray(R"({"behavior":"allow"})");
    }
    void permissionAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, answer);
        QFETCH(QString, risk);
        QFETCH(bool, canAlways);
        QFETCH(QByteArray, decision);

        const auto call = claude(body);
        // No answer yet: the request is held until someone decides.
        QVERIFY(!call->finished);
        const Approval approval = state->approvals().value(u"claude-s1"_s);
        QCOMPARE(approval.risk.value_or(QString()), risk);
        QCOMPARE(approval.canAlways, canAlways);
        QCOMPARE(event(u"claude-s1"_s).status, EventStatus::waiting);

        clock.advance(2);
        state->answer(u"claude-s1"_s, static_cast<ApprovalAnswer>(answer));
        // No event loop runs in between, so answer() itself has to finish the exchange before it
        // returns.
        QVERIFY(call->finished);
        QCOMPARE(call->response->status, 200);
        const QJsonObject output = call->body().value(u"hookSpecificOutput"_s).toObject();
        QCOMPARE(output.value(u"hookEventName"_s).toString(), u"PermissionRequest"_s);
        QCOMPARE(QJsonDocument(output.value(u"decision"_s).toObject()).toJson(QJsonDocument::Compact), decision);
    }

    void editPreview()
    {
        // Only the middle line differs, so the diff has 4 lines: a, the removed b, the added B,
        // and c.
        const auto call
            = claude(permission({ { u"file_path"_s, u"/home/dev/web/a.txt"_s }, { u"old_string"_s, u"a\nb\nc\n"_s },
                                    { u"new_string"_s, u"a\nB\nc\n"_s } },
                u"Edit"_s));
        QCOMPARE(event(u"claude-s1"_s).subtitle, u"Edit a.txt?"_s);
        const auto diff = state->approvals().value(u"claude-s1"_s).diff;
        QVERIFY(diff);
        QCOMPARE(diff->added, 1);
        QCOMPARE(diff->removed, 1);
        QCOMPARE(diff->lines.size(), 4);
        // Removing the event must not leave the agent hanging, so its request is let go with the
        // empty answer.
        state->remove(u"claude-s1"_s);
        answeredEmpty(call);
    }

    void releasedRequests()
    {
        // A second request from the same session releases the first with {}.
        const auto first = claude(permission({ { u"command"_s, u"ls"_s } }));
        const auto second = claude(permission({ { u"command"_s, u"ls -la"_s } }));
        answeredEmpty(first);
        QVERIFY(!second->finished);
        QCOMPARE(event(u"claude-s1"_s).subtitle, u"$ ls -la"_s);

        // The client goes away: the request ends and the event says where it was answered.
        EventServer::Request request;
        request.method = u"POST"_s;
        request.path = u"/hooks/claude"_s;
        request.headers = { { u"content-type"_s, u"application/json"_s } };
        request.body = permission({ { u"command"_s, u"make"_s } });
        // Built here and not through post(), because the test needs the exchange itself to cancel
        // it. No callback is passed, since this request gets no answer to look at.
        auto *exchange = new EventExchange(request, {});
        router->handle(exchange);
        QVERIFY(state->approvals().contains(u"claude-s1"_s));
        answeredEmpty(second);
        exchange->cancel();
        // The approval may go only after a turn of the event loop, so the test waits for it.
        QTRY_VERIFY(state->approvals().isEmpty());
        QCOMPARE(event(u"claude-s1"_s).status, EventStatus::info);
        QCOMPARE(event(u"claude-s1"_s).subtitle, u"Answered in the terminal"_s);
    }

    // Without anyone to answer, a request is shown and handed back to the
    // agent at once, which then asks in its own way.
    void headlessAnswersAtOnce()
    {
        // Set before the hooks arrive. The answers are then checked without any wait, so handle()
        // has to give them before it returns.
        router->setHoldsApprovals(false);
        for (const QString &path : { u"/hooks/claude"_s, u"/hooks/codex"_s }) {
            // One body carries both the prompt_id of the Claude Code hooks and the turn_id of the
            // Codex hooks in these tests, so it can go to either route.
            const auto call = post(path,
                hook({ { u"tool_name"_s, u"Bash"_s },
                         { u"tool_input"_s, QJsonObject { { u"command"_s, u"touch a"_s } } },
                         { u"permission_mode"_s, u"default"_s }, { u"prompt_id"_s, u"p1"_s }, { u"turn_id"_s, u"t1"_s },
                         { u"model"_s, u"gpt-5"_s }, { u"permission_suggestions"_s, QJsonArray { rule() } } },
                    u"PermissionRequest"_s));
            answeredEmpty(call);
        }
        // Nothing may be left to answer here, as the agents have their {} already. The events
        // still say waiting, because the question itself is open.
        QVERIFY(state->approvals().isEmpty());
        for (const QString &id : { u"claude-s1"_s, u"codex-s1"_s }) {
            QCOMPARE(event(id).status, EventStatus::waiting);
            QCOMPARE(event(id).subtitle, u"$ touch a"_s);
        }
    }

    // Codex asks in its terminal only after this hook: a request goes back
    // there at once when that terminal is in front, or after a while without
    // an answer from the brell. Claude Code's requests are always held.
    void handedBackToTheTerminal_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("answerInTime");
        QTest::addColumn<QString>("outcome"); // "at once", "later", "held", "answered"
        QTest::newRow("Codex with its terminal in front: back at once")
            << u"/hooks/codex"_s << true << false << u"at once"_s;
        QTest::newRow("Codex elsewhere: held, then back after the delay")
            << u"/hooks/codex"_s << false << false << u"later"_s;
        QTest::newRow("Codex answered in the brell before the delay")
            << u"/hooks/codex"_s << false << true << u"answered"_s;
        // active is true as in the first row, so the route alone decides between held and handed
        // back.
        QTest::newRow("Claude Code with its terminal in front is still held")
            << u"/hooks/claude"_s << true << false << u"held"_s;
    }
    void handedBackToTheTerminal()
    {
        QFETCH(QString, path);
        QFETCH(bool, active);
        QFETCH(bool, answerInTime);
        QFETCH(QString, outcome);
        FakeTerminals terminals;
        terminals.active = active;
        router->setTerminals(&terminals);
        // Short enough to sit out in a test, yet long enough to answer before it ends. The wait of
        // 400 ms further down is well beyond it.
        router->setHandBackDelay(std::chrono::milliseconds(150));
        const QString id = path.endsWith(u"codex") ? u"codex-s1"_s : u"claude-s1"_s;

        // The window read back further down has only x11 and tmux-pane: the key bogus is dropped
        // on the way.
        const auto call = post(path, permission({ { u"command"_s, u"npm test"_s } }),
            { { u"x-brell-app"_s, u"xterm"_s }, { u"x-brell-window"_s, u"x11=77;tmux-pane=%2;bogus=1"_s } });
        // The fake terminal answers through a timer, so handing back takes at least one turn of
        // the event loop.
        if (outcome == u"at once") {
            QTRY_VERIFY(call->finished);
            answeredEmpty(call);
            QCOMPARE(terminals.asked.size(), 1);
            QCOMPARE(terminals.asked[0].app, u"xterm"_s);
            QCOMPARE(SenderWindow::encode(terminals.asked[0].where), u"x11=77;tmux-pane=%2;"_s);
        } else {
            QTRY_VERIFY(state->approvals().contains(id));
            QVERIFY(!call->finished);
            // A Claude Code request is held without asking about the terminal at all; for Codex
            // the question is put exactly once.
            QCOMPARE(terminals.asked.size(), path.endsWith(u"codex") ? 1 : 0);
            if (answerInTime) {
                // The delay runs in real time, as the "later" row never moves the manual clock, so
                // advancing it here does not use the delay up.
                clock.advance(2);
                state->answer(id, ApprovalAnswer::allow);
                QVERIFY(call->finished);
                QCOMPARE(call->body().value(u"hookSpecificOutput"_s).toObject().value(u"decision"_s).toObject(),
                    QJsonObject({ { u"behavior"_s, u"allow"_s } }));
            }
            if (outcome == u"later") {
                QTRY_VERIFY(call->finished);
                answeredEmpty(call);
            } else {
                // Well past the delay, nothing more happens.
                QTest::qWait(400);
            }
            if (outcome == u"held") {
                QVERIFY(!call->finished);
                QVERIFY(state->approvals().contains(id));
                QCOMPARE(event(id).subtitle, u"$ npm test"_s);
                return;
            }
            // The delay has passed by now, and the allowed request must still show as running with
            // its plain command.
            if (outcome == u"answered") {
                QCOMPARE(event(id).status, EventStatus::running);
                QCOMPARE(event(id).subtitle, u"$ npm test"_s);
                return;
            }
        }
        // Only "at once" and "later" get here. The event stays waiting, since the question is
        // still open in the terminal, and the subtitle says where to answer.
        QVERIFY(state->approvals().isEmpty());
        const BrellEvent e = event(id);
        QCOMPARE(e.status, EventStatus::waiting);
        QCOMPARE(e.subtitle, u"$ npm test · answer in the terminal"_s);
        QCOMPARE(e.window, u"x11=77;tmux-pane=%2;"_s);
    }

    // Claude Code asks in its own dialog too; allowed there, it runs the call
    // and leaves our hook running, but its transcript records the start.
    void answeredInClaudesDialog()
    {
        // A real file under the test environment's root, since the watch has to notice lines as
        // they are appended.
        const QString transcript = env->root() + u"/s1.jsonl"_s;
        const QJsonObject input { { u"command"_s, u"sleep 30"_s }, { u"description"_s, u"Wait"_s } };
        // One transcript line with its line end, saying that a Bash call has started. The
        // toolUseId is the same each time, so only session and input tell the lines apart.
        const auto started = [](const QString &session, const QJsonObject &in) {
            return QJsonDocument(QJsonObject { { u"type"_s, u"call-started"_s }, { u"sessionId"_s, session },
                                     { u"toolUseId"_s, u"toolu_01"_s }, { u"name"_s, u"Bash"_s }, { u"input"_s, in } })
                       .toJson(QJsonDocument::Compact)
                + '\n';
        };
        // The same call allowed earlier is history, not this request's answer.
        writeBytes(transcript,
            R"({"type":"user","message":{"role":"user","content":"wait"}})"
            "\n" + started(u"s1"_s, input));
        QJsonObject members { { u"tool_name"_s, u"Bash"_s }, { u"tool_input"_s, input }, { u"prompt_id"_s, u"p1"_s },
            { u"permission_mode"_s, u"default"_s }, { u"effort"_s, QJsonObject { { u"level"_s, u"medium"_s } } },
            { u"model"_s, u"claude-opus-4-5"_s } };
        QJsonDocument document = QJsonDocument::fromJson(hook(members, u"PermissionRequest"_s));
        // hook() sets a fixed transcript path, so the body is opened again and pointed at the file
        // of this test.
        QJsonObject body = document.object();
        body.insert(u"transcript_path"_s, transcript);
        const auto call = claude(QJsonDocument(body).toJson(QJsonDocument::Compact));
        QVERIFY(!call->finished);

        // Other sessions' and other calls' starts, and a line still being written.
        QFile file(transcript);
        QVERIFY(file.open(QIODevice::Append));
        // Three near misses: the right call in session s2, another command in session s1, and the
        // first 40 bytes of the right line, which are not yet JSON.
        file.write(started(u"s2"_s, input));
        file.write(started(u"s1"_s, QJsonObject { { u"command"_s, u"ls"_s } }));
        const QByteArray line = started(u"s1"_s, input);
        file.write(line.left(40));
        // QFile buffers what is written. Without the flush these lines might not be in the file
        // yet, and the checks after the wait would prove nothing.
        file.flush();
        QTest::qWait(3 * TranscriptWatch::intervalMs);
        QVERIFY(!call->finished);
        QVERIFY(state->approvals().contains(u"claude-s1"_s));

        QElapsedTimer timer;
        timer.start();
        // The rest completes the line, so the start must be recognised although it reached the
        // file in two pieces.
        file.write(line.mid(40));
        file.close();
        QTRY_VERIFY_WITH_TIMEOUT(call->finished, 2000);
        QVERIFY(timer.elapsed() < 1000);
        // The answer is empty and not an allow, because the decision was already made in the
        // dialog.
        answeredEmpty(call);
        QVERIFY(state->approvals().isEmpty());
        QCOMPARE(event(u"claude-s1"_s).status, EventStatus::info);
        QCOMPARE(event(u"claude-s1"_s).subtitle, u"Answered in the terminal"_s);
    }

    // Codex sends no Stop after Esc or /compact; these hooks end the turn.
    void codexTurnEnds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("subtitle");
        const QJsonObject codex { { u"turn_id"_s, u"t1"_s }, { u"model"_s, u"gpt-5"_s },
            { u"permission_mode"_s, u"default"_s } };
        // The two copies differ from codex only in trigger, which decides whether PostCompact ends
        // the turn.
        QJsonObject manual = codex;
        manual.insert(u"trigger"_s, u"manual"_s);
        QJsonObject automatic = codex;
        automatic.insert(u"trigger"_s, u"auto"_s);
        QTest::newRow("Esc") << hook(codex, u"Interrupt"_s) << int(EventStatus::info) << u"Interrupted"_s;
        QTest::newRow("/compact ends its turn")
            << hook(manual, u"PostCompact"_s) << int(EventStatus::info) << u"Context compacted"_s;
        QTest::newRow("an automatic compaction goes on with the turn")
            << hook(automatic, u"PostCompact"_s) << int(EventStatus::running) << u"Context compacted"_s;
    }
    void codexTurnEnds()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, subtitle);
        // Each row starts with a compaction under way, so a subtitle left over from it would show.
        answeredEmpty(post(u"/hooks/codex"_s, hook({ { u"trigger"_s, u"manual"_s } }, u"PreCompact"_s)));
        QCOMPARE(event(u"codex-s1"_s).subtitle, u"Compacting context…"_s);
        answeredEmpty(post(u"/hooks/codex"_s, body));
        QCOMPARE(int(event(u"codex-s1"_s).status), status);
        QCOMPARE(event(u"codex-s1"_s).subtitle, subtitle);
    }

    void unreadable_data()
    {
        // The agent gets {} even for a body that cannot be read, and the state has to stay
        // untouched. The rows go from text that is no JSON to readable hooks that change no event.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("session_id=s1&hook_event_name=Stop");
        // The object inside names a Stop for s1; wrapped in an array it must not be taken for one.
        QTest::newRow("an array") << QByteArray(R"([{"hook_event_name":"Stop","session_id":"s1"}])");
        QTest::newRow("hook name of the wrong type") << QByteArray(R"({"hook_event_name":{"name":"Stop"}})");
        QTest::newRow("an unknown hook") << hook({}, u"PostToolUse"_s);
        QTest::newRow("an idle reminder") << hook({ { u"notification_type"_s, u"idle_prompt"_s } }, u"Notification"_s);
        QTest::newRow("nested thousands deep")
            << QByteArray(R"({"hook_event_name":"Stop","x":)") + QByteArray(5000, '[') + QByteArray(5000, ']') + '}';
        QTest::newRow("almost a megabyte, cut short")
            << QByteArray("{\"hook_event_name\":\"Stop\",\"x\":\"") + QByteArray(990'000, 'a');
    }
    void unreadable()
    {
        QFETCH(QByteArray, body);
        // Session s1 already has a running event on the claude side, so a Stop taken by mistake
        // from one of the bodies would have something to change.
        state->ingest(
            EventPayload { u"claude-s1"_s, u"claude"_s, u"web"_s, {}, u"running"_s, {}, {}, {}, {}, {}, {}, {} });
        // Created after the ingest, whose own change is not to be counted.
        QSignalSpy changes(state.get(), &BrellState::changed);
        for (const QString &path : { u"/hooks/claude"_s, u"/hooks/codex"_s })
            answeredEmpty(post(path, body));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(state->events().size(), 1);
    }
};

QTEST_GUILESS_MAIN(HookRoutesTest)
#include "HookRoutesTest.moc"
