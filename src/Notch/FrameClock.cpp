/*
 * Counts the indicators in use and runs a repeating timer only while that count is above zero.
 * Each tick samples the wall clock once, then signals.
 */
#include "Notch/FrameClock.h"

#include <QDateTime>

namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 referenceMs = 978'307'200'000;
} // namespace

FrameClock &FrameClock::instance()
{
    // Lives with the GUI thread's animation timer until the process ends.
    static FrameClock *clock = new FrameClock;
    return *clock;
}

FrameClock::FrameClock()
    : m_seconds(wallSeconds())
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_seconds = wallSeconds();
        Q_EMIT ticked();
    });
}

double FrameClock::wallSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch() - referenceMs) / 1000.0;
}

void FrameClock::acquire()
{
    if (m_users++ == 0) {
        // The time kept from before the stop is stale, and the first timeout is a whole interval
        // away.
        m_seconds = wallSeconds();
        m_timer.start();
    }
}

void FrameClock::release()
{
    // An unmatched release leaves the count at zero.
    if (m_users > 0 && --m_users == 0)
        m_timer.stop();
}
