/*
 * Checks that PortListModel turns a new port list into small row changes. Each run sets a first
 * list, attaches a Recorder, sets a second list, then compares the recorded signals and the
 * resulting rows with what the two lists call for. The table test pins the exact operations in
 * their order, while the random test compares the number of moves with a minimum computed
 * independently of the model. The Recorder has to be attached between the two setPorts calls, or
 * the first filling would be recorded too.
 */
#include "Notch/PortListModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QtTest/QTest>

#include <algorithm>

namespace {

// "3000 4000' 5000": ports by number; a trailing ' gives the server another pid.
QList<DevPort> ports(const QString &spec)
{
    QList<DevPort> list;
    // Skipping empty parts makes "" an empty list, which the table rows for the first list and for
    // clearing rely on.
    for (const QString &word : spec.split(u' ', Qt::SkipEmptyParts)) {
        DevPort p;
        // Splitting at the quote drops the mark from the number: "4000'" gives port 4000 with pid
        // 2, a bare "3000" gives pid 1.
        p.port = QStringView(word).split(u'\'').first().toLongLong();
        p.pid = word.endsWith(u'\'') ? 2 : 1;
        p.command = QStringLiteral("node");
        list.append(p);
    }
    return list;
}

// The model's changes, in the words of the test tables.
class Recorder : public QObject {
public:
    explicit Recorder(QAbstractItemModel &model)
    {
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { ops.append(u"remove %1-%2"_qs.arg(first).arg(last)); });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { ops.append(u"insert %1-%2"_qs.arg(first).arg(last)); });
        // The target row is counted with the moved row still in place, so sending the first of
        // four rows to the end reads "move 0 before 4".
        connect(&model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                ops.append(u"move %1 before %2"_qs.arg(start).arg(row));
            });
        connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
            ops.append(u"change %1-%2"_qs.arg(from.row()).arg(to.row()));
        });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { ops.append(u"reset"_qs); });
    }
    QStringList ops;
};

QList<qint64> shown(const PortListModel &model)
{
    QList<qint64> numbers;
    for (const PortListModel::Row &r : model.rows())
        numbers.append(r.port);
    return numbers;
}

QList<qint64> numbers(const QList<DevPort> &list)
{
    QList<qint64> out;
    for (const DevPort &p : list)
        out.append(p.port);
    return out;
}

// The fewest moves that reorder a list: its length less its longest increasing run.
qsizetype fewestMoves(const QList<qsizetype> &order)
{
    // tails[k] is the smallest value that can end an increasing run of k + 1 values, not
    // necessarily adjacent. It stays sorted, so lower_bound works on it, and its size is the
    // longest run's length. For 3 2 0 it goes [3], [2], [0]: one row can stay and 3 - 1 = 2 must
    // move.
    QList<qsizetype> tails;
    for (qsizetype v : order) {
        auto at = std::lower_bound(tails.begin(), tails.end(), v);
        if (at == tails.end())
            tails.append(v);
        else
            *at = v;
    }
    return order.size() - tails.size();
}

} // namespace

class RowListModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appliesChangesByKey_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("ops");

        QTest::newRow("first list") << ""
                                    << "1 2 3" << QStringList { "insert 0-2" };
        QTest::newRow("a new event goes on top") << "1 2 3"
                                                 << "4 1 2 3" << QStringList { "insert 0-0" };
        // Each position counts the insertions before it: 5 at row 0 gives 5 1 2, then 6 and 7 fill
        // rows 2-3.
        QTest::newRow("new rows in two places") << "1 2"
                                                << "5 1 6 7 2" << QStringList { "insert 0-0", "insert 2-3" };
        // The change is expected after the move, so it names the row's new position 0 and not its
        // old one, 2.
        QTest::newRow("an updated event moves to the front")
            << "1 2 3 4"
            << "3' 1 2 4" << QStringList { "move 2 before 0", "change 0-0" };
        QTest::newRow("the first row sinks to the end: one move, not three")
            << "1 2 3 4"
            << "2 3 4 1" << QStringList { "move 0 before 4" };
        // Moving either row would do; the expected text fixes the choice to the first row going
        // down.
        QTest::newRow("two rows swap") << "1 2"
                                       << "2 1" << QStringList { "move 0 before 2" };
        QTest::newRow("a dismissed row") << "1 2 3"
                                         << "1 3" << QStringList { "remove 1-1" };
        // Removing from the back keeps the lower positions valid: once 5 and 6 are gone, 2 and 3
        // are still at rows 1-2.
        QTest::newRow("removals in runs, from the back") << "1 2 3 4 5 6"
                                                         << "1 4" << QStringList { "remove 4-5", "remove 1-2" };
        QTest::newRow("clear") << "1 2 3"
                               << "" << QStringList { "remove 0-2" };
        QTest::newRow("data only") << "1 2 3"
                                   << "1 2' 3" << QStringList { "change 1-1" };
        QTest::newRow("nothing changed") << "1 2 3"
                                         << "1 2 3" << QStringList {};
        // Step by step: removing 3 leaves 1 2 4, the moves give 1 4 2 and then 4 2 1, the
        // insertion gives 4 9 2 1, and the changed 2 is then at row 2.
        QTest::newRow("remove, move, insert and change at once")
            << "1 2 3 4"
            << "4 9 2' 1"
            << QStringList { "remove 2-2", "move 1 before 3", "move 0 before 3", "insert 1-1", "change 2-2" };
        QTest::newRow("a repeated key counts once") << "1"
                                                    << "2 1 2" << QStringList { "insert 0-0" };
    }
    void appliesChangesByKey()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, ops);

        PortListModel model;
        // Attached while the model is still empty, so it checks the signals of both setPorts calls
        // and reports an inconsistency as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPorts(ports(before));
        Recorder recorder(model);
        model.setPorts(ports(after));
        QCOMPARE(recorder.ops, ops);
        // A repeated port is expected once, at its first place: "2 1 2" becomes 2 1.
        QList<qint64> expected;
        for (qint64 n : numbers(ports(after)))
            if (!expected.contains(n))
                expected.append(n);
        QCOMPARE(shown(model), expected);
        for (int i = 0; i < model.rowCount(); ++i)
            QCOMPARE(model.data(model.index(i), PortListModel::PortRole).toLongLong(), expected.at(i));
    }

    // Any reordering with rows coming and going ends in the new list, by the
    // fewest moves and never by a reset.
    void randomChangesEndInTheNewList()
    {
        // The fixed seed repeats the same random numbers on every run, so a failing round can be
        // reproduced.
        QRandomGenerator random(12345);
        for (int round = 0; round < 300; ++round) {
            QList<DevPort> before;
            QList<DevPort> after;
            for (int n = 1; n <= 30; ++n) {
                // 0 puts the port only in the new list, 1 only in the old one, and 2 or 3 in both,
                // so about half of the ports stay.
                const quint32 pick = random.bounded(4u);
                DevPort p;
                p.port = n;
                p.pid = 1;
                if (pick != 0)
                    before.append(p);
                if (pick != 1) {
                    p.pid = random.bounded(3u) == 0 ? 2 : 1;
                    after.append(p);
                }
            }
            std::shuffle(before.begin(), before.end(), std::mt19937(random.generate()));
            std::shuffle(after.begin(), after.end(), std::mt19937(random.generate()));

            PortListModel model;
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model.setPorts(before);
            Recorder recorder(model);
            model.setPorts(after);
            QCOMPARE(shown(model), numbers(after));
            // Comparing whole rows also catches a row that has the right port but kept outdated
            // data.
            for (qsizetype i = 0; i < after.size(); ++i)
                QCOMPARE(model.rows().at(i), PortListModel::row(after.at(i)));

            // With old rows 1 2 4 and the new list 4 9 2 1 this is 3 2 0; removed rows are left
            // out because they need no move.
            QList<qsizetype> order; // new positions of the rows that stay, in old order
            for (const DevPort &p : std::as_const(before)) {
                const auto at
                    = std::find_if(after.begin(), after.end(), [&](const DevPort &q) { return q.port == p.port; });
                if (at != after.end())
                    order.append(at - after.begin());
            }
            const auto moves = std::count_if(
                recorder.ops.begin(), recorder.ops.end(), [](const QString &op) { return op.startsWith(u"move"); });
            QCOMPARE(moves, fewestMoves(order));
            QVERIFY(!recorder.ops.contains(u"reset"_qs));
        }
    }
};

QTEST_GUILESS_MAIN(RowListModelTest)
#include "RowListModelTest.moc"
