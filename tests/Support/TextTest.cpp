/*
 * Checks the helpers that turn values into display text: durations, lengths and cuts counted in
 * visible characters, and the application's version. The duration and grapheme tests are driven by
 * tables of edge cases, the others compare directly. Lengths, cuts and caps must agree on what one
 * character is, so that a cut never falls inside an emoji or an accented letter.
 */
#include "Support/AppInfo.h"
#include "Support/Duration.h"
#include "Support/Text.h"

#include <QtTest/QTest>

class TextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("below a minute") << 42.0 << QStringLiteral("42s");
        // Rounding would give 60 seconds here, a value the seconds-only form must not show.
        QTest::newRow("fraction cut toward zero") << 59.99 << QStringLiteral("59s");
        QTest::newRow("negative counts as zero") << -5.0 << QStringLiteral("0s");
        QTest::newRow("minutes pad seconds") << 185.0 << QStringLiteral("3m 05s");
        QTest::newRow("exactly a minute") << 60.0 << QStringLiteral("1m 00s");
        QTest::newRow("last second before an hour") << 3599.0 << QStringLiteral("59m 59s");
        // 3959 s is 3600 + 359, and 359 s is 5 minutes and 59 seconds; the 59 are dropped, not
        // rounded up to 6 minutes.
        QTest::newRow("hours drop seconds, minutes unpadded") << 3959.0 << QStringLiteral("1h 5m");
        QTest::newRow("NaN counts as zero") << std::nan("") << QStringLiteral("0s");
        // The value is limited to the largest signed 64-bit number, 9223372036854775807 s: that is
        // 2562047788015215 hours and 1807 s, of which 30 full minutes are shown.
        QTest::newRow("huge value does not overflow") << 1e300 << QStringLiteral("2562047788015215h 30m");
    }
    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }

    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("firstTwo");
        QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3) << QStringLiteral("ab");
        // Five UTF-16 units but three characters: each "e" forms one with the accent after it, so
        // the first two take four units.
        QTest::newRow("combining accent is one character")
            << QStringLiteral("e\u0301e\u0301x") << qsizetype(3) << QStringLiteral("e\u0301e\u0301");
        QTest::newRow("flag emoji is one character")
            << QStringLiteral("\U0001F1E9\U0001F1EAab") << qsizetype(3) << QStringLiteral("\U0001F1E9\U0001F1EAa");
        // Three emoji joined by U+200D make eight UTF-16 units and count as one character; the "!"
        // is the second.
        QTest::newRow("family emoji with joiners") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!")
                                                   << qsizetype(2)
                                                   << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!");
        QTest::newRow("CR LF is one character") << QStringLiteral("a\r\nb") << qsizetype(3) << QStringLiteral("a\r\n");
        QTest::newRow("empty") << QString() << qsizetype(0) << QString();
    }
    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, length);
        QFETCH(QString, firstTwo);
        QCOMPARE(Text::length(text), length);
        // left() must count in the same unit as length(); with UTF-16 units it would return half
        // of the flag.
        QCOMPARE(Text::left(text, 2), firstTwo);
    }

    void caps()
    {
        QCOMPARE(Text::capped(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
        // The ellipsis counts toward the limit: seven characters capped at 6 become five and the
        // ellipsis, while exactly six stay untouched above.
        QCOMPARE(Text::capped(QStringLiteral("abcdefg"), 6), QStringLiteral("abcde\u2026"));
        QCOMPARE(Text::length(Text::capped(QString(100, u'x'), 60)), 60);
        // The cut never splits a cluster.
        QCOMPARE(Text::capped(QStringLiteral("ab\U0001F1E9\U0001F1EAcd"), 4),
                 QStringLiteral("ab\U0001F1E9\U0001F1EA\u2026"));
        // Blanks at both ends go, and the line end between the words becomes a single space.
        QCOMPARE(Text::oneLine(QStringLiteral(" \tline one\nline two\t "), 80), QStringLiteral("line one line two"));
        QCOMPARE(Text::oneLine(QStringLiteral("\n\nx"), 80), QStringLiteral("x"));
    }

    void version()
    {
        QVERIFY(!AppInfo::version().isEmpty());
        QVERIFY(AppInfo::version() != u"dev"); // CMake stamps the project version
    }
};

QTEST_GUILESS_MAIN(TextTest)
#include "TextTest.moc"
