// The GlobalShortcuts portal against a stand-in org.freedesktop.portal.Desktop
// on a private bus: it records the sessions and bindings, files shortcuts
// under the caller's application id or (without one) the session's token as
// the KDE portal does, emits Activated, and sends each Request's Response
// before its method reply, as real portals may. It behaves as Plasma 6's
// portal (BindShortcuts registers) or as 5.27's (CreateSession's `shortcuts`
// option registers; BindShortcuts ignores its list and opens System Settings).
// The real 5.27 portal is in PortalShortcutsKdeTest.

#include "Platform/Wayland/PortalShortcuts.h"
#include "Support/Prefs.h"
#include "common/TestEnv.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using Action = ShortcutActions::Action;

namespace {

// One entry of the portal's shortcut lists, sent over D-Bus as the structure (sa{sv}). The same
// type carries what a client asks for (preferred_trigger) and what the portal answers
// (trigger_description).
struct Shortcut {
    QString id;
    QVariantMap properties;
};

// Without beginStructure and endStructure the id and the map would go out as two separate values.
// The order here and in operator>> has to stay the same.
QDBusArgument &operator<<(QDBusArgument &argument, const Shortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Shortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;

} // namespace

// Has to stand at global scope, outside the anonymous namespace that holds the type.
Q_DECLARE_METATYPE(Shortcut)

// The portal's side, as much of it as the client uses.
class StandInPortal : public QDBusVirtualObject {
public:
    explicit StandInPortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QString appId; // what the portal derived from the caller's unit; empty from a terminal
    // Chooses the call that registers shortcuts: CreateSession when true, BindShortcuts when
    // false.
    bool plasma527 = false;
    int settingsOpened = 0; // 5.27's BindShortcuts opens System Settings
    // The code in the Response to BindShortcuts: 0 is success, 1 means the user cancelled. The
    // shortcuts are listed in the results whatever the code is.
    uint bindResponse = 0;
    QStringList calls;
    QStringList sessionTokens;
    // One list for each BindShortcuts call, as the client sent it, whether or not it was
    // registered.
    QList<QList<Shortcut>> bound;
    QStringList closed;
    // Triggers by owner (application id or session token), then shortcut id.
    QHash<QString, QHash<QString, QString>> triggers;
    QHash<QString, QHash<QString, QString>> descriptions;

    QString introspect(const QString &) const override { return {}; }

