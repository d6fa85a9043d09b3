/*
 * Checks the idle time against a private Xvfb, with xdotool playing the user: a pointer move, a
 * pause, then a second move that must bring the time down. The server's display name is kept in a
 * field that the tool and the idle-time query share. Names that lead to no server must give no
 * time at all.
 */
#include "Platform/Linux/X11IdleTime.h"

#include <QProcess>
#include <QtTest/QTest>

class X11IdleTimeTest : public QObject {
    Q_OBJECT

    QProcess xvfb;
    QByteArray display;

    // Sets DISPLAY for the tool alone, not for the test process. A tool that cannot start, fails
    // or takes over ten seconds gives false.
    bool runXdotool(const QStringList &arguments)
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Xvfb picks a free display and writes its number to standard output.
        xvfb.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        QVERIFY2(xvfb.waitForStarted(), "Xvfb is needed (scripts/setup installs it)");
        QVERIFY(xvfb.waitForReadyRead(20000));
        // The line holds only the number, so 99 becomes ":99".
        display = ':' + xvfb.readLine().trimmed();
        // An empty line would leave just the colon.
        QVERIFY(display.size() > 1);
    }
    void cleanupTestCase()
    {
        xvfb.terminate();
        xvfb.waitForFinished();
    }

    void idleTimeGrowsAndInputResetsIt()
    {
        const X11IdleTime idle(display);
        QVERIFY(idle.available());
        QVERIFY(runXdotool({ QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5") }));
        // Leaves 0.2 seconds above the 1.0 asked for below.
        QTest::qWait(1200);
        const auto before = idle.secondsSinceInput();
        QVERIFY(before);
        QVERIFY2(*before >= 1.0, qPrintable(QString::number(*before)));
        QVERIFY(runXdotool({ QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("40") }));
        const auto after = idle.secondsSinceInput();
        QVERIFY(after);
        QVERIFY2(*after < *before && *after < 1.0, qPrintable(QString::number(*after)));
    }

    void withoutADisplayThereIsNoIdleTime_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("a display nobody serves") << QByteArray(":4077");
        QTest::newRow("no DISPLAY at all") << QByteArray();
    }
    void withoutADisplayThereIsNoIdleTime()
    {
        QFETCH(QByteArray, name);
        // An empty name makes X fall back to DISPLAY, so a desktop's own server could answer.
        qunsetenv("DISPLAY");
        const X11IdleTime idle(name);
        QVERIFY(!idle.available());
        QCOMPARE(idle.secondsSinceInput(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(X11IdleTimeTest)
#include "X11IdleTimeTest.moc"
