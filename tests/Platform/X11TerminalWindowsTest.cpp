// The sender's own window under openbox: two xterm windows of one class, a
// window id gone stale or taken by another application, and a tmux server of
// the test's own whose client runs in one of the xterms.
#include "Platform/X11/X11TerminalWindows.h"
#include "Platform/X11/X11Desktop.h"
#include "X11Fixture.h"
#include "common/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <deque>
#include <memory>

// The slots run in declaration order and lean on each other: the xterms that the first test opens
// stay up until cleanupTestCase(), and the second test looks for them by class without opening
// any. A test moved ahead of the first, or run alone, may find no xterm.
class X11TerminalWindowsTest : public QObject {
    Q_OBJECT

public:
    explicit X11TerminalWindowsTest(Xvfb &xvfb)
        : m_client(xvfb.display())
        , m_display(xvfb.display())
    {
    }

private:
    struct Xterm {
        std::unique_ptr<QProcess> process;
        // Stays 0 until the shell inside has written its file, so 0 after xterm() means that the
        // wait ran out.
        quint32 windowId = 0; // its WINDOWID
        // Filled in by managed(), not by xterm(). WINDOWID may name a window inside the top-level
        // one, so the two ids must not be mixed: senders carry windowId, while the active window
        // is compared with topLevel.
        xcb_window_t topLevel = XCB_WINDOW_NONE;
    };

    FakeClient m_client;
    QString m_display;
    TestEnv m_env;
    QTemporaryDir m_dir;
    std::unique_ptr<X11Desktop> m_desktop;
    std::unique_ptr<X11WindowMatcher> m_matcher;
    std::unique_ptr<X11TerminalWindows> m_terminals;
    std::deque<Xterm> m_xterms; // references stay valid as it grows
    // Numbers both the id file and the position on screen: the first xterm writes windowid-1 and
    // sits at x = 60, the second writes windowid-2 and sits at x = 120, so neither file nor place
    // is shared.
    int m_started = 0;

