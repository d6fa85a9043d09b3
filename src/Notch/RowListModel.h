#pragma once
// RowListModel: the base of the brell's list models. A list is replaced by a
// new list of rows, each with a key; the model tells its views only what
// differs — rows removed, moved (the fewest moves that restore the order),
// inserted, and rows whose data changed — so that delegates, hover and the
// scroll position survive every change.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <type_traits>
#include <vector>

class RowListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();

protected:
    // Turns `rows` into `next` by keyed steps. Row has key() (hashable) and ==;
    // of rows with the same key only the first counts.
    template <typename Row> void applyRows(QList<Row> &rows, QList<Row> next);

private:
    // Positions of the old rows, in new order, that stay in place: a longest
    // increasing run of their new indices.
    static std::vector<bool> keptInPlace(const QList<qsizetype> &newIndexOfRow);
};

template <typename Row> void RowListModel::applyRows(QList<Row> &rows, QList<Row> next)
{
    using Key = std::decay_t<decltype(std::declval<const Row &>().key())>;
    const int before = int(rows.size());
    QHash<Key, qsizetype> wanted;
    wanted.reserve(next.size());
    for (qsizetype i = 0; i < next.size();) {
        if (wanted.contains(next.at(i).key())) {
            next.remove(i);
            continue;
        }
        wanted.insert(next.at(i).key(), i);
        ++i;
    }

    // 1. Rows that are gone, as contiguous runs from the back.
    for (qsizetype i = rows.size() - 1; i >= 0;) {
        if (wanted.contains(rows.at(i).key())) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !wanted.contains(rows.at(first - 1).key()))
            --first;
        beginRemoveRows({}, int(first), int(i));
        rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // 2. Moves: the rows outside the longest run already in order go, in
    // their new order, right behind their new predecessor.
    QList<qsizetype> target;
    target.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        target.append(wanted.value(row.key()));
    const std::vector<bool> kept = keptInPlace(target);
    QList<qsizetype> movers;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!kept[size_t(i)])
            movers.append(target.at(i));
    std::sort(movers.begin(), movers.end());
    for (qsizetype newIndex : std::as_const(movers)) {
        const Key key = next.at(newIndex).key();
        // Every row due before this one is in place by now: it goes right
        // behind the last of them.
        qsizetype from = -1;
        qsizetype after = -1;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Key k = rows.at(i).key();
            if (k == key)
                from = i;
            else if (wanted.value(k) < newIndex)
                after = i;
        }
        const qsizetype to = from < after ? after : after + 1;
        if (from == to)
            continue;
        beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
        rows.move(from, to);
        endMoveRows();
    }

    // 3. New rows, in runs, and the data of the rows that stayed.
    QSet<Key> present;
    present.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        present.insert(row.key());
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (present.contains(next.at(i).key())) {
            if (!(rows.at(i) == next.at(i))) {
                rows[i] = next.at(i);
                const QModelIndex at = index(int(i));
                Q_EMIT dataChanged(at, at);
            }
            continue;
        }
        qsizetype last = i;
        while (last + 1 < next.size() && !present.contains(next.at(last + 1).key()))
            ++last;
        beginInsertRows({}, int(i), int(last));
        for (qsizetype j = i; j <= last; ++j)
            rows.insert(j, next.at(j));
        endInsertRows();
        i = last;
    }
    if (int(rows.size()) != before)
        Q_EMIT countChanged();
}
