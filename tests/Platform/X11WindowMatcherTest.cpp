// The window matcher: the matching rule as a table, and finding, checking and
// activating real windows under openbox.
#include "Platform/X11/X11WindowMatcher.h"
#include "Platform/X11/X11Desktop.h"
#include "Platform/X11/X11Windows.h"
#include "X11Fixture.h"

#include <memory>

using Ids = X11WindowMatcher::WindowIds;
// QTest data columns need a type that Qt's meta-type system knows.
Q_DECLARE_METATYPE(X11WindowMatcher::WindowIds)

class X11WindowMatcherTest : public QObject {
    Q_OBJECT

public:
    explicit X11WindowMatcherTest(Xvfb &xvfb)
        : m_client(xvfb.display())
    {
    }

private:
    FakeClient m_client;
    std::unique_ptr<X11Desktop> m_desktop;
    std::unique_ptr<X11WindowMatcher> m_matcher;

    // The class is set before mapping, so openbox never sees the window without it.
    xcb_window_t terminal(const QRect &rect, const QByteArray &instance, const QByteArray &windowClass)
    {
        const xcb_window_t window = m_client.createWindow(rect);
        m_client.setWmClass(window, instance, windowClass);
        m_client.map(window);
        return window;
    }
    // The windows that openbox manages. A window missing here has not been taken over yet, so the
    // tests wait for it before asking the matcher.
    QList<quint32> clients() const
    {
        return m_client.properties().values(m_client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::create();
        QVERIFY(m_desktop);
        m_matcher = std::make_unique<X11WindowMatcher>(*m_desktop);
    }
    void cleanupTestCase()
    {
        // The matcher was built on a reference to the desktop, so it goes first.
        m_matcher.reset();
        m_desktop.reset();
    }

    void matchingRule_data()
    {
        QTest::addColumn<Ids>("ids");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("matches");

        // The four ids in order: GTK application id, KDE desktop file, then the instance and class
        // parts of WM_CLASS.
        const Ids konsole { {}, {}, QStringLiteral("konsole"), QStringLiteral("konsole") };
        const Ids gnome { QStringLiteral("org.gnome.Terminal"), {}, QStringLiteral("gnome-terminal-server"),
            QStringLiteral("Gnome-terminal") };
        // Neither WM_CLASS part equals "yakuake", so only the desktop file can make this row
        // match.
        const Ids kdeFile { {}, QStringLiteral("org.kde.yakuake"), QStringLiteral("yakuake-bin"), QStringLiteral("Y") };
        QTest::newRow("the part after the last dot names the class") << konsole << "org.kde.konsole" << true;
        QTest::newRow("the class itself, in another case") << konsole << "Konsole" << true;
        QTest::newRow("the GTK application id, ignoring case") << gnome << "ORG.GNOME.TERMINAL" << true;
        QTest::newRow("the class part of WM_CLASS") << gnome << "gnome-terminal" << true;
        QTest::newRow("the KDE desktop file") << kdeFile << "org.kde.yakuake" << true;
        QTest::newRow("a prefix is no match") << konsole << "kons" << false;
        QTest::newRow("another application") << gnome << "org.kde.konsole" << false;
        // All four ids are empty as well, so a plain comparison would find "" equal to "" and
        // match each window without ids.
        QTest::newRow("an empty app matches nothing") << Ids {} << "" << false;
        // The part after the dot is empty and is not used, and the whole "konsole." differs from
        // "konsole".
        QTest::newRow("a trailing dot leaves only the whole id") << konsole << "konsole." << false;
        QTest::newRow("a window without ids") << Ids {} << "org.kde.konsole" << false;
    }
    void matchingRule()
    {
        QFETCH(Ids, ids);
        QFETCH(QString, app);
        QFETCH(bool, matches);
        QCOMPARE(X11WindowMatcher::matches(ids, app), matches);
    }

    void findsTheTopmostMatchAndActivatesIt()
    {
        const xcb_window_t lower = terminal(QRect(0, 0, 300, 200), "konsole", "konsole");
        const xcb_window_t upper = terminal(QRect(320, 0, 300, 200), "konsole", "Konsole");
        const xcb_window_t gtk = m_client.createWindow(QRect(640, 0, 300, 200));
        m_client.setWmClass(gtk, "gnome-terminal-server", "Gnome-terminal");
        // The last part, "Terminal", equals neither WM_CLASS string, so this window can be found
        // by its full id only through this property.
        m_client.setBytes(gtk, "_GTK_APPLICATION_ID", "UTF8_STRING", "org.gnome.Terminal");
        m_client.map(gtk);
        QTRY_VERIFY(clients().contains(gtk) && clients().contains(upper) && clients().contains(lower));
        // The window mapped last has the focus, which shows that openbox has finished with all
        // three before their order matters.
        QTRY_COMPARE(m_desktop->activeWindow(), gtk);

        // The GTK window was mapped after this one, so the result is the highest window among the
        // matches, not the highest of all.
        QCOMPARE(m_matcher->findWindow(QStringLiteral("org.kde.konsole")), upper);
        QCOMPARE(m_matcher->findWindow(QStringLiteral("org.gnome.Terminal")), gtk);
        QCOMPARE(m_matcher->findWindow(QStringLiteral("org.example.absent")), XCB_WINDOW_NONE);
        // Created once and asked again after the activation below: its answer must follow the
        // active window and not stay as it was.
        const X11Windows frontmost(*m_desktop, *m_matcher);
        QVERIFY(frontmost.isFrontmost(QStringLiteral("org.gnome.Terminal")));
        QVERIFY(!frontmost.isFrontmost(QStringLiteral("org.kde.konsole")));

        QVERIFY(m_matcher->activate(lower));
        QTRY_COMPARE(m_desktop->activeWindow(), lower);
        QVERIFY(frontmost.isFrontmost(QStringLiteral("org.kde.konsole")));
        QVERIFY(!m_matcher->activeWindowMatches(QStringLiteral("org.gnome.Terminal")));
        // Activation raised it: now it is the topmost match.
        QTRY_COMPARE(m_matcher->findWindow(QStringLiteral("org.kde.konsole")), lower);
        QVERIFY(!m_matcher->activate(XCB_WINDOW_NONE));

        // Left open, these windows could turn up as matches in later tests.
        for (const xcb_window_t window : { lower, upper, gtk })
            m_client.destroy(window);
    }

    void activationSwitchesToTheWindowsDesktop()
    {
        // Desktops count from 0, so the request for desktop 1 below needs at least two of them.
        const auto desktops = m_client.properties().value(m_client.root(), "_NET_NUMBER_OF_DESKTOPS");
        if (!desktops || *desktops < 2)
            QSKIP("openbox runs with a single desktop here");
        const xcb_window_t window = terminal(QRect(0, 0, 300, 200), "kitty", "kitty");
        QTRY_VERIFY(clients().contains(window));
        m_client.requestDesktop(window, 1);
        QTRY_COMPARE(m_client.properties().value(window, "_NET_WM_DESKTOP"), 1u);
        // Moving the window must not have switched the view; otherwise the switch to desktop 1
        // below would prove nothing.
        QCOMPARE(m_client.properties().value(m_client.root(), "_NET_CURRENT_DESKTOP"), 0u);

        // The lookup has to find the window although its desktop is not the one shown.
        QVERIFY(m_matcher->activate(m_matcher->findWindow(QStringLiteral("kitty"))));
        QTRY_COMPARE(m_client.properties().value(m_client.root(), "_NET_CURRENT_DESKTOP"), 1u);
        QTRY_COMPARE(m_desktop->activeWindow(), window);
        // The part after the last dot is "kitty", which equals the WM_CLASS set above.
        QVERIFY(m_matcher->activeWindowMatches(QStringLiteral("net.kovidgoyal.kitty")));
        m_client.destroy(window);
    }

    void aMatcherDestroyedBeforeItsTimestampSendsNothing()
    {
        const xcb_window_t first = terminal(QRect(0, 0, 300, 200), "first", "First");
        const xcb_window_t second = terminal(QRect(320, 0, 300, 200), "second", "Second");
        QTRY_COMPARE(m_desktop->activeWindow(), second);
        {
            X11WindowMatcher shortLived(*m_desktop);
            // True comes back before the window is active: the rest waits for a timestamp. No
            // event loop runs before the closing brace, so the matcher is destroyed with that
            // still pending.
            QVERIFY(shortLived.activate(first));
        }
        // Gives a late timestamp half a second to arrive. The focus must stay on the second
        // window, with no request sent for the first.
        QTest::qWait(500);
        QCOMPARE(m_desktop->activeWindow(), second);
        m_client.destroy(first);
        m_client.destroy(second);
    }
};

// The tests need a window manager that keeps the client list, frames windows and acts on
// activation requests; openbox does this.
int main(int argc, char **argv)
{
    Xvfb::Options options;
    options.windowManager = QStringLiteral("openbox");
    return runOnXvfb<X11WindowMatcherTest>(argc, argv, options);
}

#include "X11WindowMatcherTest.moc"
