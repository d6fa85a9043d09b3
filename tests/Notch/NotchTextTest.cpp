// The brell's texts: ages, waiting and elapsed times, progress, diffs,
// quotas and the approval tooltips.

#include "Notch/NotchText.h"

#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// A fixed moment passed to each call as the present, so results don't depend on when the test
// runs.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
// Works in milliseconds so that fractions survive: 9.9 s becomes 9900 ms. A negative argument
// gives a moment in the future.
QDateTime ago(double seconds)
{
    return now.addMSecs(qint64(-seconds * 1000));
}
} // namespace

class NotchTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows sit on both sides of each change of unit. Units are cut, not rounded: 3599 s is 59 min
    // 59 s and reads 59m.
    void shortAgo_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("just now") << 9.9 << u"now"_s;
        // An age below zero, as when two clocks disagree, reads as now and not as a negative
        // number.
        QTest::newRow("in the future") << -30.0 << u"now"_s;
        QTest::newRow("ten seconds") << 10.0 << u"10s"_s;
        QTest::newRow("last second of a minute") << 59.0 << u"59s"_s;
        QTest::newRow("a minute") << 60.0 << u"1m"_s;
        QTest::newRow("last minute of an hour") << 3599.0 << u"59m"_s;
        QTest::newRow("an hour") << 3600.0 << u"1h"_s;
        QTest::newRow("last second of a day") << 86399.0 << u"23h"_s;
        QTest::newRow("a day") << 86400.0 << u"1d"_s;
    }
    void shortAgo()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(NotchText::shortAgo(ago(seconds), now), text);
    }

    void waitingAndElapsed()
    {
        // Under a full minute no number is shown. From there the largest unit is cut down: 125 s
        // gives 2m, and 3 h 5 min gives 3h.
        QCOMPARE(NotchText::waiting(ago(59.9), now), u"Needs you"_s);
        QCOMPARE(NotchText::waiting(ago(60), now), u"Waiting 1m"_s);
        QCOMPARE(NotchText::waiting(ago(125), now), u"Waiting 2m"_s);
        QCOMPARE(NotchText::waiting(ago(3 * 3600 + 300), now), u"Waiting 3h"_s);
        // Seconds after a minute are padded to two digits, which keeps the text's length steady
        // while it counts. A start in the future counts as 0s.
        QCOMPARE(NotchText::elapsed(ago(65), now), u"1m 05s"_s);
        QCOMPARE(NotchText::elapsed(ago(-5), now), u"0s"_s);
    }

    void percent_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        // Exactly on the tie: 0.425 is 42.5 percent and goes up to 43, while 0.4249 is 42.49 and
        // goes down.
        QTest::newRow("half rounds up") << 0.425 << u"43%"_s;
        QTest::newRow("full") << 1.0 << u"100%"_s;
        QTest::newRow("below half rounds down") << 0.4249 << u"42%"_s;
        // -0.5 becomes -1, not 0; negative progress isn't clamped here.
        QTest::newRow("negative halves away from zero") << -0.005 << u"-1%"_s;
        QTest::newRow("zero") << 0.0 << u"0%"_s;
    }
    void percent()
    {
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(NotchText::percent(progress), text);
    }

    void badges()
    {
        QCOMPARE(NotchText::othersBadge(2), u"+2"_s);
        // A count of one takes the singular noun in the subagents' text; the others' text has no
        // noun to change.
        QCOMPARE(NotchText::othersTooltip(1), u"1 more running"_s);
        QCOMPARE(NotchText::subagentsTooltip(1), u"1 subagent running"_s);
        QCOMPARE(NotchText::subagentsTooltip(3), u"3 subagents running"_s);
    }

    void diffs()
    {
        FileDiff diff;
        diff.added = 2;
        diff.removed = 0;
        QCOMPARE(NotchText::diffAdded(diff), u"+2"_s);
        // The sign is U+2212, the minus sign, not the ASCII hyphen, and a count of zero is still
        // shown.
        QCOMPARE(NotchText::diffRemoved(diff), u"\u22120"_s);
        diff.newFile = true;
        diff.added = 3;
        QCOMPARE(NotchText::diffNewFile(diff), u"new · 3 lines"_s);

        FileDiff lines;
        // Seven lines, starting with a removed one and alternating; the one at index 2 is empty
        // for the blank-row check below.
        for (int i = 0; i < 7; ++i)
            lines.lines.append(
                { i % 2 ? FileDiff::Kind::added : FileDiff::Kind::removed, i == 2 ? QString() : u"x"_s });
        QCOMPARE(NotchText::diffRows(lines, 6).size(), 6);
        // 7 - 6 = 1 line is left out, and the wording stays plural even then. A limit equal to the
        // number of lines leaves out none and gives an empty text.
        QCOMPARE(NotchText::diffCut(lines, 6), u"… 1 more lines"_s);
        QCOMPARE(NotchText::diffCut(lines, 7), QString());
        const QVariantMap first = NotchText::diffRows(lines, 6).at(0).toMap();
        QCOMPARE(first.value(u"sign"_s).toString(), u"\u2212"_s);
        QCOMPARE(first.value(u"kind"_s).toString(), u"removed"_s);
        // An empty line keeps its row's height with one blank.
        QCOMPARE(NotchText::diffRows(lines, 6).at(2).toMap().value(u"text"_s).toString(), u" "_s);
    }

    void quotas()
    {
        // Quotas are cut where percent() rounds: 79.9 stays 79, so 80 appears only once it is
        // reached.
        QCOMPARE(NotchText::quotaText(u"5h"_s, 79.9), u"5h 79%"_s);
        QCOMPARE(NotchText::quotaText(u"7d"_s, 80), u"7d 80%"_s);
        // A fixed locale keeps the reset time's format independent of the machine's settings.
        const QLocale c(QLocale::C);
        // Without a reset time the tooltip ends after the limit's name.
        QCOMPARE(NotchText::quotaTooltip(u"Claude"_s, u"5h"_s, std::nullopt, c), u"Claude 5-hour limit used"_s);
        QCOMPARE(NotchText::quotaTooltip(u"Codex"_s, u"7d"_s, std::nullopt, c), u"Codex weekly limit used"_s);
        const QDateTime resets(QDate(2026, 12, 19), QTime(14, 30));
        // Only the beginning is compared; what may follow the time is left open.
        QVERIFY(NotchText::quotaTooltip(u"Claude"_s, u"5h"_s, resets, c)
                    .startsWith(u"Claude 5-hour limit used · resets 14:30"_s));
    }

    // The Deny tooltip names the session's own agent.
    void approvalTooltips()
    {
        // The agent's id is turned into its display name, while the key text is inserted as given.
        QCOMPARE(
            NotchText::denyTooltip(u"claude"_s, u"Ctrl+Alt+N"_s), u"Deny (Ctrl+Alt+N); Claude is told and adjusts"_s);
        QCOMPARE(NotchText::denyTooltip(u"codex"_s, u"Super+N"_s), u"Deny (Super+N); Codex is told and adjusts"_s);
        QCOMPARE(NotchText::allowLabel(true), u"Allow anyway"_s);
        // The key is passed in here too but not named, since a risky request can't be allowed by
        // shortcut.
        QCOMPARE(NotchText::allowTooltip(true, u"Ctrl+Alt+Y"_s), u"Risky: needs a click, shortcuts won't approve it"_s);
        QCOMPARE(NotchText::allowTooltip(false, u"Ctrl+Alt+Y"_s), u"Allow once (Ctrl+Alt+Y)"_s);
    }
};

// Runs with a QCoreApplication only: building texts needs no window or display.
QTEST_GUILESS_MAIN(NotchTextTest)
#include "NotchTextTest.moc"
