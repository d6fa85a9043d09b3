#pragma once
// Screen lock and sleep from D-Bus: the screen saver's ActiveChanged on the
// session bus (freedesktop and GNOME names), and on the system bus logind's
// Lock and Unlock of the user's session and PrepareForSleep. Signals count
// only from the owner of the service's name. A bus or service that is missing
// is simply not heard from.

#include "Platform/SessionEvents.h"

#include <QDBusConnection>

class DBusSessionEvents final : public SessionEvents {
    Q_OBJECT
public:
    DBusSessionEvents(const QDBusConnection &session, const QDBusConnection &system, QObject *parent = nullptr);

    // The path of the logind session that is listened to, once it is known.
    QString sessionPath() const { return m_sessionPath; }

Q_SIGNALS:
    // The logind session has been looked up (found or not).
    void sessionResolved();

private Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool start);
    void sessionLocked();
    void sessionUnlocked();

private:
    void findSession();
    void listenToSession(const QString &path);

    QDBusConnection m_session;
    QDBusConnection m_system;
    QString m_sessionPath;
};
