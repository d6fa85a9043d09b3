#include "Platform/Linux/DBusSessionEvents.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

DBusSessionEvents::DBusSessionEvents(const QDBusConnection &session, const QDBusConnection &system, QObject *parent)
    : SessionEvents(parent), m_session(session), m_system(system)
{
    if (m_session.isConnected()) {
        // Signals are taken only from the owner of each screen saver's name.
        const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
        for (const QString &path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")})
            m_session.connect(freedesktop, path, freedesktop, QStringLiteral("ActiveChanged"), this,
                              SLOT(screenSaverActiveChanged(bool)));
        const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
        m_session.connect(gnome, QStringLiteral("/org/gnome/ScreenSaver"), gnome, QStringLiteral("ActiveChanged"), this,
                          SLOT(screenSaverActiveChanged(bool)));
    }
    if (m_system.isConnected()) {
        m_system.connect(login1, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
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

// The session this process belongs to; a process started outside any session
// (by the user's service manager) falls back to XDG_SESSION_ID.
void DBusSessionEvents::findSession()
{
    QDBusMessage byPid = QDBusMessage::createMethodCall(login1, login1Path, login1Manager,
                                                        QStringLiteral("GetSessionByPID"));
    byPid << static_cast<uint>(::getpid());
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(byPid), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (!reply.isError()) {
            listenToSession(reply.value().path());
            return;
        }
        const QString id = qEnvironmentVariable("XDG_SESSION_ID");
        if (id.isEmpty()) {
            Q_EMIT sessionResolved();
            return;
        }
        QDBusMessage byId = QDBusMessage::createMethodCall(login1, login1Path, login1Manager,
                                                           QStringLiteral("GetSession"));
        byId << id;
        auto *second = new QDBusPendingCallWatcher(m_system.asyncCall(byId), this);
        connect(second, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *again) {
            again->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> found = *again;
            if (!found.isError())
                listenToSession(found.value().path());
            else
                Q_EMIT sessionResolved();
        });
    });
}

void DBusSessionEvents::listenToSession(const QString &path)
{
    m_sessionPath = path;
    m_system.connect(login1, path, login1Session, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    m_system.connect(login1, path, login1Session, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
    Q_EMIT sessionResolved();
}
