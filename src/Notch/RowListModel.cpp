/*
 * Finds the largest set of rows whose new indices already rise, so that applyRows() has to move
 * only the others.
 */
#include "Notch/RowListModel.h"

std::vector<bool> RowListModel::keptInPlace(const QList<qsizetype> &newIndexOfRow)
{
    // Patience sorting: tails[k] is the row ending the best run of length k + 1.
    const qsizetype n = newIndexOfRow.size();
    QList<qsizetype> tails;
    std::vector<qsizetype> previous(size_t(n), -1);
    for (qsizetype i = 0; i < n; ++i) {
        // For {2, 0, 1}, tails ends as {1, 2} and row 2 links back to row 1: rows 1 and 2 stay,
        // row 0 moves.
        const auto at = std::lower_bound(tails.begin(), tails.end(), newIndexOfRow.at(i),
            [&](qsizetype row, qsizetype value) { return newIndexOfRow.at(row) < value; });
        const qsizetype length = at - tails.begin();
        if (length > 0)
            previous[size_t(i)] = tails.at(length - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    std::vector<bool> kept(size_t(n), false);
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[size_t(i)])
        kept[size_t(i)] = true;
    return kept;
}
