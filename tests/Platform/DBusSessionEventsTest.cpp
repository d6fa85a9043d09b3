/*
 * Runs DBusSessionEvents against a private dbus-daemon and checks which bus signals it turns into
 * locked, unlocked, slept and woke. Three named connections share that bus: peer plays the screen
 * savers and logind, impostor sends like them without owning a name, and watcher serves the object
 * under test. initTestCase brings up the daemon, then the services, then events, and the order
 * matters because each depends on the one before. After that send() emits a signal, the event loop
 * delivers it, and the result is read from the shared heard list or from an AwayWatcher fed by the
 * same events object.
 */
#include "Platform/Linux/DBusSessionEvents.h"
#include "Support/AwayWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest/QTest>

namespace {

// GetSession answers with this path and the Lock and Unlock rows send from it; the row for another
// session uses c9 instead.
const QString ownSession = QStringLiteral("/org/freedesktop/login1/session/c7");

} // namespace

// Stands in for logind's manager on the private bus.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QString asked;
public Q_SLOTS:
    // The slot's name and signature are the D-Bus method itself, so renaming it breaks the call.
    // The id is kept for initTestCase to check.
    QDBusObjectPath GetSession(const QString &id)
    {
        asked = id;
        return QDBusObjectPath(ownSession);
    }
};

class DBusSessionEventsTest : public QObject {
    Q_OBJECT

    QProcess daemon;
    QString address;
    FakeLoginManager login;
    std::unique_ptr<DBusSessionEvents> events;
    // Names of the signals events emitted, in order, appended by the lambdas connected in
    // initTestCase and emptied by init() before each test and each data row.
    QStringList heard;

    // connectToBus returns the connection already open under a name, so asking for peer again
    // gives the one that owns the service names. The address must be set first.
    QDBusConnection connection(const QString &name) { return QDBusConnection::connectToBus(address, name); }

    // The bus stamps each message with the unique name of the sending connection, so from decides
    // who the receiver sees. A failed QVERIFY leaves only this helper; the calling test runs on,
    // but is marked as failed.
    void send(const QString &from, const QString &path, const QString &interface, const QString &member,
        const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(arguments);
        QVERIFY(connection(from).send(signal));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A private bus of the test's own; it stands for the session bus and the system bus.
        daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
        QVERIFY2(daemon.waitForStarted(), "dbus-daemon is needed (scripts/setup installs it)");
        QVERIFY(daemon.waitForReadyRead(10000));
        // The daemon prints its address as a line on standard output; trimmed() drops the newline,
        // which would otherwise become part of the address.
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());

        // The peer owns the services' names; the impostor owns none.
        QDBusConnection peer = connection(QStringLiteral("peer"));
        QVERIFY(peer.isConnected());
        // One connection may own several names, so peer can send for both screen savers and for
        // logind.
        for (const char *name : { "org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "org.freedesktop.login1" })
            QVERIFY(peer.registerService(QLatin1StringView(name)));
        // GetSession is not marked scriptable, so ExportAllSlots is what makes it callable. The
        // object has to be in place before events is created, or the session lookup finds nothing
        // to answer it.
        QVERIFY(
            peer.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, QDBusConnection::ExportAllSlots));
        QVERIFY(connection(QStringLiteral("impostor")).isConnected());

        const QDBusConnection bus = connection(QStringLiteral("watcher"));
        events = std::make_unique<DBusSessionEvents>(bus, bus);
        // Attaching the spy after construction is early enough: the fake manager answers from this
        // thread's event loop, which first runs inside wait(). Waiting also means the path is
        // known before a row sends Lock or Unlock.
        QSignalSpy resolved(events.get(), &DBusSessionEvents::sessionResolved);
        QVERIFY(resolved.wait(10000));
        QCOMPARE(events->sessionPath(), ownSession);
        QCOMPARE(login.asked, QStringLiteral("auto")); // the caller's session, or the user's display session
        const std::pair<void (SessionEvents::*)(), const char *> signalNames[] = {
            { &SessionEvents::screenLocked, "locked" },
            { &SessionEvents::screenUnlocked, "unlocked" },
            { &SessionEvents::displaysSlept, "slept" },
            { &SessionEvents::displaysWoke, "woke" },
        };
        for (const auto &[signal, name] : signalNames)
            connect(events.get(), signal, this, [this, name = QString::fromLatin1(name)] { heard.append(name); });
    }
    void cleanupTestCase()
    {
        // events goes while its connection is still open, and the connections close before the
        // daemon ends.
        events.reset();
        for (const char *name : { "peer", "impostor", "watcher" })
            QDBusConnection::disconnectFromBus(QLatin1StringView(name));
        daemon.terminate();
        daemon.waitForFinished();
    }
    void init() { heard.clear(); }

