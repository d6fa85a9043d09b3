/*
 * Registers the application's shortcut actions with the desktop portal over D-Bus and turns the
 * portal's signals back into actions. start() and bind() both open a session, and from there the
 * work is a chain: request() sends one call, onResponse() receives its outcome and sends the next
 * call or ends the chain. m_requests ties the object path of an expected answer to its step,
 * m_binding keeps a second chain from starting while one runs, and a non-empty m_session means a
 * session is open. Shortcut lists from the portal go through readShortcuts(), which refills
 * m_triggers.
 */
#include "Platform/Wayland/PortalShortcuts.h"

#include "Support/Prefs.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QSet>

namespace {

using Action = ShortcutActions::Action;

constexpr QLatin1StringView requestInterface { "org.freedesktop.portal.Request" };
constexpr QLatin1StringView sessionInterface { "org.freedesktop.portal.Session" };
// Whether the user bound the shortcuts here (kept across runs).
constexpr QLatin1StringView boundKey { "portalShortcuts" };

// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut {
    // The id is the action's word. The properties carry the description and preferred trigger on
    // the way out, and the trigger description on the way back.
    QString id;
    QVariantMap properties;
};

// The structure markers make id and map one (sa{sv}) value instead of two loose arguments. The
// order must stay the same as in the reading operator below.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Ids come in from the bus, so one that matches no action gives nullopt, and the callers skip it.
std::optional<Action> actionOf(const QString &id)
{
    for (const Action action : ShortcutActions::all())
        if (ShortcutActions::word(action) == id)
            return action;
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

PortalShortcuts::PortalShortcuts(QDBusConnection bus, QObject *parent)
    : DesktopShortcuts(parent)
    , m_bus(std::move(bus))
{
    // Qt D-Bus can marshal or cast these types only once they are registered, the list as well as
    // its element, so this comes before any call that carries shortcuts.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Only the portal's owner is heard: another program on the bus could
    // otherwise press our keys for us.
    m_bus.connect(service, path, interface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    m_bus.connect(
        service, path, interface, QStringLiteral("ShortcutsChanged"), this, SLOT(onShortcutsChanged(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts()
{
    closeSession();
}

// Reads the interface's version property: an error, a timeout after five seconds or a version of 0
// all count as not available. The watcher is a child of this object, so `done` is not called if
// the object goes before the answer.
void PortalShortcuts::probe(bool autoStart, std::function<void(bool available)> done)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ QString(interface), QStringLiteral("version") });
    get.setAutoStartService(autoStart);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        // Deletion waits for the event loop, so the watcher can still be read below.
        watcher->deleteLater();
        const QDBusPendingReply<QVariant> reply = *watcher;
        done(!reply.isError() && reply.value().toUInt() >= 1);
    });
}

void PortalShortcuts::start()
{
    if (!isBound() || m_binding || !m_session.isEmpty())
        return;
    m_problem.clear();
    m_binding = true;
    // Makes onResponse() list the session's shortcuts first and bind only if some are missing.
    m_userBinding = false;
    createSession();
}

QString PortalShortcuts::place() const
{
    return QStringLiteral("System Settings \u25b8 Shortcuts");
}

bool PortalShortcuts::isBound() const
{
    return Prefs::boolValue(boundKey);
}

QString PortalShortcuts::portalTrigger(const QString &trigger)
{
    // For "Ctrl+Alt+Space" the last part, Space, is taken as the key; the others become "CTRL+"
    // and "ALT+", and the result is "CTRL+ALT+space". A trigger without '+' is just its key in
    // lower case, since split() returns at least one part.
    QStringList parts = trigger.split(u'+');
    const QString key = parts.takeLast();
    QString text;
    for (const QString &part : std::as_const(parts))
        text += part.toUpper() + u'+';
    // Keys by their keysym names: space, y, n, a.
    return text + key.toLower();
}

QString PortalShortcuts::requestPath(const QString &token) const
{
    // The portal names each Request object after the caller's unique name
    // (without ':', dots as '_') and the token the caller chose.
    QString sender = m_bus.baseService().mid(1);
    // With the unique name ":1.42" the sender part becomes "1_42", so the path ends in
    // "/request/1_42/" and the token.
    sender.replace(u'.', u'_');
    return QString(path) + QStringLiteral("/request/") + sender + u'/' + token;
}

void PortalShortcuts::request(Step step, const QString &method, QList<QVariant> arguments, QVariantMap options)
{
    // The counter keeps tokens apart within this object; the random number makes a clash with
    // another run's token unlikely.
    const QString token
        = QStringLiteral("tarnwick%1_%2").arg(++m_nextToken).arg(QRandomGenerator::global()->generate());
    options.insert(QStringLiteral("handle_token"), token);
    const QString expected = requestPath(token);
    // Recorded before the call goes out, because onResponse() ignores a path it does not find
    // here.
    m_requests.insert(expected, step);
    m_bus.connect(
        service, expected, requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    // This reply brings only the Request object's path; the outcome comes with Response. The 30
    // seconds therefore limit the method reply, not the time the user takes in a dialog.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 30000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected, step] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            m_bus.disconnect(
                service, expected, requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
            // A refused call gets no Response, so its entry is dropped here and the chain ends.
            m_requests.remove(expected);
            m_binding = false;
            m_problem = QStringLiteral("The desktop portal refused the shortcuts: ") + reply.error().message();
            Q_EMIT changed();
            return;
        }
        // Older portals chose the object themselves; follow it there.
        const QString actual = reply.value().path();
        // If `expected` is gone from m_requests, its Response came before this reply and there is
        // nothing left to follow. Otherwise both paths stand for the same step until one answers.
        if (actual != expected && !m_requests.contains(actual) && m_requests.contains(expected)) {
            m_requests.insert(actual, step);
            m_bus.connect(
                service, actual, requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
        }
    });
}

