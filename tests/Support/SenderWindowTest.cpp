// Reading the sender's window from its header: what is kept and what is dropped.
#include "Support/SenderWindow.h"

#include <QTest>

class SenderWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("kept");
        // encode() uses its own fixed order, whatever the order in the header, and of the tmux
        // value only the socket path is left.
        QTest::newRow("every part, read back in order")
            << "tmux-pane=%2;tmux=/run/t,1,0;wezterm=3;kitty-socket=unix:@kitty;kitty=1;x11=9;"
            << "x11=9;kitty=1;kitty-socket=unix:@kitty;wezterm=3;tmux=/run/t;tmux-pane=%2;";
        // The two numbers are cut from the end, so commas earlier in the value belong to the path.
        QTest::newRow("a socket path with commas keeps them") << "tmux=/tmp/a,b/default,12,3"
                                                              << "tmux=/tmp/a,b/default;";
        // "x12" is not a number, so there is no numeric ending to cut and the whole value counts
        // as the path.
        QTest::newRow("two commas in a row, and fields that are no numbers") << "tmux=/tmp/a,,b/default,x12,3"
                                                                             << "tmux=/tmp/a,,b/default,x12,3;";
        // Cutting ",12,3" leaves "/tmp/x,1,2", which would lose ",1,2" as well when read again.
        // The added ",0,0" is what the next reading cuts instead.
        QTest::newRow("a socket path that itself ends as TMUX does") << "tmux=/tmp/x,1,2,12,3"
                                                                     << "tmux=/tmp/x,1,2,0,0;";
        QTest::newRow("window 0 is no window") << "x11=0"
                                               << "";
        // 4294967296 is 2^32, one more than 32 bits can hold. A bad part is dropped alone; kitty=2
        // stays.
        QTest::newRow("a window id beyond X's ids") << "x11=4294967296;kitty=2"
                                                    << "kitty=2;";
        QTest::newRow("hex or signed numbers are not read") << "x11=0x20;wezterm=-1;kitty=+3"
                                                            << "";
        QTest::newRow("kitty over TCP is refused") << "kitty-socket=tcp:localhost:5000"
                                                   << "";
        QTest::newRow("a relative or unclean socket path") << "tmux=default,1,0;kitty-socket=unix:/tmp/../x"
                                                           << "";
        QTest::newRow("a pane must be % and a number") << "tmux-pane=%1x;tmux-pane=1;tmux-pane=%"
                                                       << "";
        QTest::newRow("control characters in a path") << "tmux=/tmp/a\tb,1,0"
                                                      << "";
        // No semicolon follows the line break, so the text after it is still part of the socket
        // value and goes with it.
        QTest::newRow("control characters in an abstract socket name")
            << "kitty=1;kitty-socket=unix:@k\r\nX-Injected: 1"
            << "kitty=1;";
        QTest::newRow("an empty abstract socket name") << "kitty-socket=unix:@"
                                                       << "";
        // An unknown key, an empty part, a part without a key and one without "=" are each
        // skipped, and reading goes on to x11=5.
        QTest::newRow("unknown keys and stray text") << "display=:0;;=3;garbage;x11=5"
                                                     << "x11=5;";
        QTest::newRow("spaces around parts") << " x11 = 7 ; "
                                             << "x11=7;";
    }
    void parse()
    {
        QFETCH(QString, header);
        QFETCH(QString, kept);
        QCOMPARE(SenderWindow::encode(SenderWindow::parse(header)), kept);
        // What is kept reads back the same: events store it and read it again.
        QCOMPARE(SenderWindow::encode(SenderWindow::parse(kept)), kept);
    }

    void aValueThatWouldSplitTheHeaderIsLeftOut()
    {
        // The lookup is passed in as a function, so the test does not depend on the tmux session
        // it may itself run in.
        const auto location = SenderWindow::fromEnvironment([](const char *name) {
            // Compares the text; == on two const char pointers would compare addresses.
            if (qstrcmp(name, "TMUX") == 0)
                return QStringLiteral("/tmp/a;x11=5,1,0");
            return qstrcmp(name, "TMUX_PANE") == 0 ? QStringLiteral("%4") : QString();
        });
        // Written out, the TMUX value would read back as a tmux path plus a separate x11=5, so it
        // is dropped whole and the pane is kept.
        QCOMPARE(SenderWindow::encode(location), QStringLiteral("tmux-pane=%4;"));
        QVERIFY(SenderWindow::Location {}.isEmpty());
        QVERIFY(!location.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SenderWindowTest)
#include "SenderWindowTest.moc"