    // Returning false leaves the message unhandled, and Qt then answers the caller with an error.
    // A GlobalShortcuts call is recorded, carried out against the tables of its owner, and
    // answered twice: by a Response signal on the request's path and by the method reply that
    // names this path.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        // Whichever property is asked for, the answer is an unsigned 1 wrapped in a D-Bus variant.
        if (message.interface() == u"org.freedesktop.DBus.Properties" && member == u"Get") {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1U))));
            return true;
        }
        // The call arrives on the session's own path, which lies below portalPath; the SubPath
        // registration in init brings it here.
        if (message.interface() == u"org.freedesktop.portal.Session" && member == u"Close") {
            closed.append(message.path());
            m_bus.send(message.createReply());
            return true;
        }
        if (message.interface() != shortcutsInterface)
            return false;
        calls.append(member);
        // The caller's unique name as it appears in portal paths: ":1.42" loses its colon and
        // becomes "1_42". The client can work out the same request path from its name and
        // handle_token before it calls.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QVariantMap options = qdbus_cast<QVariantMap>(args.last());
        const QString request
            = portalPath + u"/request/"_s + sender + u'/' + options.value(u"handle_token"_s).toString();
        QVariantMap results;
        uint response = 0;
        if (member == u"CreateSession") {
            const QString token = options.value(u"session_handle_token"_s).toString();
            sessionTokens.append(token);
            const QString session = portalPath + u"/session/"_s + sender + u'/' + token;
            results.insert(u"session_handle"_s, session);
            // Without a `shortcuts` option the cast gives an empty list, and nothing is
            // registered.
            if (plasma527)
                registerShortcuts(owner(session), qdbus_cast<QList<Shortcut>>(options.value(u"shortcuts"_s)));
        } else if (member == u"ListShortcuts") {
            // Answers with all that is filed under the owner, including what an earlier session
            // registered; this is how a later start can see that its shortcuts are still there.
            results.insert(
                u"shortcuts"_s, QVariant::fromValue(listed(owner(qdbus_cast<QDBusObjectPath>(args.at(0)).path()))));
        } else if (member == u"BindShortcuts") {
            const QString session = qdbus_cast<QDBusObjectPath>(args.at(0)).path();
            const QList<Shortcut> asked = qdbus_cast<QList<Shortcut>>(args.at(1));
            bound.append(asked);
            if (plasma527)
                ++settingsOpened;
            else
                registerShortcuts(owner(session), asked);
            results.insert(u"shortcuts"_s, QVariant::fromValue(listed(owner(session))));
            response = bindResponse;
        } else {
            return false;
        }
        // The Response first, the method's reply after it.
        QDBusMessage signal = QDBusMessage::createSignal(request, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        signal.setArguments({ response, results });
        // A client that subscribed to the request only after reading its path from the reply would
        // miss this signal.
        m_bus.send(signal);
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        return true;
    }

    // Without an application id the token is the last part of the path:
    // ".../session/1_42/tarnwick" gives "tarnwick". The caller's bus name drops out, so a new
    // connection with the same token finds the same shortcuts.
    QString owner(const QString &session) const { return appId.isEmpty() ? session.section(u'/', -1) : appId; }

    // Adds and updates but removes nothing: an id missing from `asked` keeps its entry. A
    // description is replaced on each call, unlike a trigger.
    void registerShortcuts(const QString &owner, const QList<Shortcut> &asked)
    {
        for (const Shortcut &shortcut : asked) {
            // A trigger the user chose stays; a new shortcut takes the preferred one.
            QString &trigger = triggers[owner][shortcut.id];
            if (trigger.isEmpty())
                trigger = readable(shortcut.properties.value(u"preferred_trigger"_s).toString());
            descriptions[owner][shortcut.id] = shortcut.properties.value(u"description"_s).toString();
        }
    }

    // An owner without entries gives an empty list. The order is that of a QHash and so not fixed;
    // entries have to be matched by id.
    QList<Shortcut> listed(const QString &owner) const
    {
        QList<Shortcut> list;
        const auto known = triggers.value(owner);
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            list.append({ it.key(),
                { { u"description"_s, descriptions.value(owner).value(it.key()) },
                    { u"trigger_description"_s, it.value() } } });
        return list;
    }

    // "CTRL+ALT+space" becomes "Ctrl+Alt+Space": each part gets a capital first letter and the
    // rest in lower case.
    static QString readable(const QString &portal)
    {
        QStringList parts = portal.split(u'+');
        for (QString &part : parts)
            part = part.left(1).toUpper() + part.mid(1).toLower();
        return parts.join(u'+');
    }

private:
    // The connection this object is registered on, so that signals and replies come from the owner
    // of the portal's name.
    QDBusConnection m_bus;
};

// The bus daemon runs for the whole class, while init and cleanup give each case a new
// StandInPortal and no saved preferences. A case drives PortalShortcuts on connections of its own,
// then reads what the portal recorded or changes its tables to play the desktop's part.
class PortalShortcutsTest : public QObject {
    Q_OBJECT

    TestEnv env;
    QProcess daemon;
    QString address;
    std::unique_ptr<StandInPortal> portal;
    // Shared by client and portal names, so that none is used twice.
    int connections = 0;

    QString portalName;

    // connectToBus returns the open connection when the name is already in use, so portalBus()
    // gives the same connection throughout a case.
    QDBusConnection bus(const QString &name) { return QDBusConnection::connectToBus(address, name); }
    QDBusConnection client() { return bus(u"client%1"_s.arg(++connections)); }
    QDBusConnection portalBus() { return bus(portalName); }

