/*
 * Drives an AwayWatcher by emitting SessionEvents signals and calling tick() by hand, with the
 * idle time and the clock set by the test. What the watcher does comes out through three
 * callbacks, which Log records so that their order can be compared. Away and nudge are expected
 * during the signal or tick itself, but back only later from the event loop, so tests that want
 * one have to wait. The last test puts a BrellState behind the callbacks instead of Log.
 */
#include "Support/AwayWatcher.h"
#include "Model/BrellState.h"
#include "Platform/IdleTime.h"
#include "Platform/SessionEvents.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/TestEnv.h"

#include <QElapsedTimer>
#include <QtTest/QTest>

namespace {

// Answers with whatever the test last put in seconds, so a value set between two ticks is what the
// next tick sees. Empty means there is no idle time to read.
class SetIdleTime final : public IdleTime {
public:
    std::optional<double> secondsSinceInput() const override { return seconds; }
    std::optional<double> seconds;
};

// Records what the watcher tells the store, in order.
struct Log {
    QStringList calls;
    QList<QDateTime> nudgeTimes;
    QElapsedTimer sinceStart;
    qint64 lastBackAt = -1;

    // The callbacks go by position: away, back, nudge. They capture this, so a Log must stay in
    // place and outlive its watcher; the tests declare it first.
    AwayWatcher::Target target()
    {
        return {
            [this] { calls.append(QStringLiteral("away")); },
            [this] {
                calls.append(QStringLiteral("back"));
                lastBackAt = sinceStart.elapsed();
            },
            [this](const QDateTime &now) {
                calls.append(QStringLiteral("nudge"));
                nudgeTimes.append(now);
            },
        };
    }
};

} // namespace

class AwayWatcherTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("calls");
        QTest::newRow("lock is away at once, unlock comes back") << "lock unlock"
                                                                 << "away back";
        QTest::newRow("displays waking while locked do not come back") << "lock wake"
                                                                       << "away";
        QTest::newRow("displays asleep without a lock, then awake") << "sleep wake"
                                                                    << "away back";
        // The displays going to sleep send the second away. The lock still holds at the wake, so
        // only the unlock brings a back.
        QTest::newRow("sleep keeps the lock state: wake while locked") << "lock sleep wake unlock"
                                                                       << "away away back";
        // A tick checks idleness first and nudges after. Both 301 and 400 are above 300, so away
        // is repeated, not sent once per absence.
        QTest::newRow("idle over 300 s is away on every tick") << "idle:301 idle:400"
                                                               << "away nudge away nudge";
        QTest::newRow("exactly 300 s idle is not away") << "idle:300"
                                                        << "nudge";
        // After the absence at 301, the value 20 is neither above 300 nor below 15, so that tick
        // only nudges. At 14 a return is scheduled, and its back lands after the same tick's
        // nudge.
        QTest::newRow("20 s after an idle absence stays away; under 15 comes back") << "idle:301 idle:20 idle:14"
                                                                                    << "away nudge nudge nudge back";
        QTest::newRow("exactly 15 s after an idle absence stays away") << "idle:301 idle:15"
                                                                       << "away nudge nudge";
        QTest::newRow("fresh input without an idle absence changes nothing") << "idle:3"
                                                                             << "nudge";
        QTest::newRow("locked: no idle check, reminders still run") << "lock idle:400 idle:2"
                                                                    << "away nudge nudge";
        QTest::newRow("no display: never idle") << "idle:none idle:none"
                                                << "nudge nudge";
        // The unlock schedules the one back, which fires only after idle:3 has nudged. An idle
        // absence still open at that tick would add a second back.
        QTest::newRow("an unlock ends the idle absence too") << "idle:301 lock unlock idle:3"
                                                             << "away nudge away nudge back";
        QTest::newRow("two returns in a row schedule two calls") << "lock unlock unlock"
                                                                 << "away back back";
    }
    void rules()
    {
        QFETCH(QString, steps);
        QFETCH(QString, calls);
        SessionEvents events;
        SetIdleTime idle;
        Log log;
        AwayWatcher watcher(log.target(), &events, &idle);
        // The steps run without returning to the event loop, so a delayed back is recorded after
        // the calls of all the steps, wherever its unlock stands in the row.
        for (const QString &step : steps.split(u' ')) {
            if (step == u"lock")
                Q_EMIT events.screenLocked();
            else if (step == u"unlock")
                Q_EMIT events.screenUnlocked();
            else if (step == u"sleep")
                Q_EMIT events.displaysSlept();
            else if (step == u"wake")
                Q_EMIT events.displaysWoke();
            else if (step.startsWith(u"idle:")) {
                // Cuts the five characters of "idle:", so "idle:301" gives 301.0.
                const QString value = step.mid(5);
                idle.seconds = value == u"none" ? std::nullopt : std::optional(value.toDouble());
                watcher.tick();
            } else
                QFAIL(qPrintable(step));
        }
        const QStringList expected = calls.split(u' ');
        if (expected.contains(QStringLiteral("back")))
            QTRY_COMPARE_WITH_TIMEOUT(log.calls, expected, 3000);
        else
            QCOMPARE(log.calls, expected);
        // A row such as "lock wake" compares equal above even with an unwanted back still pending;
        // waiting past the delay lets it show.
        QTest::qWait(AwayWatcher::backDelayMs + 200); // and nothing more follows
        QCOMPARE(log.calls, expected);
    }

    void backFollowsAfterTheDelay()
    {
        SessionEvents events;
        Log log;
        AwayWatcher watcher(log.target(), &events, nullptr);
        Q_EMIT events.screenLocked();
        log.sinceStart.start();
        Q_EMIT events.screenUnlocked();
        QTRY_VERIFY_WITH_TIMEOUT(log.lastBackAt >= 0, 3000);
        // Leaves 20 ms for a timer that fires slightly early.
        QVERIFY2(log.lastBackAt >= AwayWatcher::backDelayMs - 20, qPrintable(QString::number(log.lastBackAt)));
    }

    void pendingBackDiesWithTheWatcher()
    {
        SessionEvents events;
        Log log;
        auto watcher = std::make_unique<AwayWatcher>(log.target(), &events, nullptr);
        // An unlock schedules a back even with no lock before it, as the row with two returns
        // shows, so a call is pending when the watcher goes.
        Q_EMIT events.screenUnlocked();
        watcher.reset();
        QTest::qWait(AwayWatcher::backDelayMs + 300);
        QVERIFY(log.calls.isEmpty());
    }

    // Without session events or an idle source, tick() still has to nudge. The clock has moved on
    // by the time of the comparison, so the first nudge is expected 15 s before clock.time.
    void nudgesWithTheClocksTime()
    {
        ManualClock clock;
        Log log;
        AwayWatcher watcher(log.target(), nullptr, nullptr, &clock);
        watcher.tick();
        clock.advance(15);
        watcher.tick();
        QCOMPARE(log.nudgeTimes, QList<QDateTime>({ clock.time.addSecs(-15), clock.time }));
    }

    // The watcher driving the real store: reminders of a waiting agent, none
    // while the user is away, and the summary on return.
    void drivesTheStoresRemindersAndSummary()
    {
        TestEnv env;
        Prefs::registerDefaults();
        RecordingSounds sounds;
        ManualClock clock;
        BrellState state(&sounds, nullptr, &clock);
        SessionEvents events;
        SetIdleTime idle;
        // Two seconds is far too fresh for an idle absence, so only the lock makes the user away
        // here.
        idle.seconds = 2;
        AwayWatcher watcher({ [&] { state.markAway(); }, [&] { state.markBack(); },
                                [&](const QDateTime &now) { state.nudgeWaiting(now); } },
            &events, &idle, &clock);
        EventPayload waiting;
        waiting.id = QStringLiteral("codex-s1");
        waiting.source = QStringLiteral("codex");
        waiting.title = QStringLiteral("api");
        waiting.status = QStringLiteral("waiting");
        state.ingest(waiting);
        sounds.played.clear();

        // Locked before the five minutes are up: no reminder while away.
        clock.advance(200);
        Q_EMIT events.screenLocked();
        // The agent has now waited 400 s, past the five minutes. A locked watcher still nudges, so
        // the silence has to come from the store being away.
        clock.advance(200);
        watcher.tick();
        QVERIFY(sounds.played.isEmpty());

        EventPayload done;
        done.id = QStringLiteral("shell-1");
        done.source = QStringLiteral("shell");
        done.title = QStringLiteral("make");
        done.status = QStringLiteral("success");
        // Keeps this event silent, so that the sounds checked below are reminders only.
        done.sound = false;
        state.ingest(done);
        clock.advance(100);
        Q_EMIT events.screenUnlocked();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(state.events().begin(), state.events().end(),
                                     [](const BrellEvent &e) { return e.id == u"away"; }),
            3000);
        QVERIFY(state.events().first().subtitle.value_or(QString()).contains(QStringLiteral("1 done")));

        // Back: the next tick reminds once, and the one after does not.
        watcher.tick();
        QVERIFY(state.flash());
        QCOMPARE(state.flash()->id, QStringLiteral("codex-s1"));
        // 200 + 200 + 100 = 500 s since the agent began to wait, shown as 8 whole minutes.
        QCOMPARE(state.flash()->subtitle, QStringLiteral("Still waiting for you · 8 min"));
        QCOMPARE(sounds.played, QStringList { QStringLiteral("Ping") });
        clock.advance(15);
        watcher.tick();
        QCOMPARE(sounds.played.size(), 1);
    }
};

QTEST_GUILESS_MAIN(AwayWatcherTest)
#include "AwayWatcherTest.moc"
