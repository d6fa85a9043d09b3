/*
 * Formats whole seconds in one of three forms by size; from an hour on the seconds are dropped.
 */
#include "Support/Duration.h"

#include <cmath>
#include <limits>

QString formatDuration(double seconds)
{
    // Cut toward zero; negatives and NaN count as 0, huge values saturate.
    qint64 s = 0;
    if (seconds > 0) {
        // The bound lies just below the qint64 maximum of about 9.223e18, so the cast cannot
        // overflow.
        s = seconds >= 9.2e18 ? std::numeric_limits<qint64>::max() : static_cast<qint64>(std::trunc(seconds));
    }
    if (s < 60)
        return QString::number(s) + u's';
    if (s < 3600)
        return QString::number(s / 60) + QStringLiteral("m ")
            + QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0')) + u's';
    return QString::number(s / 3600) + QStringLiteral("h ") + QString::number((s % 3600) / 60) + u'm';
}
