/*
 * Turns session signals and a polled idle time into markAway and markBack calls on the target.
 * Lock and display sleep mark away at once; unlock, a wake while not locked, and fresh input after
 * an idle absence go through back(), which delays the return. The timer that polls idleness also
 * passes the current time to nudgeWaiting.
 */
#include "Support/AwayWatcher.h"

#include "Platform/IdleTime.h"
#include "Platform/SessionEvents.h"
#include "Support/Clock.h"

namespace {
const SystemClock systemClock;
} // namespace

AwayWatcher::AwayWatcher(
    Target target, SessionEvents *events, const IdleTime *idle, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_target(std::move(target))
    , m_idle(idle)
    , m_clock(clock ? clock : &systemClock)
{
    if (events) {
        connect(events, &SessionEvents::screenLocked, this, [this] {
            // A repeated lock signal marks away again but emits nothing, as the state did not
            // change.
            const bool was = m_locked;
            m_locked = true;
            m_target.markAway();
            if (!was)
                Q_EMIT lockedChanged(true);
        });
        connect(events, &SessionEvents::screenUnlocked, this, [this] {
            const bool was = m_locked;
            m_locked = false;
            back();
            if (was)
                Q_EMIT lockedChanged(false);
        });
        connect(events, &SessionEvents::displaysSlept, this, [this] { m_target.markAway(); });
        connect(events, &SessionEvents::displaysWoke, this, [this] {
            if (!m_locked) // otherwise the unlock follows
                back();
        });
    }
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &AwayWatcher::tick);
    m_timer.start();
}

AwayWatcher::~AwayWatcher() = default;

void AwayWatcher::tick()
{
    if (!m_locked && m_idle) {
        if (const auto idle = m_idle->secondsSinceInput()) {
            // Between the two limits nothing changes: 301 s marks away, 200 s does nothing, 10 s
            // after an idle absence brings the user back.
            if (*idle > idleAwaySeconds) {
                m_idleAway = true;
                m_target.markAway();
            } else if (m_idleAway && *idle < idleBackSeconds) {
                back();
            }
        }
    }
    m_target.nudgeWaiting(m_clock->now());
}

void AwayWatcher::back()
{
    m_idleAway = false;
    // Each return schedules its own call; the store ignores a second one.
    QTimer::singleShot(backDelayMs, this, [this] { m_target.markBack(); });
}
