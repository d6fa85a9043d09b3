#pragma once
// PortalShortcuts: our shortcuts through the desktop portal's GlobalShortcuts
// interface (xdg-desktop-portal 1.16; KDE Plasma implements it): one session
// per run, the four shortcuts bound with their preferred triggers, and the
// portal's Activated signal calling the action in this process. The portal
// keeps the triggers the user chose in the desktop's own settings.
//
// Plasma 5.27 registers a session's shortcuts from CreateSession's
// `shortcuts` option and answers BindShortcuts by opening System Settings'
// Shortcuts page; Plasma 6 registers them in BindShortcuts. So the shortcuts
// go with both calls, and BindShortcuts (the desktop's dialog) is called when
// the user binds, or at start only when the reopened session lacks some of
// them (ListShortcuts tells).

#include "Platform/DesktopShortcuts.h"

#include <QDBusConnection>
#include <QHash>

#include <functional>

class QDBusMessage;

class PortalShortcuts : public DesktopShortcuts {
    Q_OBJECT
public:
    static constexpr QLatin1StringView service { "org.freedesktop.portal.Desktop" };
    static constexpr QLatin1StringView path { "/org/freedesktop/portal/desktop" };
    static constexpr QLatin1StringView interface {
        "org.freedesktop.portal.GlobalShortcuts"
    };
    // The session's token, the same in every run. The portal names the
    // shortcuts' owner after the caller's application id, which it reads from
    // the caller's systemd unit; started from a terminal there is none, and
    // the portal falls back to the session's token: a fresh token each run
    // would file the shortcuts anew and lose the user's triggers.
    static constexpr QLatin1StringView sessionToken { "tarnwick" };

    explicit PortalShortcuts(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~PortalShortcuts() override;

    // Asks whether the portal offers GlobalShortcuts; the answer comes later.
    // With autoStart the bus starts the portal when none runs yet.
    void probe(bool autoStart, std::function<void(bool available)> done);

    // Reopens the session when the user bound the shortcuts in an earlier
    // run, without the desktop's dialog where the desktop still holds them.
    void start();

    QString place() const override;
    bool isBound() const override;
    QMap<Action, QString> triggers() const override { return m_triggers; }
    void bind() override;
    // The portal has no call to unbind: this stops listening, and the user
    // removes the keys in the desktop's settings.
    bool canUnbind() const override { return false; }
    void unbind() override;
    QString afterUnbind() const override;
    QString problem() const override { return m_problem; }

    // The session while one is open.
    QString session() const { return m_session; }

    // The trigger in the portal's format ("CTRL+ALT+space"), from "Ctrl+Alt+Space".
    static QString portalTrigger(const QString &trigger);

private Q_SLOTS:
    void onResponse(const QDBusMessage &message);
    void onActivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);

private:
    enum class Step { createSession, listShortcuts, bindShortcuts };
    // Calls a portal method whose answer comes as the Response signal of a
    // Request object; subscribes to that object before calling, since the
    // portal may send the Response before its method reply.
    void request(Step step, const QString &method, QList<QVariant> arguments, QVariantMap options);
    void createSession();
    void listShortcuts();
    void bindShortcuts();
    static QVariant shortcutList();
    void closeSession();
    // Takes the triggers from a portal's shortcut list; how many of ours it lists.
    int readShortcuts(const QVariant &list);
    QString requestPath(const QString &token) const;

    QDBusConnection m_bus;
    QHash<QString, Step> m_requests; // Request object path -> what it answers
    QString m_session;
    bool m_binding = false;
    // The user asked for the binding now (Bind), not a start reopening it:
    // only then may the desktop's dialog open.
    bool m_userBinding = false;
    QMap<Action, QString> m_triggers;
    QString m_problem;
    quint32 m_nextToken = 0;
};
