#pragma once
// The brell's texts: relative ages, waiting and elapsed times, progress,
// diff counts, badges, quotas and tooltips. Pure functions of their inputs.

#include "Model/BrellEvent.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariantList>

namespace NotchText {

// "now", "42s", "5m", "3h", "2d".
QString shortAgo(const QDateTime &date, const QDateTime &now);
// "Needs you" during the first minute, then "Waiting 2m", "Waiting 1h".
QString waiting(const QDateTime &since, const QDateTime &now);
// "42s", "1m 05s", "1h 5m".
QString elapsed(const QDateTime &since, const QDateTime &now);
// progress × 100 rounded half away from zero, with "%".
QString percent(double progress);

QString othersBadge(qsizetype others);
QString othersTooltip(qsizetype others);
QString subagentsTooltip(qsizetype count);
QString planTooltip();

// DiffStat: "new · 3 lines" for a new file, else "+2" and "−0".
QString diffNewFile(const FileDiff &diff);
QString diffAdded(const FileDiff &diff);
QString diffRemoved(const FileDiff &diff);
// The closing line of a cut preview: "… 3 more lines".
QString diffMore(qsizetype hidden);
// The sign a diff line is drawn with (U+2212 for a removal).
QString diffSign(FileDiff::Kind kind);
// The preview's first maxLines rows as {sign, text, kind} maps, kind being
// "removed", "added" or "context"; an empty line is drawn as one blank.
QVariantList diffRows(const FileDiff &diff, int maxLines);
// The closing line of a preview cut to maxLines, empty when nothing is cut.
QString diffCut(const FileDiff &diff, int maxLines);

// A quota part: "5h 42%" and its tooltip.
QString quotaText(const QString &label, double percent);
QString quotaTooltip(const QString &agent, const QString &label, const std::optional<QDateTime> &resets,
    const QLocale &locale = QLocale());

// The approval buttons' tooltips; the Deny tooltip names the session's agent.
// The key is the one that reaches the action ("Ctrl+Alt+N", or what the user bound).
QString denyTooltip(const QString &source, const QString &key);
QString alwaysTooltip(const QString &key);
QString allowTooltip(bool risky, const QString &key);
QString allowLabel(bool risky);

} // namespace NotchText
