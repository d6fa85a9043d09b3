#include "Support/AwayWatcher.h"
#include "Platform/IdleTime.h"
#include "Platform/SessionEvents.h"
#include "common/Fakes.h"

#include <QElapsedTimer>
#include <QtTest/QTest>

namespace {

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
        QTest::newRow("lock is away at once, unlock comes back") << "lock unlock" << "away back";
        QTest::newRow("displays waking while locked do not come back") << "lock wake" << "away";
        QTest::newRow("displays asleep without a lock, then awake") << "sleep wake" << "away back";
        QTest::newRow("sleep keeps the lock state: wake while locked") << "lock sleep wake unlock" << "away away back";
        QTest::newRow("idle over 300 s is away on every tick") << "idle:301 idle:400" << "away nudge away nudge";
        QTest::newRow("exactly 300 s idle is not away") << "idle:300" << "nudge";
        QTest::newRow("20 s after an idle absence stays away; under 15 comes back")
            << "idle:301 idle:20 idle:14" << "away nudge nudge nudge back";
        QTest::newRow("fresh input without an idle absence changes nothing") << "idle:3" << "nudge";
        QTest::newRow("locked: no idle check, reminders still run") << "lock idle:400 idle:2" << "away nudge nudge";
        QTest::newRow("no display: never idle") << "idle:none idle:none" << "nudge nudge";
        QTest::newRow("an unlock ends the idle absence too") << "idle:301 lock unlock idle:3" << "away nudge away nudge back";
        QTest::newRow("two returns in a row schedule two calls") << "lock unlock unlock" << "away back back";
    }
    void rules()
    {
        QFETCH(QString, steps);
        QFETCH(QString, calls);
        SessionEvents events;
        SetIdleTime idle;
        Log log;
        AwayWatcher watcher(log.target(), &events, &idle);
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
        QVERIFY2(log.lastBackAt >= AwayWatcher::backDelayMs - 20, qPrintable(QString::number(log.lastBackAt)));
    }

    void pendingBackDiesWithTheWatcher()
    {
        SessionEvents events;
        Log log;
        auto watcher = std::make_unique<AwayWatcher>(log.target(), &events, nullptr);
        Q_EMIT events.screenUnlocked();
        watcher.reset();
        QTest::qWait(AwayWatcher::backDelayMs + 300);
        QVERIFY(log.calls.isEmpty());
    }

    void nudgesWithTheClocksTime()
    {
        ManualClock clock;
        Log log;
        AwayWatcher watcher(log.target(), nullptr, nullptr, &clock);
        watcher.tick();
        clock.advance(15);
        watcher.tick();
        QCOMPARE(log.nudgeTimes, QList<QDateTime>({clock.time.addSecs(-15), clock.time}));
    }
};

QTEST_GUILESS_MAIN(AwayWatcherTest)
#include "AwayWatcherTest.moc"
