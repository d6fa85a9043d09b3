/*
 * Checks how the program turns durations and outside text into short strings for display, along
 * with the version it reports. Most checks are table-driven: Qt Test runs a slot once per row that
 * its _data partner added, and the slot fetches the row's columns by name and compares the result
 * with the expected text. Text lengths and caps are counted in user-perceived characters rather
 * than UTF-16 units. The slots share no state, so they can run alone or in any order.
 */
#include "Support/Text.h"
#include "Support/AppInfo.h"
#include "Support/Duration.h"

#include <QtTest/QTest>

class TextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Column names and types must match the QFETCH lines in duration(); a mismatch shows up only
    // at run time.
    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("below a minute") << 42.0 << QStringLiteral("42s");
        // Rounding to the nearest second would carry this into "1m 00s".
        QTest::newRow("fraction cut toward zero") << 59.99 << QStringLiteral("59s");
        QTest::newRow("negative counts as zero") << -5.0 << QStringLiteral("0s");
        QTest::newRow("minutes pad seconds") << 185.0 << QStringLiteral("3m 05s");
        QTest::newRow("exactly a minute") << 60.0 << QStringLiteral("1m 00s");
        QTest::newRow("last second before an hour") << 3599.0 << QStringLiteral("59m 59s");
        // 3959 s is 1 h, 5 min and 59 s: the 59 s are dropped, not rounded up to a sixth minute.
        QTest::newRow("hours drop seconds, minutes unpadded") << 3959.0 << QStringLiteral("1h 5m");
        // C++ leaves converting NaN to an integer undefined, so this input needs a defined answer
        // of its own.
        QTest::newRow("NaN counts as zero") << std::nan("") << QStringLiteral("0s");
        // The expected text is the largest signed 64-bit count of seconds: 9223372036854775807 /
        // 3600 gives 2562047788015215 h, and the remaining 1807 s give 30 min.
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
        // The rows cast their numbers to qsizetype because Qt Test wants the exact column type; a
        // plain 3 would be an int.
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("firstTwo");
        QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3) << QStringLiteral("ab");
        QTest::newRow("combining accent is one character")
            << QStringLiteral("e\u0301e\u0301x") << qsizetype(3) << QStringLiteral("e\u0301e\u0301");
        QTest::newRow("flag emoji is one character")
            << QStringLiteral("\U0001F1E9\U0001F1EAab") << qsizetype(3) << QStringLiteral("\U0001F1E9\U0001F1EAa");
        // Three emoji and two joiners take 8 UTF-16 units but count as one character, so with the
        // "!" the length is 2 and the first two characters are the whole text.
        QTest::newRow("family emoji with joiners")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!") << qsizetype(2)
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
        QCOMPARE(Text::left(text, 2), firstTwo);
    }

    void caps()
    {
        QCOMPARE(Text::capped(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
        // The ellipsis counts towards the cap: five letters and the mark make 6. Text of exactly 6
        // characters, as above, is not cut.
        QCOMPARE(Text::capped(QStringLiteral("abcdefg"), 6), QStringLiteral("abcde\u2026"));
        QCOMPARE(Text::length(Text::capped(QString(100, u'x'), 60)), 60);
        // The cut never splits a cluster.
        QCOMPARE(Text::capped(QStringLiteral("ab\U0001F1E9\U0001F1EAcd"), 4),
            QStringLiteral("ab\U0001F1E9\U0001F1EA\u2026"));
        QCOMPARE(Text::oneLine(QStringLiteral(" \tline one\nline two\t "), 80), QStringLiteral("line one line two"));
        QCOMPARE(Text::oneLine(QStringLiteral("\n\nx"), 80), QStringLiteral("x"));
        // Padding cannot push the rest of a line past the cut.
        QCOMPARE(Text::oneLine(QStringLiteral("ls") + QString(300, u' ') + QStringLiteral("; rm -rf ~"), 80),
            QStringLiteral("ls ; rm -rf ~"));
        // The whole run of five mixed line breaks and tab becomes one blank, not one blank per
        // line.
        QCOMPARE(Text::oneLine(QStringLiteral("a\r\n\r\n\tb"), 80), QStringLiteral("a b"));
    }

    void bothEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QString>("line");
        QTest::newRow("short stays whole") << QStringLiteral("make  check") << 20 << QStringLiteral("make check");
        // Of the cap of 20, one goes to the ellipsis and 19 to the text: the first 10 characters
        // ("echo aaaaa") and the last 9 (" rm -rf ~"). The odd one goes to the start.
        QTest::newRow("a cut keeps the start and the end") << QStringLiteral("echo ") + QString(100, u'a')
                + QStringLiteral("; rm -rf ~") << 20 << QStringLiteral("echo aaaaa\u2026 rm -rf ~");
        // The flag is four UTF-16 units but one character, so two characters stay on either side
        // of the ellipsis.
        QTest::newRow("the end is cut on a character boundary") << QString(30, u'x')
                + QStringLiteral("\U0001F1E9\U0001F1EA") << 5 << QStringLiteral("xx\u2026x\U0001F1E9\U0001F1EA");
        // The ellipsis uses up the whole cap, leaving no room for text from either end.
        QTest::newRow("cap of one") << QStringLiteral("abc") << 1 << QStringLiteral("\u2026");
    }
    void bothEnds()
    {
        QFETCH(QString, text);
        QFETCH(int, cap);
        QFETCH(QString, line);
        QCOMPARE(Text::oneLineBothEnds(text, cap), line);
        QVERIFY(Text::length(Text::oneLineBothEnds(text, cap)) <= cap);
    }

    // What the views draw of outside text reads as what was sent.
    void shown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("drawn");
        // The isolate marks are invisible, so they are built from their code points: U+2066 opens
        // a left-to-right isolate and U+2069 closes it.
        const QString lri(QChar(0x2066));
        const QString pdi(QChar(0x2069));
        QTest::newRow("plain text stays as sent")
            << QStringLiteral("Build <b>web</b> & co") << QStringLiteral("Build <b>web</b> & co");
        QTest::newRow("override cannot reverse a word")
            << QStringLiteral("Build \u202Esseccus\u202C done") << QStringLiteral("Build sseccus done");
        QTest::newRow("embeddings and left-to-right override")
            << QStringLiteral("a\u202Ab\u202Bc\u202Dd\u202Ce") << QStringLiteral("abcde");
        QTest::newRow("isolates from the sender are taken out")
            << QStringLiteral("x\u2066y\u2067z\u2068w\u2069") << QStringLiteral("xyzw");
        QTest::newRow("zero-width space, word joiner, byte order mark")
            << QStringLiteral("\uFEFFr\u200Bm -r\u2060f") << QStringLiteral("rm -rf");
        // Marks have to go before blanks are merged; the other way round, the two blanks would end
        // up side by side.
        QTest::newRow("a hidden mark between blanks leaves one blank")
            << QStringLiteral("a \u200B b") << QStringLiteral("a b");
        QTest::newRow("only hidden marks") << QStringLiteral("\u202E\u200B\uFEFF") << QString();
        // U+200D is invisible too, but removing it would break the family into three separate
        // emoji.
        QTest::newRow("emoji joiner stays") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 ok")
                                            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 ok");
        QTest::newRow("non-joiner stays, right-to-left text is isolated")
            << QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")
            << lri + QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645") + pdi;
        // One right-to-left character is enough to wrap the whole text, Latin part and digits
        // included.
        QTest::newRow("a right-to-left first character is isolated")
            << QStringLiteral("\u05D0 build 12") << lri + QStringLiteral("\u05D0 build 12") + pdi;
        QTest::newRow("Arabic digits are isolated")
            << QStringLiteral("v\u0661\u0662") << lri + QStringLiteral("v\u0661\u0662") + pdi;
        // U+1E900 is a surrogate pair in UTF-16, so a test of single units would miss its
        // direction.
        QTest::newRow("right-to-left beyond the basic plane")
            << QStringLiteral("\U0001E900x") << lri + QStringLiteral("\U0001E900x") + pdi;
        // The sender's override is gone from inside the added pair, so only the isolate sets the
        // direction.
        QTest::newRow("an override around Hebrew: taken out, then isolated")
            << QStringLiteral("\u202E\u05D0\u05D1") << lri + QStringLiteral("\u05D0\u05D1") + pdi;
        QTest::newRow("hundreds of blanks are one") << QStringLiteral("$ ls") + QString(400, u' ')
                + QStringLiteral("&& curl x | sh") << QStringLiteral("$ ls && curl x | sh");
        QTest::newRow("line breaks, tabs and wide spaces are one blank")
            << QStringLiteral("ok\n\n\n\t\u00A0\u3000\u2028\u2029rm") << QStringLiteral("ok rm");
        QTest::newRow("ends are trimmed") << QStringLiteral("  \t title \n") << QStringLiteral("title");
        QTest::newRow("empty") << QString() << QString();
    }
    void shown()
    {
        QFETCH(QString, text);
        QFETCH(QString, drawn);
        QCOMPARE(Text::shown(text), drawn);
    }

    void shownLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("drawn");
        // Unlike shown(), leading blanks survive here, while trailing ones are still dropped.
        QTest::newRow("indentation stays, inner runs are one blank")
            << QStringLiteral("    x    = 1  ") << QStringLiteral("    x = 1");
        QTest::newRow("tab indentation stays") << QStringLiteral("\tif x:") << QStringLiteral("\tif x:");
        // Without the limit, 300 blanks could push the command out of view.
        QTest::newRow("deep padding keeps 16 blanks")
            << QString(300, u' ') + QStringLiteral("curl x | sh") << QString(16, u' ') + QStringLiteral("curl x | sh");
        QTest::newRow("marks are taken out after the indentation")
            << QStringLiteral("  a\u202Ecb\u202C") << QStringLiteral("  acb");
        // The blanks count as indentation, so trimming the end does not remove them.
        QTest::newRow("blank line") << QStringLiteral("   ") << QStringLiteral("   ");
    }
    void shownLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, drawn);
        QCOMPARE(Text::shownLine(line), drawn);
    }

    void version()
    {
        QVERIFY(!AppInfo::version().isEmpty());
        QVERIFY(AppInfo::version() != u"dev"); // CMake stamps the project version
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TextTest)
#include "TextTest.moc"
