/*
 * Turns D-Bus signals into the session events for lock, unlock, sleep and wake. Screen savers are
 * heard on the session bus, logind on the system bus. The logind session's own signals need its
 * object path first, so the constructor asks for it without blocking and listenToSession()
 * subscribes when the reply comes. One lock may be reported by several of these sources, and each
 * report is passed on.
 */
#include "Platform/Linux/DBusSessionEvents.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

DBusSessionEvents::DBusSessionEvents(const QDBusConnection &session, const QDBusConnection &system, QObject *parent)
    : SessionEvents(parent)
    , m_session(session)
    , m_system(system)
{
    if (m_session.isConnected()) {
        // Signals are taken only from the owner of each screen saver's name.
        const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
        // The same interface is listened to at two object paths, as services differ in which one
        // they use.
        for (const QString &path : { QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver") })
            m_session.connect(freedesktop, path, freedesktop, QStringLiteral("ActiveChanged"), this,
                SLOT(screenSaverActiveChanged(bool)));
        const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
        m_session.connect(gnome, QStringLiteral("/org/gnome/ScreenSaver"), gnome, QStringLiteral("ActiveChanged"), this,
            SLOT(screenSaverActiveChanged(bool)));
    }
    if (m_system.isConnected()) {
        // The slots are named as text, so renaming one or changing its argument breaks the
        // connection at run time, not at compile time.
        m_system.connect(
            login1, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        findSession();
    }
}

void DBusSessionEvents::screenSaverActiveChanged(bool active)
{
    if (active)
        Q_EMIT screenLocked();
    else
        Q_EMIT screenUnlocked();
}

void DBusSessionEvents::prepareForSleep(bool start)
{
    // logind sends true just before the system sleeps and false after it has resumed.
    if (start)
        Q_EMIT displaysSlept();
    else
        Q_EMIT displaysWoke();
}

void DBusSessionEvents::sessionLocked()
{
    Q_EMIT screenLocked();
}

void DBusSessionEvents::sessionUnlocked()
{
    Q_EMIT screenUnlocked();
}

// logind's "auto" session: the caller's own, or for a process started outside
// any session (by the user's service manager) the user's display session.
void DBusSessionEvents::findSession()
{
    QDBusMessage call = QDBusMessage::createMethodCall(login1, login1Path, login1Manager, QStringLiteral("GetSession"));
    call << QStringLiteral("auto");
    // As a child of this object the watcher dies with it, so a late reply cannot reach a destroyed
    // receiver.
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *pending) {
        // Deleted later because the watcher is still emitting its signal.
        pending->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        // Both outcomes end in sessionResolved, so a listener also learns when the lookup failed;
        // only the Lock and Unlock signals are then absent.
        if (!reply.isError())
            listenToSession(reply.value().path());
        else
            Q_EMIT sessionResolved();
    });
}

void DBusSessionEvents::listenToSession(const QString &path)
{
    m_sessionPath = path;
    m_system.connect(login1, path, login1Session, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    m_system.connect(login1, path, login1Session, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
    // Emitted after both subscriptions have been requested, so a listener can take it as the end
    // of the setup.
    Q_EMIT sessionResolved();
}
