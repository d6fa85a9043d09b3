/*
 * Builds the strings and preview rows that the brell shows from dates, counts, diffs and quotas.
 * Callers pass in the current time and the locale, so the clock is never read here. Ages are cut
 * to whole seconds and shown in one unit, while longer durations go through formatDuration. For a
 * diff preview, diffRows supplies the visible lines and diffCut the closing one, and both need the
 * same limit to agree.
 */
#include "Notch/NotchText.h"

#include "Support/Duration.h"
#include "Support/Text.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace NotchText {

namespace {

qint64 wholeSeconds(const QDateTime &from, const QDateTime &to)
{
    // Cut toward zero, as a stopwatch reads.
    return from.msecsTo(to) / 1000;
}

} // namespace

QString shortAgo(const QDateTime &date, const QDateTime &now)
{
    const qint64 a = wholeSeconds(date, now);
    // A date in the future gives a negative age and also reads "now". Each later step divides by
    // its unit and drops the rest: 119 seconds are "1m", 86400 are "1d".
    if (a < 10)
        return QStringLiteral("now");
    if (a <= 59)
        return QString::number(a) + u's';
    if (a <= 3599)
        return QString::number(a / 60) + u'm';
    if (a <= 86399)
        return QString::number(a / 3600) + u'h';
    return QString::number(a / 86400) + u'd';
}

QString waiting(const QDateTime &since, const QDateTime &now)
{
    const double e = since.msecsTo(now) / 1000.0;
    // A start in the future falls under this test too.
    if (e < 60)
        return QStringLiteral("Needs you");
    // Only the part before the first space is kept, so "2m 05s" becomes "Waiting 2m". This relies
    // on formatDuration putting its largest unit first and a space after it.
    return QStringLiteral("Waiting ") + formatDuration(e).section(u' ', 0, 0);
}

QString elapsed(const QDateTime &since, const QDateTime &now)
{
    return formatDuration(since.msecsTo(now) / 1000.0);
}

QString percent(double progress)
{
    // The value is not limited to 100: a progress of 1.2 reads "120%".
    return QString::number(static_cast<qint64>(std::round(progress * 100))) + u'%';
}

QString othersBadge(qsizetype others)
{
    return u'+' + QString::number(others);
}

QString othersTooltip(qsizetype others)
{
    return QString::number(others) + QStringLiteral(" more running");
}

QString subagentsTooltip(qsizetype count)
{
    // Zero takes the plural form, "0 subagents running".
    return count == 1 ? QStringLiteral("1 subagent running")
                      : QString::number(count) + QStringLiteral(" subagents running");
}

QString planTooltip()
{
    return QStringLiteral("Steps done in the agent's plan");
}

QString diffNewFile(const FileDiff &diff)
{
    return QStringLiteral("new · ") + QString::number(diff.added) + QStringLiteral(" lines");
}

QString diffAdded(const FileDiff &diff)
{
    return u'+' + QString::number(diff.added);
}

QString diffRemoved(const FileDiff &diff)
{
    return u'\u2212' + QString::number(diff.removed);
}

QString diffMore(qsizetype hidden)
{
    return QStringLiteral("… ") + QString::number(hidden) + QStringLiteral(" more lines");
}

QString diffSign(FileDiff::Kind kind)
{
    switch (kind) {
    case FileDiff::Kind::removed:
        return QString(u'\u2212');
    case FileDiff::Kind::added:
        return QStringLiteral("+");
    case FileDiff::Kind::context:
        break;
    }
    // Context lines get a blank as wide as one character, so each row has a sign.
    return QStringLiteral(" ");
}

QVariantList diffRows(const FileDiff &diff, int maxLines)
{
    QVariantList rows;
    // Stops at whichever ends first, the diff or the limit. With 9 lines and a limit of 6 it gives
    // six rows, and diffCut reports the other 3; a limit of zero or less gives no rows.
    for (qsizetype i = 0; i < diff.lines.size() && i < maxLines; ++i) {
        const FileDiff::Line &line = diff.lines.at(i);
        const QString text = Text::shownLine(line.text);
        const char *kind = line.kind == FileDiff::Kind::removed ? "removed"
            : line.kind == FileDiff::Kind::added                ? "added"
                                                                : "context";
        rows.append(QVariantMap { { QStringLiteral("sign"), diffSign(line.kind) },
            { QStringLiteral("text"), text.isEmpty() ? QStringLiteral(" ") : text },
            { QStringLiteral("kind"), QString::fromLatin1(kind) } });
    }
    return rows;
}

QString diffCut(const FileDiff &diff, int maxLines)
{
    return diff.lines.size() > maxLines ? diffMore(diff.lines.size() - maxLines) : QString();
}

QString quotaText(const QString &label, double percent)
{
    // Stored quotas lie between 0 and 100; anything wilder is clamped to what
    // a whole number can say.
    const double cut = std::trunc(std::clamp(percent, -1e15, 1e15));
    return label + u' ' + QString::number(static_cast<qint64>(cut)) + u'%';
}

QString quotaTooltip(
    const QString &agent, const QString &label, const std::optional<QDateTime> &resets, const QLocale &locale)
{
    // Only the exact label "5h" selects the five-hour wording; any other label reads as weekly.
    const bool fiveHour = label == u"5h";
    QString text = agent + u' ' + (fiveHour ? QStringLiteral("5-hour") : QStringLiteral("weekly"))
        + QStringLiteral(" limit used");
    // Without a valid reset time the text ends after "limit used".
    if (resets && resets->isValid()) {
        const QDateTime local = resets->toLocalTime();
        // A five-hour limit shows just the local time; a weekly one may reset on another day and
        // needs the date as well.
        const QString when = fiveHour ? locale.toString(local.time(), QLocale::ShortFormat)
                                      : locale.toString(local.date(), QStringLiteral("d MMM")) + u' '
                + locale.toString(local.time(), QLocale::ShortFormat);
        text += QStringLiteral(" · resets ") + when;
    }
    return text;
}

QString denyTooltip(const QString &source, const QString &key)
{
    return QStringLiteral("Deny (") + key + QStringLiteral("); ") + agentName(source)
        + QStringLiteral(" is told and adjusts");
}

QString alwaysTooltip(const QString &key)
{
    return QStringLiteral("Allow and don't ask again for similar commands in this project (") + key + u')';
}

QString allowTooltip(bool risky, const QString &key)
{
    // The risky text leaves the key out, because no shortcut approves such a request.
    return risky ? QStringLiteral("Risky: needs a click, shortcuts won't approve it")
                 : QStringLiteral("Allow once (") + key + u')';
}

QString allowLabel(bool risky)
{
    return risky ? QStringLiteral("Allow anyway") : QStringLiteral("Allow");
}

} // namespace NotchText
