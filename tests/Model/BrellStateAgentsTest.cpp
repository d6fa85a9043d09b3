// The store's agent half: held permission requests, their guards and endings,
// nudges, plans, subagents, usage warnings and the away summary.

#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/StoreLookup.h"
#include "common/TestEnv.h"

#include <QSignalSpy>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A report with fixed texts that later checks rely on: the title "web" turns up in warnings and
// summaries, and the subtitle is what an event shows again once its request is allowed.
EventPayload report(const QString &id, const QString &status, const QString &source = u"claude"_s)
{
    EventPayload p;
    p.id = id;
    p.status = status;
    p.source = source;
    p.title = u"web"_s;
    p.subtitle = u"$ rm -rf build"_s;
    return p;
}

// Records every reply a held request gets.
struct Replies {
    // In order of arrival. An entry without a value means that the request was released with no
    // decision, which is different from a denial.
    QList<std::optional<ApprovalAnswer>> got;
    BrellState::ApprovalReply sink()
    {
        // The callback points back to this object, so one Replies can be handed to several
        // requests and gathers what all of them get.
        return [this](std::optional<ApprovalAnswer> a) { got.append(a); };
    }
};

// Turns a reply into a word that a table column can hold, with "none" for a release without an
// answer.
QString word(const std::optional<ApprovalAnswer> &a)
{
    if (!a)
        return u"none"_s;
    return *a == ApprovalAnswer::allow ? u"allow"_s : *a == ApprovalAnswer::always ? u"always"_s : u"deny"_s;
}

} // namespace

// Each test drives a fresh store through its public calls and moves the time by hand, so waits of
// seconds or minutes take no real time. Session events use ids made of the agent and the session,
// such as claude-s1.
class BrellStateAgentsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // The fakes outlive the single test, and the store gets their addresses. They are declared
    // before it, so they are also destroyed after it.
    RecordingSounds sounds;
    FixedFrontmost frontmost;
    ManualClock clock;
    std::unique_ptr<BrellState> state;

    // An unknown id gives an event with an empty id, which is how the tests below check that
    // something is absent.
    BrellEvent event(const QString &id) const { return eventById(*state, id); }