    // `from` decides who appears as the sender. A failed QVERIFY in here is recorded but returns
    // from this helper only; the calling case goes on.
    void activate(QDBusConnection from, const QString &session, const QString &id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface, u"Activated"_s);
        signal.setArguments({ QVariant::fromValue(QDBusObjectPath(session)), id, qulonglong(1234), QVariantMap() });
        QVERIFY(from.send(signal));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both types must be registered before a message carrying them is read or written; the
        // list does not come with its element.
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
        daemon.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address"_s });
        QVERIFY2(daemon.waitForStarted(), "dbus-daemon is needed (scripts/setup installs it)");
        QVERIFY(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
    }
    void init()
    {
        Prefs::registerDefaults();
        // What one case saved, such as having bound before, must not reach the next.
        QFile::remove(Prefs::filePath());
        portalName = u"portal%1"_s.arg(++connections);
        QDBusConnection own = portalBus();
        portal = std::make_unique<StandInPortal>(own);
        QVERIFY(own.registerService(PortalShortcuts::service));
        QVERIFY(own.registerVirtualObject(portalPath, portal.get(), QDBusConnection::SubPath));
    }
    void cleanup()
    {
        QDBusConnection own = portalBus();
        // The object is taken off the bus before it is destroyed. `own` still refers to the
        // connection, which closes when cleanup returns.
        own.unregisterObject(portalPath, QDBusConnection::UnregisterTree);
        own.unregisterService(PortalShortcuts::service);
        portal.reset();
        QDBusConnection::disconnectFromBus(portalName);
    }
    void cleanupTestCase()
    {
        daemon.kill();
        daemon.waitForFinished();
    }

    void probe()
    {
        PortalShortcuts shortcuts(client());
        // Optional, to tell "no answer yet" from an answer of false.
        std::optional<bool> available;
        shortcuts.probe(false, [&](bool a) { available = a; });
        QTRY_VERIFY(available.has_value());
        QVERIFY(*available);
    }

    void bindsAndActivates()
    {
        PortalShortcuts shortcuts(client());
        QSignalSpy activated(&shortcuts, &DesktopShortcuts::activated);
        QVERIFY(!shortcuts.isBound());
        shortcuts.bind();
        QTRY_COMPARE(shortcuts.triggers().size(), 4);
        QCOMPARE(portal->calls, (QStringList { u"CreateSession"_s, u"BindShortcuts"_s }));
        QCOMPARE(portal->sessionTokens, QStringList { u"tarnwick"_s });
        QCOMPARE(portal->bound.size(), 1);
        QStringList asked;
        for (const Shortcut &s : portal->bound.first())
            asked.append(s.id + u' ' + s.properties.value(u"preferred_trigger"_s).toString());
        QCOMPARE(asked,
            (QStringList {
                u"toggle CTRL+ALT+space"_s, u"allow CTRL+ALT+y"_s, u"deny CTRL+ALT+n"_s, u"always CTRL+ALT+a"_s }));
        QCOMPARE(shortcuts.triggers().value(Action::toggle), u"Ctrl+Alt+Space"_s);
        QVERIFY(shortcuts.isBound());
        QVERIFY(shortcuts.problem().isEmpty());

        const QDBusConnection own = portalBus();
        activate(own, shortcuts.session(), u"allow"_s);
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().value<ShortcutActions::Action>(), Action::allow);