    // Asks the root window over the test's own connection rather than through m_desktop, so
    // managed() has a second source beside the matcher.
    QList<quint32> clients() const
    {
        return m_client.properties().values(m_client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    }

    // An xterm that writes its WINDOWID to a file, then runs `command`.
    Xterm &xterm(const QString &command)
    {
        const QString file = m_dir.filePath(QStringLiteral("windowid-%1").arg(++m_started));
        Xterm term;
        term.process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With TMUX set, as when the tests are started from inside tmux, a client refuses to
        // attach because it would be nested. The xterm that attaches below would then close at
        // once.
        environment.remove(QStringLiteral("TMUX"));
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        term.process->setProcessEnvironment(environment);
        // The shell writes the id before it goes on to the command, because most commands here use
        // exec and never come back. Both placeholders are filled by one arg() call, so a percent
        // sign in the command is not taken for another placeholder.
        term.process->start(QStringLiteral("xterm"),
            { QStringLiteral("-geometry"), QStringLiteral("40x8+%1+100").arg(m_started * 60), QStringLiteral("-e"),
                QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("echo $WINDOWID > %1; %2").arg(file, command) });
        term.process->waitForStarted();
        // Up to 200 polls of 25 ms, about 5 seconds. The redirection creates the file before echo
        // fills it, so an early read may be empty; that converts to 0 and the loop goes on.
        for (int i = 0; i < 200 && term.windowId == 0; ++i) {
            QTest::qWait(25);
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                term.windowId = f.readAll().trimmed().toUInt();
        }
        // The caller gets a reference to the element in the deque, which lives until the test
        // object goes, and not to the local that was moved from.
        m_xterms.push_back(std::move(term));
        return m_xterms.back();
    }
    // Meant to be polled: the window manager takes over a new window some time after the id file
    // appears. Each call looks topLevel up again and stores it, so a test must see this return
    // true before it compares topLevel with anything.
    bool managed(Xterm &term)
    {
        term.topLevel = m_matcher->topLevel(term.windowId);
        return term.topLevel != XCB_WINDOW_NONE && clients().contains(term.topLevel);
    }
    // 1 or 0 as the desktop answers; -1 without an answer.
    int askActive(const TerminalWindows::Sender &sender, TerminalWindows *terminals = nullptr)
    {
        // Kept apart from a plain bool so that "no" and "no answer yet" differ; the latter ends up
        // as -1 and fails a comparison with 0 or 1.
        std::optional<bool> answer;
        // Declared after answer and therefore destroyed before it. The callback writes to answer
        // by reference, so it must not run once this function has returned.
        QObject context;
        (terminals ? terminals : m_terminals.get())->isActive(sender, &context, [&answer](bool active) {
            answer = active;
        });
        // Waits 5 seconds at most, with the event loop running so that a late answer can be
        // delivered. If the callback has already run inside isActive(), the loop is skipped.
        for (int i = 0; i < 500 && !answer; ++i)
            QTest::qWait(10);
        return answer ? int(*answer) : -1;
    }
    // The window goes in as text through SenderWindow::parse, so the tests exercise the same form
    // a sender writes, such as "x11=4194315;". An empty text leaves only the class to go by.
    static TerminalWindows::Sender sender(const QString &app, const QString &where)
    {
        return { app, SenderWindow::parse(where) };
    }
    // The id is written in decimal and closed by a semicolon, so a tmux field can be appended
    // directly.
    static QString x11(quint32 window) { return QStringLiteral("x11=%1;").arg(window); }

    // Runs one tmux command to its end and returns its output without the final newline, which the
    // exact comparisons below need. The exit code is not looked at: a failed command shows as
    // missing or different text. With /dev/null as configuration, a user's settings, such as
    // another first window number, cannot shift the expected indexes.
    QString tmux(const QStringList &arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TMUX"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("tmux"),
            QStringList { QStringLiteral("-S"), socket(), QStringLiteral("-f"), QStringLiteral("/dev/null") }
                + arguments);
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // The commands, the attached clients and the sender texts must all name this one path, or they
    // would talk about different servers.
    QString socket() const { return m_dir.filePath(QStringLiteral("tmux.sock")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Each object is built from references to the ones before it, so the order is fixed. A
        // failed check here keeps the tests from running at all, so they may use the three
        // pointers unchecked.
        m_desktop = X11Desktop::create();
        QVERIFY(m_desktop);
        m_matcher = std::make_unique<X11WindowMatcher>(*m_desktop);
        m_terminals = std::make_unique<X11TerminalWindows>(*m_desktop, *m_matcher);
    }
    void cleanupTestCase()
    {
        // Ends the panes' sleep commands and detaches the clients; the tmux server runs in the
        // background and would outlive the xterms if only those were killed.
        tmux({ QStringLiteral("kill-server") });
        for (Xterm &term : m_xterms) {
            term.process->kill();
            term.process->waitForFinished(2000);
        }
        // The reverse of the order in initTestCase(), since the later objects were given
        // references to the earlier ones.
        m_terminals.reset();
        m_matcher.reset();
        m_desktop.reset();
    }

    void theExactWindowOfTheClass()
    {
        // The sleep keeps the window open for the whole run; an xterm closes when its command
        // ends.
        Xterm &first = xterm(QStringLiteral("exec sleep 600"));
        Xterm &second = xterm(QStringLiteral("exec sleep 600"));
        QVERIFY(first.windowId && second.windowId);
        QTRY_VERIFY(managed(first) && managed(second));
        // The window mapped last gets the focus. Waiting for it here fixes the starting point:
        // second is active and on top, so every answer about first has to come from its id.
        QTRY_COMPARE(m_desktop->activeWindow(), second.topLevel);
        // The class alone would give the topmost, the second.
        QCOMPARE(m_matcher->findWindow(QStringLiteral("xterm")), second.topLevel);

        // The active window has the right class but the wrong id, so the class must not be enough
        // here.
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), x11(first.windowId))), 0);
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), x11(second.windowId))), 1);
        QVERIFY(m_terminals->activate(sender(QStringLiteral("xterm"), x11(first.windowId))));
        QTRY_COMPARE(m_desktop->activeWindow(), first.topLevel);
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), x11(first.windowId))), 1);
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), x11(second.windowId))), 0);
        // Without a window id the class decides, as before.
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), QString())), 1);
        // The active window is an xterm, so a sender of another class gets a plain no, not a
        // missing answer.
        QCOMPARE(askActive(sender(QStringLiteral("org.kde.konsole"), QString())), 0);
    }

    void aStaleOrForeignWindowFallsBackToTheClass()
    {
        // The topmost of the xterms left by the previous test. It is looked up before another
        // window is opened, and is where both fallbacks below must end.
        const xcb_window_t top = m_matcher->findWindow(QStringLiteral("xterm"));
        QVERIFY(top != XCB_WINDOW_NONE);
        // Another application's window under a reused id.
        const xcb_window_t other = m_client.createWindow(QRect(700, 300, 200, 150));
        m_client.setWmClass(other, "gedit", "Gedit");
        m_client.map(other);
        QTRY_COMPARE(m_desktop->activeWindow(), other);
        // The id exists, but its window has another class, so it does not count as the sender's.
        QCOMPARE(m_terminals->exactWindow(QStringLiteral("xterm"), other), XCB_WINDOW_NONE);
        // This window is active and its id matches the sender's exactly; the answer is still 0
        // because the class differs.
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), x11(other))), 0);
        QVERIFY(m_terminals->activate(sender(QStringLiteral("xterm"), x11(other))));
        QTRY_COMPARE(m_desktop->activeWindow(), top);

        // A window that is gone.
        const xcb_window_t gone = m_client.createWindow(QRect(0, 0, 10, 10));
        // The id was valid a moment ago and names nothing now, unlike an invented number that the
        // server may never have given out.
        m_client.destroy(gone);
        // Brings the other application to the front again. Without this step top would already be
        // active, and the check after the fallback would pass even if nothing had happened.
        QVERIFY(m_matcher->activate(other));
        QTRY_COMPARE(m_desktop->activeWindow(), other);
        QVERIFY(m_terminals->activate(sender(QStringLiteral("xterm"), x11(gone))));
        QTRY_COMPARE(m_desktop->activeWindow(), top);
        m_client.destroy(other);
        // Nothing of the class at all: nothing to go to.
        QVERIFY(!m_terminals->activate(sender(QStringLiteral("org.example.absent"), x11(gone))));
    }

    void aTmuxPaneInTheAttachedClientsTerminal()
    {
        // A server of our own: window 0 holds %0; window 1 holds %1 and %2.
        tmux({ QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("work"),
            QStringLiteral("-x"), QStringLiteral("60"), QStringLiteral("-y"), QStringLiteral("10"),
            QStringLiteral("sleep 600") });
        // Makes window 1 the current one, and the split that follows makes %2 its active pane. The
        // session thus starts at "1 %2", so going to %0 or to %1 is a visible change each time.
        tmux({ QStringLiteral("new-window"), QStringLiteral("-t"), QStringLiteral("work"),
            QStringLiteral("sleep 600") });
        tmux({ QStringLiteral("split-window"), QStringLiteral("-t"), QStringLiteral("work"),
            QStringLiteral("sleep 600") });
        const QString panes = tmux({ QStringLiteral("list-panes"), QStringLiteral("-s"), QStringLiteral("-t"),
            QStringLiteral("work"), QStringLiteral("-F"), QStringLiteral("#{pane_id}") });
        // The sender texts below name %0 and %1 literally. A new server counts its panes from %0,
        // and this check stops the test if that numbering does not hold.
        QCOMPARE(panes.split(u'\n'), QStringList({ QStringLiteral("%0"), QStringLiteral("%1"), QStringLiteral("%2") }));

        // Opened before the plain xterm on purpose: the later one ends up on top, so a lookup by
        // class alone would pick the wrong terminal.
        Xterm &attached = xterm(QStringLiteral("exec tmux -S %1 attach -t work").arg(socket()));
        Xterm &later = xterm(QStringLiteral("exec sleep 600"));
        QTRY_VERIFY(managed(attached) && managed(later));
        // The xterm window is up before the tmux client in it has connected, so managed() alone
        // does not prove that the session is attached.
        QTRY_COMPARE(tmux({ QStringLiteral("list-clients"), QStringLiteral("-F"), QStringLiteral("#{session_name}") }),
            QStringLiteral("work"));
        QTRY_COMPARE(m_desktop->activeWindow(), later.topLevel);

        // Inside tmux WINDOWID names the terminal where the server started:
        // here the later xterm, which shows no pane.
        const QString where
            = x11(later.windowId) + QStringLiteral("tmux=") + socket() + QStringLiteral(",1,0;tmux-pane=%0;");
        // The active window is the very one that the x11 field names, yet the answer is 0: with a
        // tmux pane given, the terminal of the attached client decides.
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), where)), 0);
        QVERIFY(m_terminals->activate(sender(QStringLiteral("xterm"), where)));
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->activeWindow(), attached.topLevel, 5000);
        // Raising the terminal is half the job. The session must also move from "1 %2" to "0 %0",
        // or the user would look at the wrong pane.
        QTRY_COMPARE_WITH_TIMEOUT(tmux({ QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                      QStringLiteral("work"), QStringLiteral("#{window_index} #{pane_id}") }),
            QStringLiteral("0 %0"), 5000);
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), where)), 1);

        // The other window's first pane, not its current one; from another
        // window, so that the wait below sees this activation land.
        QVERIFY(m_matcher->activate(later.topLevel));
        QTRY_COMPARE(m_desktop->activeWindow(), later.topLevel);
        const QString second = QStringLiteral("tmux=") + socket() + QStringLiteral(",1,0;tmux-pane=%1;");
        QVERIFY(m_terminals->activate(sender(QStringLiteral("xterm"), second)));
        QTRY_COMPARE_WITH_TIMEOUT(tmux({ QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                      QStringLiteral("work"), QStringLiteral("#{window_index} #{pane_id}") }),
            QStringLiteral("1 %1"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->activeWindow(), attached.topLevel, 5000);

        // A client whose environment names no window: the terminal that runs
        // it is found by the _NET_WM_PID of its parents.
        tmux({ QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("side"),
            QStringLiteral("sleep 600") });
        // Read from tmux rather than assumed, since the number depends on how many panes the
        // server has handed out before.
        const QString sidePane = tmux({ QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
            QStringLiteral("side"), QStringLiteral("#{pane_id}") });
        // The outer shell still has WINDOWID and writes it for the test; only the tmux client is
        // started without it.
        Xterm &bare = xterm(QStringLiteral("exec env -u WINDOWID tmux -S %1 attach -t side").arg(socket()));
        QTRY_VERIFY(managed(bare));
        QTRY_VERIFY(tmux({ QStringLiteral("list-clients"), QStringLiteral("-t"), QStringLiteral("side") }).size() > 0);
        QVERIFY(m_matcher->activate(later.topLevel));
        QTRY_COMPARE(m_desktop->activeWindow(), later.topLevel);
        QVERIFY(m_terminals->activate(sender(QStringLiteral("xterm"),
            QStringLiteral("tmux=") + socket() + QStringLiteral(",1,0;tmux-pane=") + sidePane)));
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->activeWindow(), bare.topLevel, 5000);

        // A socket that is not a tmux server of ours: the class as before.
        QVERIFY(m_matcher->activate(later.topLevel));
        QTRY_COMPARE(m_desktop->activeWindow(), later.topLevel);
        // The active window is an xterm, so the answer 1 comes from the class; a failed tmux
        // lookup must not turn it into 0.
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), QStringLiteral("tmux=/nonexistent,1,0;tmux-pane=%0;"))), 1);

        // Asked for a terminal of another application than the active
        // window's (as every Codex permission request asks, before any
        // click), no tmux runs; for one of its application, tmux is asked.
        struct CountingRunner final : ProcessRunner {
            // The overridden functions are const, hence mutable. It is atomic so that the count
            // also holds if a query runs on another thread than the one that reads it.
            mutable std::atomic<int> runs = 0;
            std::optional<Result> run(const QString &program, const QStringList &arguments) const override
            {
                ++runs;
                // Hands the command on to the real runner, so the terminals under test get true
                // answers and only the count is added.
                return SystemProcessRunner().run(program, arguments);
            }
            std::optional<Result> runKeeping(
                const QString &program, const QStringList &arguments, const QList<int> &descriptors) const override
            {
                ++runs;
                return SystemProcessRunner().runKeeping(program, arguments, descriptors);
            }
        };
        const auto counting = std::make_shared<CountingRunner>();
        X11TerminalWindows terminals(*m_desktop, *m_matcher, counting);
        const QString pane = QStringLiteral("tmux=") + socket() + QStringLiteral(",1,0;tmux-pane=%0;");
        QCOMPARE(askActive(sender(QStringLiteral("org.kde.konsole"), pane), &terminals), 0);
        QCOMPARE(counting->runs.load(), 0);
        // The active window has the right class now, so it takes tmux to tell that pane %0 is
        // shown in the attached xterm and not in this one. The 0 is the same as above, but the
        // count must have risen.
        QCOMPARE(askActive(sender(QStringLiteral("xterm"), pane), &terminals), 0);
        QVERIFY(counting->runs.load() > 0);
    }
};

int main(int argc, char **argv)
{
    Xvfb::Options options;
    // The client list, the focus on newly mapped windows and the activation that these tests wait
    // for are the work of a window manager; a bare X server does none of them.
    options.windowManager = QStringLiteral("openbox");
    return runOnXvfb<X11TerminalWindowsTest>(argc, argv, options);
}

#include "X11TerminalWindowsTest.moc"