    void signalsMap_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("arguments");
        // Empty means that nothing may be heard; otherwise heard must hold exactly this one name.
        QTest::addColumn<QString>("signal");
        const QString fdo = QStringLiteral("org.freedesktop.ScreenSaver");
        const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
        const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
        const QString session = QStringLiteral("org.freedesktop.login1.Session");
        const QString peer = QStringLiteral("peer");
        const QString changed = QStringLiteral("ActiveChanged");
        QTest::newRow("screen saver on locks") << peer << QStringLiteral("/org/freedesktop/ScreenSaver") << fdo
                                               << changed << QVariantList { true } << QStringLiteral("locked");
        QTest::newRow("screen saver off unlocks") << peer << QStringLiteral("/org/freedesktop/ScreenSaver") << fdo
                                                  << changed << QVariantList { false } << QStringLiteral("unlocked");
        QTest::newRow("the screen saver's short path") << peer << QStringLiteral("/ScreenSaver") << fdo << changed
                                                       << QVariantList { true } << QStringLiteral("locked");
        QTest::newRow("GNOME's screen saver") << peer << QStringLiteral("/org/gnome/ScreenSaver") << gnome << changed
                                              << QVariantList { false } << QStringLiteral("unlocked");
        QTest::newRow("going to sleep") << peer << QStringLiteral("/org/freedesktop/login1") << manager
                                        << QStringLiteral("PrepareForSleep") << QVariantList { true }
                                        << QStringLiteral("slept");
        QTest::newRow("resumed from sleep")
            << peer << QStringLiteral("/org/freedesktop/login1") << manager << QStringLiteral("PrepareForSleep")
            << QVariantList { false } << QStringLiteral("woke");
        QTest::newRow("logind locks this session")
            << peer << ownSession << session << QStringLiteral("Lock") << QVariantList {} << QStringLiteral("locked");
        QTest::newRow("logind unlocks this session") << peer << ownSession << session << QStringLiteral("Unlock")
                                                     << QVariantList {} << QStringLiteral("unlocked");
        // Sent by the rightful owner of logind's name with the same interface and member as the
        // row that locks; only the path differs, c9 instead of c7.
        QTest::newRow("another session's lock is not ours")
            << peer << QStringLiteral("/org/freedesktop/login1/session/c9") << session << QStringLiteral("Lock")
            << QVariantList {} << QString();
        // The first row's message again with only the sender changed, so the sender alone must
        // make the difference.
        QTest::newRow("a sender without the screen saver's name is ignored")
            << QStringLiteral("impostor") << QStringLiteral("/org/freedesktop/ScreenSaver") << fdo << changed
            << QVariantList { true } << QString();
        QTest::newRow("a sender without logind's name cannot fake sleep")
            << QStringLiteral("impostor") << QStringLiteral("/org/freedesktop/login1") << manager
            << QStringLiteral("PrepareForSleep") << QVariantList { true } << QString();
    }
    void signalsMap()
    {
        QFETCH(QString, from);
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, member);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, signal);
        send(from, path, interface, member, arguments);
        // Silence can only be shown by waiting a fixed time. An expected signal is polled for, and
        // the check passes as soon as heard equals the list, for example [locked] after
        // ActiveChanged with true.
        if (signal.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(heard, QStringList());
        } else {
            QTRY_COMPARE(heard, QStringList { signal });
        }
    }

    void screenSaverDrivesTheWatcher()
    {
        // Declared before watcher, so it outlives the callbacks that hold a reference to it.
        QStringList calls;
        AwayWatcher watcher({ [&] { calls.append(QStringLiteral("away")); },
                                [&] { calls.append(QStringLiteral("back")); }, [](const QDateTime &) {} },
            events.get(), nullptr);
        const QString fdo = QStringLiteral("org.freedesktop.ScreenSaver");
        send(QStringLiteral("peer"), QStringLiteral("/org/freedesktop/ScreenSaver"), fdo,
            QStringLiteral("ActiveChanged"), { true });
        QTRY_COMPARE(calls, QStringList { QStringLiteral("away") });
        QVERIFY(watcher.locked());
        send(QStringLiteral("peer"), QStringLiteral("/org/freedesktop/ScreenSaver"), fdo,
            QStringLiteral("ActiveChanged"), { false });
        QTRY_VERIFY(!watcher.locked());
        QCOMPARE(calls.size(), 1); // back comes 1.5 s later
        QTRY_COMPARE_WITH_TIMEOUT(calls, (QStringList { QStringLiteral("away"), QStringLiteral("back") }), 3000);
    }

    void missingBusesAreSkipped()
    {
        const QDBusConnection none
            = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        DBusSessionEvents quiet(none, none);
        QSignalSpy resolved(&quiet, &DBusSessionEvents::sessionResolved);
        // wait() returns false when the time runs out without a signal, which is the wanted result
        // here.
        QVERIFY(!resolved.wait(200));
        QVERIFY(quiet.sessionPath().isEmpty());
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }
};

QTEST_GUILESS_MAIN(DBusSessionEventsTest)
#include "DBusSessionEventsTest.moc"