        // Nobody else on the bus can press our keys, nor another session's.
        activate(bus(u"impostor"_s), shortcuts.session(), u"allow"_s);
        activate(own, portalPath + u"/session/other/tarnwick"_s, u"toggle"_s);
        // Sent after the foreign session's "toggle" on the same connection, so it arrives after
        // it: a second activation that is "deny" shows that "toggle" was passed over.
        activate(own, shortcuts.session(), u"deny"_s);
        QTRY_COMPARE(activated.count(), 2);
        QCOMPARE(activated.last().first().value<ShortcutActions::Action>(), Action::deny);
    }

    // Started from a terminal the portal knows no application id: the
    // shortcuts are filed under the session's token, the same in every run,
    // so that the triggers the user chose are there the next time.
    void withoutApplicationIdUserTriggersAreKept()
    {
        {
            PortalShortcuts first(client());
            first.bind();
            QTRY_COMPARE(first.triggers().size(), 4);
        }
        // Destroying `first` closes its session, but the Close call reaches the portal later,
        // through the event loop.
        QTRY_COMPARE(portal->closed.size(), 1);
        // Plays the user choosing another key in the desktop's settings. With appId empty, the
        // owner is the session token.
        portal->triggers[u"tarnwick"_s][u"toggle"_s] = u"Meta+Space"_s;

        PortalShortcuts second(client());
        second.start(); // bound in an earlier run: binds again
        QTRY_COMPARE(second.triggers().size(), 4);
        QCOMPARE(portal->sessionTokens, (QStringList { u"tarnwick"_s, u"tarnwick"_s }));
        QCOMPARE(second.triggers().value(Action::toggle), u"Meta+Space"_s);
        QCOMPARE(second.triggers().value(Action::deny), u"Ctrl+Alt+N"_s);
    }

    // Bind reaches the desktop's dialog; a later start reopens the session
    // without it, on either Plasma, and the keys still arrive. A start that
    // finds the desktop without our shortcuts binds them again.
    void startReopensWithoutTheDialog_data()
    {
        QTest::addColumn<bool>("plasma527");
        QTest::addColumn<bool>("desktopForgot");
        QTest::newRow("plasma 6") << false << false;
        QTest::newRow("plasma 5.27") << true << false;
        QTest::newRow("plasma 6, shortcuts gone") << false << true;
    }
    void startReopensWithoutTheDialog()
    {
        QFETCH(bool, plasma527);
        QFETCH(bool, desktopForgot);
        portal->plasma527 = plasma527;
        {
            PortalShortcuts first(client());
            first.bind();
            QTRY_COMPARE(first.triggers().size(), 4);
            QCOMPARE(first.triggers().value(Action::always), u"Ctrl+Alt+A"_s);
        }
        QCOMPARE(portal->calls, (QStringList { u"CreateSession"_s, u"BindShortcuts"_s }));
        QCOMPARE(portal->settingsOpened, plasma527 ? 1 : 0);
        // The descriptions stay, but listed() goes by the triggers, so ListShortcuts now returns
        // nothing.
        if (desktopForgot)
            portal->triggers.clear();
        portal->calls.clear();

        PortalShortcuts second(client());
        QSignalSpy activated(&second, &DesktopShortcuts::activated);
        second.start();
        QTRY_COMPARE(second.triggers().size(), 4);
        QTRY_VERIFY(!second.session().isEmpty());
        const QStringList reopened { u"CreateSession"_s, u"ListShortcuts"_s };
        QCOMPARE(portal->calls, desktopForgot ? reopened + QStringList { u"BindShortcuts"_s } : reopened);
        // Unchanged since the first run: the second start did not go through BindShortcuts on
        // 5.27.
        QCOMPARE(portal->settingsOpened, plasma527 ? 1 : 0);
        activate(portalBus(), second.session(), u"toggle"_s);
        QTRY_COMPARE(activated.count(), 1);
    }

    void refusedBinding()
    {
        portal->bindResponse = 1;
        PortalShortcuts shortcuts(client());
        QSignalSpy changed(&shortcuts, &DesktopShortcuts::changed);
        shortcuts.bind();
        QTRY_VERIFY(!shortcuts.problem().isEmpty());
        QVERIFY(shortcuts.problem().contains(u"cancelled"_s));
        // The refused Response still listed the shortcuts, so this shows that the client goes by
        // the response code.
        QVERIFY(shortcuts.triggers().isEmpty());
        // A session is bound once: trying again opens a new one.
        QTRY_COMPARE(portal->closed.size(), 1);
        portal->bindResponse = 0;
        shortcuts.bind();
        QTRY_COMPARE(shortcuts.triggers().size(), 4);
        QCOMPARE(portal->calls,
            (QStringList { u"CreateSession"_s, u"BindShortcuts"_s, u"CreateSession"_s, u"BindShortcuts"_s }));
        QVERIFY(shortcuts.problem().isEmpty());
    }

    void unbindStopsListening()
    {
        PortalShortcuts shortcuts(client());
        QSignalSpy activated(&shortcuts, &DesktopShortcuts::activated);
        shortcuts.bind();
        QTRY_COMPARE(shortcuts.triggers().size(), 4);
        // Kept for later, to compare with the closed path and to send a signal for a session that
        // is gone.
        const QString session = shortcuts.session();
        QVERIFY(!shortcuts.canUnbind());
        QVERIFY(shortcuts.afterUnbind().isEmpty());
        shortcuts.unbind();
        QTRY_COMPARE(portal->closed, QStringList { session });
        QVERIFY(!shortcuts.isBound());
        // The keys stay with the desktop: the row says where to remove them.
        QVERIFY2(shortcuts.afterUnbind().endsWith(u"remove them in System Settings \u25b8 Shortcuts."_s),
            qPrintable(shortcuts.afterUnbind()));
        activate(portalBus(), session, u"toggle"_s);
        // A signal that is ignored leaves nothing to wait for, so the event loop gets a fixed time
        // in which a wrong activation would show.
        QTest::qWait(100);
        QCOMPARE(activated.count(), 0);
    }
};

QTEST_GUILESS_MAIN(PortalShortcutsTest)
#include "PortalShortcutsTest.moc"
