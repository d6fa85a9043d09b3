#pragma once
// DesktopSettings: the desktop's own settings the brell follows. Do Not
// Disturb: GNOME's notification banners off (org.gnome.desktop.notifications
// show-banners), or the notification server's Inhibited property, which
// Plasma sets. Reduced motion: GNOME's animations off
// (org.gnome.desktop.interface enable-animations), or Plasma's animation
// speed at its fastest (kdeglobals [KDE] AnimationDurationFactor=0). Read at
// start and followed as they change; a desktop without one of them counts as
// leaving it off. Main thread only.

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

struct _GSettings;

class DesktopSettings : public QObject {
    Q_OBJECT
public:
    // `kdeglobals` is the file Plasma keeps its animation speed in; empty for
    // the user's own ($XDG_CONFIG_HOME/kdeglobals).
    explicit DesktopSettings(const QDBusConnection &bus, const QString &kdeglobals = {}, QObject *parent = nullptr);
    ~DesktopSettings() override;

    bool doNotDisturb() const { return !m_banners || m_inhibited; }
    bool reducedMotion() const { return !m_animations || m_kdeStill; }

    // Whether a kdeglobals text sets the animation speed to its fastest (no animations).
    static bool kdeAnimationsOff(const QByteArray &kdeglobals);

Q_SIGNALS:
    // Either setting changed.
    void changed();

private Q_SLOTS:
    void notificationPropertiesChanged(
        const QString &interface, const QVariantMap &changed, const QStringList &invalid);

private:
    void readGnome();
    void readInhibited();
    void readKdeGlobals();
    void update(bool &field, bool value);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_notifications;
    QFileSystemWatcher m_files;
    QString m_kdeglobals;
    _GSettings *m_banner = nullptr;
    _GSettings *m_interface = nullptr;
    bool m_banners = true;
    bool m_animations = true;
    bool m_inhibited = false;
    bool m_kdeStill = false;
};
