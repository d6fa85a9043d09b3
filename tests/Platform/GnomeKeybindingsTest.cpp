// GNOME's custom keybindings written through the real dconf service on a
// private session bus, read back with gsettings as GNOME Settings reads them.

#include "Platform/Wayland/GnomeKeybindings.h"
#include "Support/Prefs.h"
#include "common/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using Action = ShortcutActions::Action;

namespace {

const QString mediaKeys = u"org.gnome.settings-daemon.plugins.media-keys"_s;
// The colon ends the schema name: gsettings addresses a relocatable schema as schema:path, so an
// entry's path is appended directly. Such a path must begin and end with a slash, as userEntry
// does.
const QString custom = u"org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"_s;
const QString userEntry = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"_s;
// The tests expect an entry's command to be this path, a space and the action's word, as in
// "/opt/tarnwick/bin/brell toggle".
const QString brell = u"/opt/tarnwick/bin/brell"_s;

} // namespace

class GnomeKeybindingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    QProcess bus;

    // Returns what gsettings prints, in GVariant text: a string keeps its single quotes and an
    // empty list reads @as []. On failure the result starts with <failed: and carries the error
    // output, so a comparison with an expected value fails and shows the reason. The calls that
    // set a key ignore the result, and a failed write shows up in a later check.
    QString gsettings(const QStringList &arguments)
    {
        QProcess process;
        process.start(u"gsettings"_s, arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return u"<failed: "_s + QString::fromUtf8(process.readAllStandardError()) + u'>';
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // The text keeps the list's order, so comparing it checks the position of the entries as well
    // as their presence.
    QString list() { return gsettings({ u"get"_s, mediaKeys, u"custom-keybindings"_s }); }
    QString entry(const QString &path, const QString &key) { return gsettings({ u"get"_s, custom + path, key }); }
    static QString ours(Action action) { return GnomeKeybindings::entryPath(action); }

    // The user's own shortcut, made as GNOME Settings makes it.
    void addUserShortcut()
    {
        // The entry's keys are written before the list names it, so it is complete once listed.
        // The last call replaces the whole list, so this belongs before bind(), whose entries it
        // would drop.
        gsettings({ u"set"_s, custom + userEntry, u"name"_s, u"Terminal"_s });
        gsettings({ u"set"_s, custom + userEntry, u"command"_s, u"kgx"_s });
        gsettings({ u"set"_s, custom + userEntry, u"binding"_s, u"<Super>t"_s });
        gsettings({ u"set"_s, mediaKeys, u"custom-keybindings"_s, u"['"_s + userEntry + u"']"_s });
    }
    void userShortcutIsIntact()
    {
        // Compares with the values addUserShortcut() wrote, so it does not fit a test that changes
        // the user's binding afterwards.
        QCOMPARE(entry(userEntry, u"name"_s), u"'Terminal'"_s);
        QCOMPARE(entry(userEntry, u"command"_s), u"'kgx'"_s);
        QCOMPARE(entry(userEntry, u"binding"_s), u"'<Super>t'"_s);
    }

private Q_SLOTS:
    // One bus for the whole run: GIO keeps its connection to the session bus.
    void initTestCase()
    {
        // Comes before the daemon starts, because a child process takes its environment from this
        // one at the start.
        env = std::make_unique<TestEnv>();
        Prefs::registerDefaults();
        // The bus activates dconf-service with this environment: its database
        // lives in the test's XDG_CONFIG_HOME.
        bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address"_s });
        QVERIFY2(bus.waitForStarted(), "dbus-daemon is needed (scripts/setup installs it)");
        QVERIFY(bus.waitForReadyRead(10000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Both variables have to be set before the first use of GSettings in this process, which
        // is isAvailable() below, since GIO picks its bus and backend once. The gsettings and
        // dconf child processes inherit them too.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("GSETTINGS_BACKEND", "dconf");
        QVERIFY2(GnomeKeybindings::isAvailable(), "gnome-settings-daemon-common is needed (scripts/setup installs it)");
    }
    void init()
    {
        // Runs before each test and each data row. The -f flag is needed to reset a whole
        // directory, here the root, so no key set by one test reaches the next; the preferences
        // file goes for the same reason. The last check confirms that the list is back at its
        // empty default.
        QProcess reset;
        reset.start(u"dconf"_s, { u"reset"_s, u"-f"_s, u"/"_s });
        QVERIFY(reset.waitForFinished(10000) && reset.exitCode() == 0);
        QFile::remove(Prefs::filePath());
        QCOMPARE(list(), u"@as []"_s);
    }
    void cleanupTestCase()
    {
        // GIO's dconf connection ends the process with SIGTERM when its bus
        // goes away, which this one does before the process ends.
        std::signal(SIGTERM, SIG_IGN);
        // The daemon was started in env's surroundings, so env is released only after it has
        // ended.
        bus.kill();
        bus.waitForFinished();
        env.reset();
    }

    void userShortcutsSurviveBindAndUnbind()
    {
        addUserShortcut();
        GnomeKeybindings keys(brell);
        QVERIFY(!keys.isBound());
        QSignalSpy changed(&keys, &DesktopShortcuts::changed);
        keys.bind();
        // At least one, since bind() may report more than one change.
        QVERIFY(changed.count() >= 1);
        // The user's entry keeps its place at the front and the new one is appended.
        QCOMPARE(list(), u"['%1', '%2']"_s.arg(userEntry, ours(Action::toggle)));
        QCOMPARE(entry(ours(Action::toggle), u"command"_s), u"'/opt/tarnwick/bin/brell toggle'"_s);
        QCOMPARE(entry(ours(Action::toggle), u"binding"_s), u"'<Control><Alt>space'"_s);
        QVERIFY(keys.problem().isEmpty());

        // The answer keys exist only while a request waits.
        keys.setRequestWaiting(true);
        QCOMPARE(list(),
            u"['%1', '%2', '%3', '%4', '%5']"_s.arg(
                userEntry, ours(Action::toggle), ours(Action::allow), ours(Action::deny), ours(Action::always)));
        QCOMPARE(entry(ours(Action::allow), u"command"_s), u"'/opt/tarnwick/bin/brell allow'"_s);
        QCOMPARE(entry(ours(Action::deny), u"binding"_s), u"'<Control><Alt>n'"_s);
        // triggers() gives the readable form, Ctrl+Alt+A, while the binding key holds the
        // accelerator spelling.
        QCOMPARE(keys.triggers().value(Action::always), u"Ctrl+Alt+A"_s);
        keys.setRequestWaiting(false);
        QCOMPARE(list(), u"['%1', '%2']"_s.arg(userEntry, ours(Action::toggle)));
        // Still shown: they come back with the next request.
        QCOMPARE(keys.triggers().value(Action::allow), u"Ctrl+Alt+Y"_s);

        keys.unbind();
        // Unbinding takes out only the added entries; the user's stays listed with its keys
        // unchanged.
        QCOMPARE(list(), u"['%1']"_s.arg(userEntry));
        QVERIFY(keys.triggers().isEmpty());
        userShortcutIsIntact();
    }

    // The user moved a key in GNOME Settings: the choice is kept.
    void userChangesAreKept()
    {
        GnomeKeybindings keys(brell);
        keys.bind();
        // Written by another process, as a settings program would do it. The allow key can be
        // changed the same way only after setRequestWaiting(true) has listed its entry.
        gsettings({ u"set"_s, custom + ours(Action::toggle), u"binding"_s, u"<Super>b"_s });
        keys.setRequestWaiting(true);
        gsettings({ u"set"_s, custom + ours(Action::allow), u"binding"_s, u"<Super>y"_s });
        keys.setRequestWaiting(false);
        // By now allow has left the list. Neither this bind() nor the next request may bring back
        // the default: allow must return as <Super>y, not <Control><Alt>y.
        keys.bind(); // again, from the settings row
        keys.setRequestWaiting(true);
        QCOMPARE(entry(ours(Action::toggle), u"binding"_s), u"'<Super>b'"_s);
        QCOMPARE(entry(ours(Action::allow), u"binding"_s), u"'<Super>y'"_s);
        QCOMPARE(keys.triggers().value(Action::toggle), u"Super+B"_s);
        QCOMPARE(keys.triggers().value(Action::allow), u"Super+Y"_s);
    }

    void takenTriggerIsReportedNotOverwritten()
    {
        addUserShortcut();
        // Both clashes use another spelling than the default bindings, <Primary> and <Ctrl> for
        // <Control>, so they are found only if modifiers are compared by meaning and not as text.
        gsettings({ u"set"_s, u"org.gnome.desktop.wm.keybindings"_s, u"minimize"_s, u"['<Primary><Alt>y']"_s });
        gsettings({ u"set"_s, custom + userEntry, u"binding"_s, u"<Ctrl><Alt>space"_s });
        GnomeKeybindings keys(brell);
        keys.bind();
        // The toggle entry is left out altogether, not listed without a key, and the problem text
        // names the holder by the name key of its entry.
        QCOMPARE(list(), u"['%1']"_s.arg(userEntry));
        QVERIFY2(keys.problem().startsWith(u"Ctrl+Alt+Space is taken by \"Terminal\" in your custom shortcuts"_s),
            qPrintable(keys.problem()));
        keys.setRequestWaiting(true);
        // One taken key does not hold back the others: allow is missing, while deny and always are
        // listed.
        QCOMPARE(list(), u"['%1', '%2', '%3']"_s.arg(userEntry, ours(Action::deny), ours(Action::always)));
        QVERIFY2(keys.problem().startsWith(u"Ctrl+Alt+Y is taken by minimize in org.gnome.desktop.wm.keybindings"_s),
            qPrintable(keys.problem()));
        QCOMPARE(
            gsettings({ u"get"_s, u"org.gnome.desktop.wm.keybindings"_s, u"minimize"_s }), u"['<Primary><Alt>y']"_s);
        QVERIFY(!keys.triggers().contains(Action::allow));
        QVERIFY(!keys.triggers().contains(Action::toggle));
        QCOMPARE(entry(userEntry, u"binding"_s), u"'<Ctrl><Alt>space'"_s);
    }

    // A run that ended while a request waited left its answer keys behind.
    void leftoversRemovedAtStart()
    {
        addUserShortcut();
        {
            // The block ends first's life before the list is rewritten; otherwise its clean-up
            // would run after the leftovers were put in place.
            GnomeKeybindings first(brell);
            first.bind();
            first.setRequestWaiting(true);
        }
        // As a run that crashed leaves them (the one above took its own away).
        gsettings({ u"set"_s, mediaKeys, u"custom-keybindings"_s,
            u"['%1', '%2', '%3']"_s.arg(ours(Action::allow), userEntry, ours(Action::toggle)) });
        // The constructor alone does the clean-up, without bind(). From allow, user, toggle it
        // removes allow and keeps the other two in order, because toggle is meant to last between
        // runs.
        GnomeKeybindings second(brell);
        QCOMPARE(list(), u"['%1', '%2']"_s.arg(userEntry, ours(Action::toggle)));
        userShortcutIsIntact();
    }

    void accelerators_data()
    {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QString>("readable");
        QTest::newRow("GNOME's spelling") << u"<Control><Alt>space"_s << u"Ctrl+Alt+Space"_s;
        QTest::newRow("Primary is Ctrl, letters read in capitals") << u"<Primary><Alt>y"_s << u"Ctrl+Alt+Y"_s;
        QTest::newRow("Mod1 is Alt, order does not matter") << u"<Mod1><Ctrl>n"_s << u"Alt+Ctrl+N"_s;
        QTest::newRow("Super") << u"<Super>F12"_s << u"Super+F12"_s;
    }
    void accelerators()
    {
        QFETCH(QString, accelerator);
        QFETCH(QString, readable);
        // Modifiers keep the order they were written in: <Mod1><Ctrl>n reads Alt+Ctrl+N, not
        // Ctrl+Alt+N.
        QCOMPARE(GnomeKeybindings::readable(accelerator), readable);
        // The same key however it is written.
        QCOMPARE(GnomeKeybindings::normalize(GnomeKeybindings::accelerator(readable)),
            GnomeKeybindings::normalize(accelerator));
    }
};

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(GnomeKeybindingsTest)
#include "GnomeKeybindingsTest.moc"
