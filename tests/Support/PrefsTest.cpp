/*
 * Checks how Prefs reads and writes its settings file, and how it turns stored text into numbers,
 * hours and lists. Tests put values in through Prefs or write the INI file by hand, as an editor
 * would, and then read them back through Prefs. The file lies in the configuration folder of a
 * TestEnv that is made anew for each run, so a value stored by one test or data row is not in the
 * file of the next.
 */
#include "Support/Prefs.h"
#include "common/TestEnv.h"

#include <QSettings>
#include <QtTest/QTest>

#include <cstdio>

class PrefsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

private Q_SLOTS:
    // Qt Test calls this before each test function, and for a data-driven one before each row.
    void init() { env = std::make_unique<TestEnv>(); }
    // Without this reset, init() would build the next TestEnv before the old one is destroyed, and
    // the two would overlap.
    void cleanup() { env.reset(); }

    void defaultsAreReadButNeverWritten()
    {
        Prefs::registerDefaults();
        QCOMPARE(Prefs::intValue(Prefs::Keys::serverPort), 7777);
        for (auto key : { Prefs::Keys::soundsEnabled, Prefs::Keys::expandOnHover, Prefs::Keys::portAlerts })
            QVERIFY(Prefs::boolValue(key));
        // The registered default is false and wins over the fallback of true passed here.
        QVERIFY(!Prefs::boolValue(Prefs::Keys::paused, true));
        QVERIFY(!Prefs::boolValue(Prefs::Keys::quietHours, true));
        QCOMPARE(Prefs::stringValue(Prefs::Keys::githubApiBase), QStringLiteral("https://api.github.com"));
        QCOMPARE(Prefs::stringValue(Prefs::Keys::githubHost), QStringLiteral("github.com"));
        QVERIFY(!QFile::exists(Prefs::filePath()));
        QVERIFY(Prefs::filePath().startsWith(env->configHome() + QStringLiteral("/tarnwick/")));

        Prefs::setValue(Prefs::Keys::serverPort, 9000);
        QCOMPARE(Prefs::intValue(Prefs::Keys::serverPort), 9000);
        // Only the stored key is in the file.
        QSettings file(Prefs::filePath(), QSettings::IniFormat);
        // QSettings lists keys of the [General] section without a group prefix, hence plain
        // "serverPort".
        QCOMPARE(file.allKeys(), QStringList { QStringLiteral("serverPort") });
    }

    void unreadableValueFallsBack()
    {
        // Nothing has been saved through Prefs in this environment, and QFile::open() does not
        // create missing folders.
        QDir().mkpath(env->configHome() + QStringLiteral("/tarnwick"));
        QFile f(Prefs::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nserverPort=abc\nsoundsEnabled=maybe\n");
        f.close();
        QCOMPARE(Prefs::intValue(Prefs::Keys::serverPort, 7777), 7777);
        QCOMPARE(Prefs::boolValue(Prefs::Keys::soundsEnabled, true), true);
    }

    // Another program (the client, an editor) changes the file between two reads.
    void outsideChangeShowsAtTheNextRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<int>("port");
        QTest::newRow("rewritten in place") << QByteArray("[General]\nserverPort=12345\n") << false << 12345;
        QTest::newRow("replaced by a new file") << QByteArray("[General]\nserverPort=4321\nx=1\n") << true << 4321;
        // Empty text selects removal, so the replace column has no effect in this row.
        QTest::newRow("removed: the default again") << QByteArray() << true << 7777;
    }
    void outsideChangeShowsAtTheNextRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, replace);
        QFETCH(int, port);
        Prefs::registerDefaults();
        Prefs::setValue(Prefs::Keys::serverPort, 9000);
        // This read comes before the outside change on purpose: a value remembered from it would
        // show up as 9000 in the final check.
        QCOMPARE(Prefs::intValue(Prefs::Keys::serverPort), 9000);
        const QString path = Prefs::filePath();
        if (text.isEmpty()) {
            QVERIFY(QFile::remove(path));
        } else {
            const QString target = replace ? path + QStringLiteral(".new") : path;
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
            f.close();
            // rename(2) swaps the new file in over the old one in one step; QFile::rename() would
            // refuse because the target exists.
            if (replace)
                QVERIFY(::rename(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0);
        }
        QCOMPARE(Prefs::intValue(Prefs::Keys::serverPort), port);
        // contains() looks at stored keys only: after the removal it is false, although intValue()
        // still gives the registered 7777.
        QCOMPARE(Prefs::contains(Prefs::Keys::serverPort), !text.isEmpty());
    }

    // The start hour is inside the range and the end hour is not. With from greater than to the
    // range wraps: 22 to 8 takes in 23 and 7, but neither 8 nor 21.
    void quietHours_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("hour");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("across midnight, late") << true << 22 << 8 << 23 << true;
        QTest::newRow("across midnight, early") << true << 22 << 8 << 7 << true;
        QTest::newRow("end hour is outside") << true << 22 << 8 << 8 << false;
        QTest::newRow("before start") << true << 22 << 8 << 21 << false;
        QTest::newRow("day range inside") << true << 9 << 17 << 16 << true;
        QTest::newRow("day range end") << true << 9 << 17 << 17 << false;
        // Equal hours make an empty range, not a whole day; a whole day is written 0 to 24, as in
        // the next row.
        QTest::newRow("equal hours never match") << true << 8 << 8 << 8 << false;
        QTest::newRow("0 to 24 covers the last hour") << true << 0 << 24 << 23 << true;
        QTest::newRow("off") << false << 0 << 24 << 12 << false;
    }
    void quietHours()
    {
        QFETCH(bool, on);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, hour);
        QFETCH(bool, quiet);
        Prefs::setValue(Prefs::Keys::quietHours, on);
        Prefs::setValue(Prefs::Keys::quietFrom, from);
        Prefs::setValue(Prefs::Keys::quietTo, to);
        QCOMPARE(Prefs::inQuietHours(hour), quiet);
    }

    void mutedProjectsRoundTrip()
    {
        // One project per line; the empty pieces from the double and the final line break are
        // dropped.
        Prefs::setValue(Prefs::Keys::mutedProjects, QStringLiteral("b\n\na\n"));
        const QSet<QString> expected { QStringLiteral("a"), QStringLiteral("b") };
        QCOMPARE(Prefs::mutedProjects(), expected);
        Prefs::setMutedProjects(Prefs::mutedProjects());
        // Written back sorted. A QSet has no fixed order, so without sorting the stored text could
        // differ between runs.
        QCOMPARE(Prefs::stringValue(Prefs::Keys::mutedProjects), QStringLiteral("a\nb"));
        // Pieces are not trimmed.
        Prefs::setValue(Prefs::Keys::mutedProjects, QStringLiteral("web "));
        QCOMPARE(Prefs::mutedProjects(), QSet<QString> { QStringLiteral("web ") });
        Prefs::setMutedProjects({});
        QCOMPARE(Prefs::stringValue(Prefs::Keys::mutedProjects), QString());
    }

    // An entry is kept when it has exactly two non-empty parts between slashes. So "foo" and
    // "a/b/c" go, while "owner/repo/" and "a//b" stay, spelled as they were.
    void githubRepos_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("repos");
        QTest::newRow("commas, blanks and lines")
            << QStringLiteral("acme/web, acme/api\nfoo") << QStringList { "acme/web", "acme/api" };
        QTest::newRow("empty") << QString() << QStringList {};
        QTest::newRow("tabs trimmed") << QStringLiteral("\towner/repo\t") << QStringList { "owner/repo" };
        QTest::newRow("three parts dropped") << QStringLiteral("a/b/c x/y") << QStringList { "x/y" };
        QTest::newRow("trailing slash kept as written")
            << QStringLiteral("owner/repo/") << QStringList { "owner/repo/" };
        QTest::newRow("double slash kept") << QStringLiteral("a//b") << QStringList { "a//b" };
        // Unlike the muted projects, this is a list and not a set: order and repeats survive.
        QTest::newRow("duplicates stay") << QStringLiteral("a/b a/b") << QStringList { "a/b", "a/b" };
    }
    void githubRepos()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, repos);
        Prefs::setValue(Prefs::Keys::githubRepos, text);
        QCOMPARE(Prefs::githubRepos(), repos);
    }

    void handEditedListIsReadAsText()
    {
        QDir().mkpath(env->configHome() + QStringLiteral("/tarnwick"));
        QFile f(Prefs::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // QSettings reads an unquoted value with commas as a string list, not a string. Values
        // saved through QSettings are quoted, so only a file edited by hand gets here, and the
        // pieces must still come out as two repositories.
        f.write("[General]\ngithubRepos=acme/web, acme/api\n");
        f.close();
        QCOMPARE(Prefs::githubRepos(), (QStringList { "acme/web", "acme/api" }));
    }
};

QTEST_GUILESS_MAIN(PrefsTest)
#include "PrefsTest.moc"