void PortalShortcuts::bind()
{
    // Stored before the portal answers and not taken back on a refusal: isBound() tells what the
    // user asked for, not what the portal granted.
    Prefs::setValue(boundKey, true);
    m_problem.clear();
    if (m_binding)
        return;
    // A session's shortcuts are bound once, when it is made.
    if (!m_session.isEmpty())
        return;
    m_binding = true;
    m_userBinding = true;
    createSession();
}

QVariant PortalShortcuts::shortcutList()
{
    QList<PortalShortcut> shortcuts;
    for (const Action action : ShortcutActions::all()) {
        // The id must be the same word actionOf() compares with, or the portal's answers and
        // signals could not be matched to an action.
        shortcuts.append({ ShortcutActions::word(action),
            { { QStringLiteral("description"), ShortcutActions::description(action) },
                { QStringLiteral("preferred_trigger"), portalTrigger(ShortcutActions::defaultTrigger(action)) } } });
    }
    return QVariant::fromValue(shortcuts);
}

void PortalShortcuts::createSession()
{
    // Plasma 5.27 registers the shortcuts given here; other portals ignore
    // an option they do not know.
    request(Step::createSession, QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), QString(sessionToken) },
            { QStringLiteral("shortcuts"), shortcutList() } });
}

void PortalShortcuts::listShortcuts()
{
    // m_session is kept as a plain string, but the portal expects the D-Bus object path type,
    // hence the wrapping.
    request(
        Step::listShortcuts, QStringLiteral("ListShortcuts"), { QVariant::fromValue(QDBusObjectPath(m_session)) }, {});
}

void PortalShortcuts::bindShortcuts()
{
    request(Step::bindShortcuts, QStringLiteral("BindShortcuts"),
        { QVariant::fromValue(QDBusObjectPath(m_session)), shortcutList(), QString() }, {});
}

