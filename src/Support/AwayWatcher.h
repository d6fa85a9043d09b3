#pragma once
// AwayWatcher: tells the store when the user leaves (screen locked, displays
// asleep, five minutes without input) and comes back, and drives the reminders
// of waiting agents on its 15-second tick. Main thread only.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class Clock;
class IdleTime;
class SessionEvents;

class AwayWatcher : public QObject {
    Q_OBJECT
public:
    // The store's operations the watcher drives.
    struct Target {
        std::function<void()> markAway = [] {};
        std::function<void()> markBack = [] {};
        std::function<void(const QDateTime &now)> nudgeWaiting = [](const QDateTime &) {};
    };

    static constexpr int tickMs = 15000;
    static constexpr int backDelayMs = 1500;
    // More than this without input while unlocked is away.
    static constexpr double idleAwaySeconds = 300;
    // Less than this after an idle absence is back.
    static constexpr double idleBackSeconds = 15;

    // Starts watching at once. The services must outlive the watcher; a null
    // `events` watches no signals, a null clock is the system's.
    AwayWatcher(Target target, SessionEvents *events, const IdleTime *idle, const Clock *clock = nullptr,
        QObject *parent = nullptr);
    ~AwayWatcher() override;

    // One check of the idle time and the waiting reminders; the timer calls it.
    void tick();

    bool locked() const { return m_locked; }

Q_SIGNALS:
    // The screen was locked or unlocked; nothing may be shown over a locker.
    void lockedChanged(bool locked);

private:
    void back();

    Target m_target;
    const IdleTime *m_idle;
    const Clock *m_clock;
    bool m_locked = false;
    bool m_idleAway = false;
    QTimer m_timer;
};