private Q_SLOTS:
    void init()
    {
        // The environment comes first, then the default settings, then the store, so that the
        // store starts with both in place.
        env = std::make_unique<TestEnv>();
        Prefs::registerDefaults();
        sounds.played.clear();
        // Assigning a new value resets the time but keeps the object, so its address stays the
        // same for each store.
        clock = ManualClock();
        state = std::make_unique<BrellState>(&sounds, &frontmost, &clock);
    }
    void cleanup()
    {
        // The store goes first, while the environment it was created in still exists.
        state.reset();
        env.reset();
    }

    void denialNamesAgent_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("a Codex session") << u"codex"_s << u"Denied · Codex is adjusting"_s;
        QTest::newRow("a Claude session keeps its text") << u"claude"_s << u"Denied · Claude is adjusting"_s;
    }
    void denialNamesAgent()
    {
        QFETCH(QString, source);
        QFETCH(QString, subtitle);
        Replies replies;
        state->askApproval(report(u"s1"_s, u"waiting"_s, source), std::nullopt, false, std::nullopt, replies.sink());
        // An answer right after the request appears would be refused as too early; one second is
        // past the bound for a request without a risk.
        clock.advance(1);
        state->answer(u"s1"_s, ApprovalAnswer::deny);
        QCOMPARE(state->events().first().subtitle, subtitle);
    }

    void approvalEndings_data()
    {
        // Ending names the action the test takes, reply is the word for what the waiting client
        // receives, and the last two columns describe the event afterwards.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<EventStatus>("status");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("allowed: the agent goes on with its subtitle")
            << u"allow"_s << u"allow"_s << EventStatus::running << u"$ rm -rf build"_s;
        // A denial does not stop the agent: the event goes back to running and just its text tells
        // of the refusal.
        QTest::newRow("denied") << u"deny"_s << u"deny"_s << EventStatus::running << u"Denied · Claude is adjusting"_s;
        QTest::newRow("always where offered")
            << u"always"_s << u"always"_s << EventStatus::running << u"$ rm -rf build"_s;
        QTest::newRow("the client went away")
            << u"cancel"_s << u"none"_s << EventStatus::info << u"Answered in the terminal"_s;
        QTest::newRow("the session reported again")
            << u"report"_s << u"none"_s << EventStatus::running << u"$ rm -rf build"_s;
        // The status and subtitle of this row are not compared, since the event no longer exists
        // and the test returns before that.
        QTest::newRow("the event was removed") << u"remove"_s << u"none"_s << EventStatus::info << QString();
    }
    void approvalEndings()
    {
        QFETCH(QString, ending);
        QFETCH(QString, reply);
        QFETCH(EventStatus, status);
        QFETCH(QString, subtitle);

        Replies replies;
        // The third argument offers "always", which the row of that name needs. The returned
        // function is what a client calls when it goes away.
        const auto cancel = state->askApproval(
            report(u"claude-s1"_s, u"waiting"_s), std::nullopt, true, std::nullopt, replies.sink());
        QVERIFY(state->approvals().contains(u"claude-s1"_s));
        QCOMPARE(state->live()->id, u"claude-s1"_s);
        // shownAt is the moment from which the guard time is counted, so it has to match the clock
        // at the time of asking.
        QCOMPARE(state->approvals().value(u"claude-s1"_s).shownAt, clock.time);
        QVERIFY(replies.got.isEmpty());
        clock.advance(1);

        if (ending == u"cancel"_s) {
            cancel();
            QVERIFY(replies.got.isEmpty()); // released on the main thread, not inside the caller
            QTRY_COMPARE(replies.got.size(), 1);
        } else if (ending == u"report"_s) {
            // An ordinary report for the same id means the session has moved on, so the held
            // request is released without an answer, and this happens inside the call.
            state->ingest(report(u"claude-s1"_s, u"running"_s));
        } else if (ending == u"remove"_s) {
            state->remove(u"claude-s1"_s);
        } else {
            state->answer(u"claude-s1"_s,
                ending == u"allow"_s      ? ApprovalAnswer::allow
                    : ending == u"deny"_s ? ApprovalAnswer::deny
                                          : ApprovalAnswer::always);
        }
        QCOMPARE(replies.got.size(), 1);
        QCOMPARE(word(replies.got.first()), reply);
        QVERIFY(state->approvals().isEmpty());

        // Nothing ends twice: later answers, cancellations and removals find nothing.
        cancel();
        state->answer(u"claude-s1"_s, ApprovalAnswer::deny);
        // A cancellation is carried out later by the event loop. Letting the loop run here gives a
        // second reply the chance to arrive before the count is checked.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(replies.got.size(), 1);

        if (ending == u"remove"_s) {
            QVERIFY(state->events().isEmpty());
            return;
        }
        const BrellEvent e = event(u"claude-s1"_s);
        QCOMPARE(e.status, status);
        QCOMPARE(e.subtitle.value_or(QString()), subtitle);
        // Ending a request stamps the event with the current time, one second after it was asked.
        QCOMPARE(e.updatedAt, clock.time);
    }

    // Held requests do not count against the cap; once released they do again.
    void pendingApprovalsAreNeverPushedOut()
    {
        const auto lookup = [this](const QString &id) { return !eventById(*state, id).id.isEmpty(); };
        constexpr int held = int(BrellState::maxHeldApprovals);
        Replies replies;
        QList<BrellState::ApprovalCancel> cancels;
        // Fills the held requests exactly to their limit; one more would be handed back at once
        // and spoil the counts below.
        for (int i = 0; i < held; ++i)
            cancels.append(state->askApproval(
                report(u"claude-w%1"_s.arg(i), u"waiting"_s), std::nullopt, false, std::nullopt, replies.sink()));
        for (int i = 0; i < 200; ++i)
            state->ingest(report(u"n%1"_s.arg(i), u"info"_s, u"shell"_s));
        QCOMPARE(state->events().size(), held + BrellState::maxEvents);
        QCOMPARE(state->approvals().size(), held);
        for (int i = 0; i < held; ++i)
            QVERIFY2(lookup(u"claude-w%1"_s.arg(i)), qPrintable(u"claude-w%1"_s.arg(i)));
        // The newest 150 others stay, the oldest 50 went.
        QVERIFY(lookup(u"n50"_s) && !lookup(u"n49"_s));

        clock.advance(1);
        // Answering gives the event a new time, yet it is still the one dropped: it was reported
        // before all the others and does not move up.
        state->answer(u"claude-w0"_s, ApprovalAnswer::allow);
        QCOMPARE(replies.got.size(), 1);
        // Answered, the oldest event counts again and is the one beyond the cap.
        QVERIFY(!lookup(u"claude-w0"_s));
        QCOMPARE(state->events().size(), held - 1 + BrellState::maxEvents);

        // Clients that go away release their requests; the list shrinks back to the cap.
        for (const auto &cancel : std::as_const(cancels))
            cancel();
        QTRY_COMPARE(replies.got.size(), held);
        QVERIFY(state->approvals().isEmpty());
        // Each released event counts against the cap again, and being older than the plain ones,
        // the former requests are what gets dropped.
        QCOMPARE(state->events().size(), BrellState::maxEvents);
        QVERIFY(lookup(u"n199"_s));
    }

    // Beyond the number held at once, a request goes back to its agent's own
    // prompt (no answer, never a denial) and is shown waiting there.
    void requestsBeyondTheLimitGoBackToTheAgent()
    {
        constexpr int held = int(BrellState::maxHeldApprovals);
        Replies replies;
        for (int i = 0; i < held; ++i)
            state->askApproval(
                report(u"claude-h%1"_s.arg(i), u"waiting"_s), std::nullopt, true, std::nullopt, replies.sink());
        QVERIFY(replies.got.isEmpty());

        Replies beyond;
        // The reply arrives inside this call, so the client is not left waiting for a place to
        // become free.
        state->askApproval(report(u"claude-x"_s, u"waiting"_s), std::nullopt, true, std::nullopt, beyond.sink());
        QCOMPARE(beyond.got, QList<std::optional<ApprovalAnswer>> { std::nullopt });
        QCOMPARE(state->approvals().size(), held);
        QVERIFY(!state->approvals().contains(u"claude-x"_s));
        QCOMPARE(event(u"claude-x"_s).status, EventStatus::waiting);
        // The added text tells the user where to answer, as this event has no held request behind
        // it.
        QCOMPARE(event(u"claude-x"_s).subtitle, u"$ rm -rf build · answer in the terminal"_s);

        // A session already held still replaces its own request.
        Replies again;
        // Replacing keeps the number held the same, so the limit does not apply. The old request
        // of this session is released through the first Replies, whose single entry is that empty
        // reply.
        state->askApproval(report(u"claude-h3"_s, u"waiting"_s), std::nullopt, true, std::nullopt, again.sink());
        QVERIFY(again.got.isEmpty());
        QCOMPARE(replies.got, QList<std::optional<ApprovalAnswer>> { std::nullopt });
        QVERIFY(state->approvals().contains(u"claude-h3"_s));

        // Once one is answered there is room again.
        clock.advance(1);
        // The denied request gives up its place at once, so the next one is held and gets no reply
        // yet.
        QCOMPARE(state->answer(u"claude-h0"_s, ApprovalAnswer::deny), BrellState::AnswerOutcome::answered);
        Replies next;
        state->askApproval(report(u"claude-y"_s, u"waiting"_s), std::nullopt, true, std::nullopt, next.sink());
        QVERIFY(next.got.isEmpty());
        QVERIFY(state->approvals().contains(u"claude-y"_s));
        state.reset(); // releases the held requests while their replies still exist
    }

    void secondRequestReleasesTheFirst()
    {
        Replies first;
        Replies second;
        const auto cancelFirst
            = state->askApproval(report(u"claude-s1"_s, u"waiting"_s), std::nullopt, false, std::nullopt, first.sink());
        // The same id asks again, this time with a risk. The store keeps one request per event, so
        // the first client is released and the entry then describes the second.
        state->askApproval(report(u"claude-s1"_s, u"waiting"_s), u"rm -rf"_s, false, std::nullopt, second.sink());
        QCOMPARE(first.got, QList<std::optional<ApprovalAnswer>> { std::nullopt });
        QVERIFY(second.got.isEmpty());
        QCOMPARE(state->approvals().value(u"claude-s1"_s).risk, u"rm -rf"_s);
        QCOMPARE(event(u"claude-s1"_s).status, EventStatus::waiting);

        // The first client hangs up after its empty reply: the newer request stays.
        cancelFirst();
        // Gives the queued cancellation time to run, since without the wait the checks would pass
        // before it had any effect.
        QTest::qWait(10);
        QVERIFY(second.got.isEmpty());
        QVERIFY(state->approvals().contains(u"claude-s1"_s));
    }

    void dismissalIsAnsweredAtOnce()
    {
        Replies replies;
        // A report that dismisses its event leaves nothing to show, so there is nothing to hold,
        // and the client gets an empty reply within the call.
        state->askApproval(report(u"claude-s1"_s, u"dismiss"_s), std::nullopt, true, std::nullopt, replies.sink());
        QCOMPARE(replies.got, QList<std::optional<ApprovalAnswer>> { std::nullopt });
        QVERIFY(state->approvals().isEmpty());
    }

    void destroyedStoreReleasesRequests()
    {
        Replies replies;
        const auto cancel = state->askApproval(
            report(u"claude-s1"_s, u"waiting"_s), std::nullopt, true, std::nullopt, replies.sink());
        // Destroying the store releases what it still holds, so a client does not wait forever.
        state.reset();
        QCOMPARE(replies.got, QList<std::optional<ApprovalAnswer>> { std::nullopt });
        cancel(); // after the store is gone: nothing happens
        QCoreApplication::processEvents();
        QCOMPARE(replies.got.size(), 1);
    }

    void guards_data()
    {
        QTest::addColumn<bool>("risky");
        QTest::addColumn<bool>("canAlways");
        // Seconds between the request being shown and the answer.
        QTest::addColumn<double>("after");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<BrellState::AnswerOutcome>("outcome");
        using O = BrellState::AnswerOutcome;
        QTest::newRow("too soon") << false << true << 0.5 << int(ApprovalAnswer::allow) << false << O::tooEarly;
        // The bound itself is excluded: 0.7 seconds is refused and 0.8 is accepted.
        QTest::newRow("exactly at the bound is still too soon")
            << false << true << 0.7 << int(ApprovalAnswer::allow) << false << O::tooEarly;
        QTest::newRow("after the bound") << false << true << 0.8 << int(ApprovalAnswer::allow) << true << O::answered;
        // 1.2 seconds would do for a plain request. The longer wait applies to a denial as well,
        // not just to an approval.
        QTest::newRow("risky: longer bound")
            << true << false << 1.2 << int(ApprovalAnswer::deny) << false << O::tooEarly;
        QTest::newRow("risky after its bound")
            << true << false << 1.6 << int(ApprovalAnswer::deny) << true << O::answered;
        // Two seconds is past both bounds, so the missing offer is the one reason left for the
        // refusal.
        QTest::newRow("always not offered")
            << false << false << 2.0 << int(ApprovalAnswer::always) << false << O::notOffered;
        QTest::newRow("allow where always is not offered")
            << false << false << 2.0 << int(ApprovalAnswer::allow) << true << O::answered;
    }
    void guards()
    {
        QFETCH(bool, risky);
        QFETCH(bool, canAlways);
        QFETCH(double, after);
        QFETCH(int, answer);
        QFETCH(bool, taken);
        QFETCH(BrellState::AnswerOutcome, outcome);
        Replies replies;
        // Having a risk text is what makes a request risky.
        state->askApproval(report(u"claude-s1"_s, u"waiting"_s), risky ? std::optional(u"sudo"_s) : std::nullopt,
            canAlways, std::nullopt, replies.sink());
        clock.advance(after);
        QCOMPARE(state->answer(u"claude-s1"_s, static_cast<ApprovalAnswer>(answer)), outcome);
        QCOMPARE(replies.got.size(), taken ? 1 : 0);
        // A refused answer changes nothing: no reply goes out and the request stays held for
        // another try.
        QCOMPARE(state->approvals().contains(u"claude-s1"_s), !taken);
    }

    void keyboard()
    {
        Replies risky;
        Replies plain;
        // The order matters: the request asked last is the live one, so the keyboard reaches the
        // risky Claude request before the Codex one.
        state->askApproval(
            report(u"codex-b"_s, u"waiting"_s, u"codex"_s), std::nullopt, false, std::nullopt, plain.sink());
        state->askApproval(report(u"claude-a"_s, u"waiting"_s), u"sudo"_s, false, std::nullopt, risky.sink());
        QCOMPARE(state->live()->id, u"claude-a"_s);
        // Past the longer guard time of a risky request, so the refusals below come from the risk
        // and not from the time.
        clock.advance(2);

        // The keyboard never approves a risky request, but can deny it.
        using O = BrellState::AnswerOutcome;
        QCOMPARE(state->answerFromKeyboard(ApprovalAnswer::allow), O::risky);
        // "Always" was not offered here either, but the risk is what gets reported.
        QCOMPARE(state->answerFromKeyboard(ApprovalAnswer::always), O::risky);
        QVERIFY(risky.got.isEmpty() && plain.got.isEmpty());
        QCOMPARE(state->answerFromKeyboard(ApprovalAnswer::deny), O::answered);
        QCOMPARE(risky.got, QList<std::optional<ApprovalAnswer>> { ApprovalAnswer::deny });

        // Now the other request is live and takes the next key.
        QCOMPARE(state->live()->id, u"codex-b"_s);
        QCOMPARE(state->answerFromKeyboard(ApprovalAnswer::always), O::notOffered);
        QCOMPARE(state->answerFromKeyboard(ApprovalAnswer::allow), O::answered);
        QCOMPARE(plain.got, QList<std::optional<ApprovalAnswer>> { ApprovalAnswer::allow });
        // With both requests settled a further key has no target and sends no reply.
        QCOMPARE(state->answerFromKeyboard(ApprovalAnswer::deny), O::nothingWaiting);
        QCOMPARE(risky.got.size() + plain.got.size(), 2);
    }

    void pointerAnswersTheOtherRequest()
    {
        Replies a;
        Replies b;
        state->askApproval(report(u"claude-a"_s, u"waiting"_s), std::nullopt, true, std::nullopt, a.sink());
        state->askApproval(report(u"claude-b"_s, u"waiting"_s), std::nullopt, true, std::nullopt, b.sink());
        clock.advance(1);
        // Answering by id reaches a request that is not the live one and leaves the newer one
        // alone.
        state->answer(u"claude-a"_s, ApprovalAnswer::always);
        QCOMPARE(a.got, QList<std::optional<ApprovalAnswer>> { ApprovalAnswer::always });
        QVERIFY(b.got.isEmpty());
        QVERIFY(state->approvals().contains(u"claude-b"_s));
    }

    void nudges()
    {
        // Both events wait equally long, but a nudge is for agents: the shell event gets neither a
        // flash nor a sound.
        state->ingest(report(u"codex-s"_s, u"waiting"_s, u"codex"_s));
        state->ingest(report(u"shell-1"_s, u"waiting"_s, u"shell"_s));
        // Drops the sounds the two reports may have made, so that the list holds nudges alone.
        sounds.played.clear();

        clock.advance(299);
        state->nudgeWaiting(clock.time);
        QVERIFY(!state->flash());
        // The bound is included: nothing at 299 seconds, a nudge at 300.
        clock.advance(1);
        state->nudgeWaiting(clock.time);
        QVERIFY(state->flash());
        QCOMPARE(state->flash()->id, u"codex-s"_s);
        // The flash is a changed copy of the event that shows the minutes waited.
        QCOMPARE(state->flash()->subtitle, u"Still waiting for you · 5 min"_s);
        QCOMPARE(state->flashDuration(), std::optional(8000ms));
        QCOMPARE(event(u"codex-s"_s).subtitle, u"$ rm -rf build"_s); // the stored event keeps its text
        QCOMPARE(sounds.played, QStringList { u"Ping"_s });

        clock.advance(60);
        state->nudgeWaiting(clock.time);
        QCOMPARE(sounds.played.size(), 1); // once per spell of waiting

        // A new report starts a new spell, nudged five minutes later.
        state->ingest(report(u"codex-s"_s, u"waiting"_s, u"codex"_s));
        sounds.played.clear();
        // 400 seconds are 6.67 minutes, and the text rounds down to 6. The count starts at the new
        // report, not at the first one.
        clock.advance(400);
        state->nudgeWaiting(clock.time);
        QCOMPARE(state->flash()->subtitle, u"Still waiting for you · 6 min"_s);
        QCOMPARE(sounds.played, QStringList { u"Ping"_s });
    }

    void nudgeConditions_data()
    {
        QTest::addColumn<QString>("condition");
        // Flashing and the sound are decided separately, so they have a column each.
        QTest::addColumn<bool>("flashes");
        QTest::addColumn<bool>("pings");
        QTest::newRow("panel expanded: sound only") << u"expanded"_s << false << true;
        QTest::newRow("request held: sound only, the request shows already") << u"approval"_s << false << true;
        QTest::newRow("paused: neither") << u"paused"_s << false << false;
        QTest::newRow("away: neither") << u"away"_s << false << false;
    }
    void nudgeConditions()
    {
        QFETCH(QString, condition);
        QFETCH(bool, flashes);
        QFETCH(bool, pings);
        Replies replies;
        if (condition == u"approval"_s)
            state->askApproval(report(u"claude-s"_s, u"waiting"_s), std::nullopt, true, std::nullopt, replies.sink());
        else
            state->ingest(report(u"claude-s"_s, u"waiting"_s));
        // Each setter gets the result of a comparison, so a row switches on its own condition and
        // leaves the others off.
        state->setExpanded(condition == u"expanded"_s);
        state->setPaused(condition == u"paused"_s);
        if (condition == u"away"_s)
            state->markAway();
        sounds.played.clear();

        // One second past the five minutes, so a nudge is due in each row and the condition alone
        // decides what comes of it.
        clock.advance(301);
        state->nudgeWaiting(clock.time);
        QCOMPARE(bool(state->flash()), flashes);
        QCOMPARE(sounds.played.size(), pings ? 1 : 0);

        // Back to normal: a nudge given while hushed counts; one held back while away comes now.
        state->setPaused(false);
        state->setExpanded(false);
        state->markBack();
        sounds.played.clear();
        clock.advance(15);
        state->nudgeWaiting(clock.time);
        // The expanded, held and paused rows used up their nudge above and stay silent. The away
        // row did not, so its sound comes now.
        QCOMPARE(sounds.played.size(), condition == u"away"_s ? 1 : 0);
    }

    void contextWarning_data()
    {
        QTest::addColumn<double>("context");
        QTest::addColumn<bool>("warns");
        QTest::newRow("86 percent") << 86.0 << true;
        // The bound is included: 85 warns and 84.9 does not.
        QTest::newRow("85 exactly") << 85.0 << true;
        QTest::newRow("just below") << 84.9 << false;
    }
    void contextWarning()
    {
        QFETCH(double, context);
        QFETCH(bool, warns);
        // The warning takes its title from this event; without it the agent name is used, as in
        // the next test.
        state->ingest(report(u"claude-s1"_s, u"running"_s));
        // The session id comes without its agent here. The store joins the lower-case agent name
        // to it, so s1 of Claude is filed under claude-s1, and the warning adds -ctx to that.
        state->updateUsage(u"s1"_s, SessionUsage { context, 0.5 }, std::nullopt, u"Claude"_s);
        QCOMPARE(state->usage().value(u"claude-s1"_s), (SessionUsage { context, 0.5 }));
        const BrellEvent w = event(u"claude-s1-ctx"_s);
        QCOMPARE(w.id.isEmpty(), !warns);
        if (!warns)
            return;
        QCOMPARE(w.title, u"web: context %1%"_s.arg(int(context)));
        QCOMPARE(w.source, u"claude"_s);
        QCOMPARE(w.subtitle, u"Auto-compact is close · /compact or start fresh"_s);
        QCOMPARE(w.status, EventStatus::warning);

        // Once per session: dismissing it and reporting again posts nothing.
        state->remove(u"claude-s1-ctx"_s);
        // 99 is well past the bound, so the silence comes from the session having been warned
        // already.
        state->updateUsage(u"s1"_s, SessionUsage { 99, 1 }, std::nullopt, u"Claude"_s);
        QVERIFY(event(u"claude-s1-ctx"_s).id.isEmpty());
    }

    void contextWarningWithoutEventUsesTheAgentName()
    {
        state->updateUsage(u"s2"_s, SessionUsage { 90, std::nullopt }, std::nullopt, u"Codex"_s);
        QCOMPARE(event(u"codex-s2-ctx"_s).title, u"Codex: context 90%"_s);
        QCOMPARE(event(u"codex-s2-ctx"_s).source, u"codex"_s);
    }

    void fiveHourWarnings()
    {
        const QDateTime resets = QDateTime(QDate(2027, 3, 1), QTime(14, 5), Qt::LocalTime);
        // The expected time is formatted with the system locale, as the warning does, so the test
        // does not depend on a 12 or 24 hour clock.
        const QString at = QLocale::system().toString(QTime(14, 5), QLocale::ShortFormat);
        // Varies the five-hour percentage and keeps the reset time and the other percentage fixed.
        const auto quota = [&](double f) { return Quota { f, resets, 10, std::nullopt }; };

        // 81.7 passes the level at 80, and the text cuts off the fraction.
        state->updateUsage(u"s1"_s, {}, quota(81.7), u"Claude"_s);
        QCOMPARE(event(u"claude-quota-5h"_s).title, u"Claude usage 81%"_s);
        QCOMPARE(event(u"claude-quota-5h"_s).subtitle, u"5-hour limit · resets "_s + at);
        QCOMPARE(state->quotas().value(u"Claude"_s), quota(81.7));

        state->remove(u"claude-quota-5h"_s);
        state->updateUsage(u"s1"_s, {}, quota(85), u"Claude"_s);
        QVERIFY(event(u"claude-quota-5h"_s).id.isEmpty()); // 80 warned already

        // 96 passes a second, higher level, which warns although the first one has been used.
        state->updateUsage(u"s1"_s, {}, quota(96), u"Claude"_s);
        QCOMPARE(event(u"claude-quota-5h"_s).title, u"Claude usage 96%"_s);
        state->remove(u"claude-quota-5h"_s);

        // Falling to 40 posts nothing but arms the levels again, which is why 82 warns once more
        // below. With no reset time given, the subtitle ends after the limit.
        state->updateUsage(u"s1"_s, {}, quota(40), u"Claude"_s);
        QVERIFY(event(u"claude-quota-5h"_s).id.isEmpty());
        state->updateUsage(u"s1"_s, {}, Quota { 82, std::nullopt, std::nullopt, std::nullopt }, u"Claude"_s);
        QCOMPARE(event(u"claude-quota-5h"_s).title, u"Claude usage 82%"_s);
        QCOMPARE(event(u"claude-quota-5h"_s).subtitle, u"5-hour limit"_s);
    }

    void usageChangesOnlyWhenItDiffers()
    {
        QSignalSpy spy(state.get(), &BrellState::changed);
        const Quota quota { 20, std::nullopt, 30, std::nullopt };
        state->updateUsage(u"s1"_s, SessionUsage { 10, 1 }, quota, u"Claude"_s);
        // The same figures again must not emit changed, so the spy stays at one.
        state->updateUsage(u"s1"_s, SessionUsage { 10, 1 }, quota, u"Claude"_s);
        QCOMPARE(spy.size(), 1);

        // A quota with neither percentage is no news.
        state->updateUsage(u"s1"_s, SessionUsage { 10, 1 }, Quota {}, u"Claude"_s);
        // An empty quota does not overwrite the known one; otherwise a report without figures
        // would erase it.
        QCOMPARE(state->quotas().value(u"Claude"_s), quota);
        QCOMPARE(spy.size(), 1);
    }

    void plans()
    {
        const AgentPlan::Replace two { { { u"a"_s, u"completed"_s }, { u"b"_s, u"in_progress"_s } } };
        state->applyPlan(u"claude-s"_s, two);
        QCOMPARE(state->plans().value(u"claude-s"_s).steps, two.steps);
        // A deleted step stays in the list and is just no longer live, so index 0 still means the
        // first step in the call after this.
        state->applyPlan(u"claude-s"_s, AgentPlan::Set { 1, u"deleted"_s });
        QCOMPARE(state->plans().value(u"claude-s"_s).live().size(), 1);
        state->applyPlan(u"claude-s"_s, AgentPlan::Set { 0, u"deleted"_s });
        QVERIFY(!state->plans().contains(u"claude-s"_s)); // no live step left
        state->applyPlan(u"claude-s"_s, two);
        // Replacing with an empty list has the same effect as deleting the last live step: the
        // entry goes away and no empty plan is kept.
        state->applyPlan(u"claude-s"_s, AgentPlan::Replace {});
        QVERIFY(state->plans().isEmpty());
        state->applyPlan(u"claude-s"_s, AgentPlan::Advance {}); // nothing to advance: stays absent
        QVERIFY(state->plans().isEmpty());
    }

    void subagents()
    {
        state->reportSubagent(u"claude-s"_s, u"a1"_s, u"Explore"_s, std::nullopt, true); // unknown and done
        QVERIFY(state->subagents().isEmpty());
        state->reportSubagent(u"claude-s"_s, u"a1"_s, u"Explore"_s, std::nullopt, false);
        const QDateTime started = clock.time;
        clock.advance(60);
        state->reportSubagent(u"claude-s"_s, u"a2"_s, u"Plan"_s, u"Reading a.md"_s, false);
        state->reportSubagent(u"claude-s"_s, u"a1"_s, u"Other"_s, u"Reading b.md"_s, false);
        clock.advance(60);
        // A report without an activity keeps the last one, so a1 still shows "Reading b.md" while
        // its time of last report moves on.
        state->reportSubagent(u"claude-s"_s, u"a1"_s, u"Explore"_s, std::nullopt, false);

        const QList<Subagent> list = state->subagents().value(u"claude-s"_s);
        QCOMPARE(list.size(), 2);
        // The start stays at the first report. The list is in the order of first reports, so a1
        // comes before a2 however often either reports.
        QCOMPARE(list[0], (Subagent { u"a1"_s, u"Explore"_s, u"Reading b.md"_s, started, clock.time }));
        QCOMPARE(list[1].id, u"a2"_s);

        // a2 quiet for 9 minutes, a1 for 8: both active; later a2 has been quiet for
        // almost 11 minutes, a1 for just under 10.
        QCOMPARE(state->activeSubagents(u"claude-s"_s, clock.time.addSecs(480)).size(), 2);
        const auto later = state->activeSubagents(u"claude-s"_s, clock.time.addSecs(590));
        QCOMPARE(later.size(), 1);
        QCOMPARE(later[0].id, u"a1"_s);
        // a1 reported last at clock.time and has now been quiet for exactly ten minutes, which no
        // longer counts as active.
        QVERIFY(state->activeSubagents(u"claude-s"_s, clock.time.addSecs(600)).isEmpty());

        // A finished subagent is removed, and with the last one the session's entry goes too.
        state->reportSubagent(u"claude-s"_s, u"a1"_s, u"Explore"_s, std::nullopt, true);
        state->reportSubagent(u"claude-s"_s, u"a2"_s, u"Plan"_s, std::nullopt, true);
        QVERIFY(!state->subagents().contains(u"claude-s"_s));
    }

    void activeAgents()
    {
        state->ingest(report(u"claude-a"_s, u"running"_s));
        state->ingest(report(u"codex-b"_s, u"waiting"_s, u"codex"_s));
        state->ingest(report(u"claude-c"_s, u"success"_s));
        state->ingest(report(u"run-1"_s, u"running"_s, u"shell"_s));
        clock.advance(3600); // stale does not matter here
        // The running Claude session and the waiting Codex one count. The finished session does
        // not, nor does the shell command although it is running.
        QCOMPARE(state->activeAgents(), 2);
    }

    void awaySummary_data()
    {
        QTest::addColumn<QStringList>("events"); // status:project (project "-" for none, then the title counts)
        QTest::addColumn<QString>("expected");
        QTest::newRow("waiting and done")
            << QStringList { u"success:a"_s, u"waiting:b"_s, u"success:c"_s } << u"1 needs you · 2 done"_s;
        QTest::newRow("two waiting") << QStringList { u"waiting:a"_s, u"waiting:b"_s } << u"2 need you"_s;
        QTest::newRow("one failure, by title without project") << QStringList { u"failure:-"_s } << u"T failed"_s;
        // Five failures name the first two projects and count the other three; the finished one
        // follows as its own part.
        QTest::newRow("failures beyond two are counted") << QStringList { u"failure:web"_s, u"failure:api"_s,
            u"failure:db"_s, u"failure:ui"_s, u"failure:cli"_s, u"success:x"_s }
                                                         << u"web, api +3 failed · 1 done"_s;
        // These states give no summary at all, which the test writes as "none".
        QTest::newRow("nothing to say") << QStringList { u"info:a"_s, u"running:b"_s, u"warning:c"_s } << u"none"_s;
    }
    void awaySummary()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, expected);
        const QDateTime since = clock.time;
        QList<BrellEvent> list;
        for (const QString &row : events) {
            BrellEvent e;
            e.id = row;
            e.source = u"shell"_s;
            e.title = u"T"_s;
            // The part before the colon is the status and the rest is the project. An unknown
            // status word makes value() throw, so a mistyped row cannot pass unnoticed.
            e.status = eventStatusFromRaw(row.section(u':', 0, 0)).value();
            const QString project = row.section(u':', 1);
            if (project != u"-"_s)
                e.project = project;
            e.updatedAt = since.addSecs(10);
            list.append(e);
        }
        // Never counted: reports from before, the port scanner and an earlier summary.
        BrellEvent old = list.value(0);
        // All three extra events are failures, so counting one by mistake would add a failure to
        // the expected text.
        old.status = EventStatus::failure;
        old.updatedAt = since.addSecs(-1);
        BrellEvent port = old;
        port.source = u"port"_s;
        port.updatedAt = since;
        BrellEvent away = port;
        away.id = u"away"_s;
        away.source = u"custom"_s;
        list << old << port << away;

        const auto summary = BrellState::awaySummary(list, since);
        QCOMPARE(summary ? summary->text : u"none"_s, expected);
        // The flag has to agree with the text: set exactly when the summary mentions a failure.
        if (summary)
            QCOMPARE(summary->failed, expected.contains(u"failed"_s));
    }

    void markBack()
    {
        state->markAway();
        clock.advance(30);
        state->markAway(); // keeps the first time
        state->ingest(report(u"claude-a"_s, u"success"_s));
        // This makes 61 seconds since the first mark but 31 since the second. The report made at
        // 30 seconds is among the two counted as done below.
        clock.advance(31);
        state->ingest(report(u"claude-b"_s, u"success"_s));
        state->ingest(report(u"codex-c"_s, u"waiting"_s, u"codex"_s));
        sounds.played.clear();
        state->markBack();
        const BrellEvent summary = event(u"away"_s);
        QCOMPARE(summary.title, u"While you were away"_s);
        QCOMPARE(summary.subtitle, u"1 needs you · 2 done"_s);
        QCOMPARE(summary.status, EventStatus::info);
        QCOMPARE(summary.source, u"custom"_s);
        QCOMPARE(state->flash()->id, u"away"_s);
        QCOMPARE(state->flashDuration(), std::optional(10000ms));
        // The summary is flashed for ten seconds but without a sound.
        QVERIFY(sounds.played.isEmpty());

        // A second return posts a fresh summary only when away long enough.
        state->markBack();
        state->markAway();
        clock.advance(30);
        state->ingest(report(u"claude-d"_s, u"failure"_s));
        state->markBack();
        // 30 seconds away is too short, so the new failure does not reach the summary and the
        // earlier text stays.
        QCOMPARE(event(u"away"_s).subtitle, u"1 needs you · 2 done"_s);
        // Puts the failure just reported before the next absence begins, so that it is not counted
        // in it.
        clock.advance(1);
        state->markAway();
        clock.advance(600);
        state->ingest(report(u"claude-e"_s, u"failure"_s));
        state->markBack();
        // Only the report from this absence is counted: the Codex session is still waiting but has
        // not reported since, so "needs you" is gone.
        QCOMPARE(event(u"away"_s).subtitle, u"web failed"_s);
        QCOMPARE(event(u"away"_s).status, EventStatus::failure);
        // The new summary reuses the id of the old one and moves to the top of the list.
        QCOMPARE(state->events().first().id, u"away"_s);
    }
};

// Runs on a QCoreApplication, whose event loop the queued cancellations need.
QTEST_GUILESS_MAIN(BrellStateAgentsTest)
#include "BrellStateAgentsTest.moc"