void PortalShortcuts::onResponse(const QDBusMessage &message)
{
    const auto found = m_requests.constFind(message.path());
    if (found == m_requests.cend() || message.arguments().size() < 2)
        return;
    // Copied, because the erasing below invalidates `found`.
    const Step step = *found;
    // One Response per Request: the objects of both paths (expected, actual) go.
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        // Matching by step finds both paths without storing the pair. It relies on the steps
        // running one after another, so that no two requests of the same step wait at once.
        if (it.value() == step) {
            m_bus.disconnect(
                service, it.key(), requestInterface, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    if (response != 0) {
        // Closing does nothing when CreateSession itself failed, as m_session is still empty then.
        m_binding = false;
        // A session is bound once; the next try starts a new one.
        closeSession();
        m_problem = response == 1 ? QStringLiteral("The shortcuts were not bound: cancelled in the desktop's dialog.")
                                  : QStringLiteral("The desktop portal could not bind the shortcuts.");
        Q_EMIT changed();
        return;
    }
    if (step == Step::createSession) {
        // A string in this interface's answer; an object path in some portals.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // Both forms end up as the plain path string, which the signal handlers compare with.
        m_session = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
            ? handle.value<QDBusObjectPath>().path()
            : handle.toString();
        if (m_session.isEmpty()) {
            m_binding = false;
            m_problem = QStringLiteral("The desktop portal opened no session for the shortcuts.");
            Q_EMIT changed();
            return;
        }
        // Bind asks the desktop (its dialog may open); a start first looks
        // at what the desktop already holds for this session.
        if (m_userBinding)
            bindShortcuts();
        else
            listShortcuts();
        return;
    }
    const int listed = readShortcuts(results.value(QStringLiteral("shortcuts")));
    // If three of four actions are listed, the whole list is bound again. Only the listing step is
    // checked: a BindShortcuts answer that holds fewer ends the chain, so this cannot loop.
    if (step == Step::listShortcuts && listed < int(ShortcutActions::all().size())) {
        bindShortcuts();
        return;
    }
    m_binding = false;
    Q_EMIT changed();
}

int PortalShortcuts::readShortcuts(const QVariant &list)
{
    // A missing or empty list clears the triggers and returns 0, which after ListShortcuts leads
    // to binding.
    const QList<PortalShortcut> shortcuts = qdbus_cast<QList<PortalShortcut>>(list);
    m_triggers.clear();
    // A set, so that an id listed twice counts once and the size can be compared with the number
    // of actions.
    QSet<Action> listed;
    for (const PortalShortcut &shortcut : shortcuts) {
        const auto action = actionOf(shortcut.id);
        if (!action)
            continue;
        listed.insert(*action);
        // A shortcut the user left without a key is still ours.
        const QString trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        if (!trigger.isEmpty())
            m_triggers.insert(*action, trigger);
    }
    return int(listed.size());
}

void PortalShortcuts::onActivated(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // After unbind() or a closed session, a signal still on its way is dropped here.
    if (arguments.size() < 2 || m_session.isEmpty() || !isBound())
        return;
    if (qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() != m_session)
        return;
    if (const auto action = actionOf(arguments.at(1).toString()))
        Q_EMIT activated(*action);
}

void PortalShortcuts::onShortcutsChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty() || qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() != m_session)
        return;
    // The signal's list replaces the old triggers, so a key the user removed disappears too. The
    // count is not used: a change in the settings starts no new binding.
    readShortcuts(arguments.at(1));
    Q_EMIT changed();
}

void PortalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    // Sent without waiting for a reply. Clearing m_session right after makes the handlers ignore
    // later signals of this session.
    m_bus.asyncCall(QDBusMessage::createMethodCall(service, m_session, sessionInterface, QStringLiteral("Close")));
    m_session.clear();
}

void PortalShortcuts::unbind()
{
    // With the flag off, start() does nothing in the next run.
    Prefs::setValue(boundKey, false);
    closeSession();
    m_triggers.clear();
    m_problem.clear();
    Q_EMIT changed();
}

// Empty while the shortcuts are bound, and also when the user never bound them, since there are no
// keys to remove then.
QString PortalShortcuts::afterUnbind() const
{
    // Set and false: bound once, then unbound.
    if (!Prefs::contains(boundKey) || isBound())
        return {};
    return QStringLiteral("Tarnwick no longer answers the keys it bound there; remove them in ") + place() + u'.';
}
