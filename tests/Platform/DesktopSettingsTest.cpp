// The desktop's Do Not Disturb and reduced motion, from the real settings
// keys on a private session bus: GNOME's through dconf (written with
// gsettings, as GNOME Settings does), Plasma's from a stand-in notification
// server with an Inhibited property and from a kdeglobals file.

#include "Platform/Linux/DesktopSettings.h"
#include "common/TestEnv.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The notification server as Plasma's speaks of Do Not Disturb.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)
public:
    explicit FakeNotifications(const QDBusConnection &bus)
        : m_bus(bus)
    {
        m_bus.registerObject(u"/org/freedesktop/Notifications"_s, this, QDBusConnection::ExportAllProperties);
    }
    bool inhibited() const { return m_inhibited; }
    void setInhibited(bool inhibited)
    {
        m_inhibited = inhibited;
        QDBusMessage signal = QDBusMessage::createSignal(
            u"/org/freedesktop/Notifications"_s, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
        signal << u"org.freedesktop.Notifications"_s << QVariantMap { { u"Inhibited"_s, inhibited } } << QStringList();
        m_bus.send(signal);
    }
    bool claim() { return m_bus.registerService(u"org.freedesktop.Notifications"_s); }
    bool release() { return m_bus.unregisterService(u"org.freedesktop.Notifications"_s); }

private:
    QDBusConnection m_bus;
    bool m_inhibited = false;
};

} // namespace

class DesktopSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    QProcess m_bus;
    QByteArray m_address;

    static bool gsettings(const QStringList &arguments)
    {
        QProcess process;
        process.start(u"gsettings"_s, arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }
    QString kdeglobals() const { return m_env->configHome() + u"/kdeglobals"_s; }
    // Written as KConfig saves: a new file in the old one's place.
    void writeKdeGlobals(const QByteArray &text)
    {
        QSaveFile file(kdeglobals());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        QVERIFY(file.commit());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        // dconf-service is started by this bus with the test's XDG_CONFIG_HOME.
        m_bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address"_s });
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is needed (scripts/setup installs it)");
        QVERIFY(m_bus.waitForReadyRead(10000));
        m_address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        qputenv("GSETTINGS_BACKEND", "dconf");
        QVERIFY2(gsettings({ u"get"_s, u"org.gnome.desktop.notifications"_s, u"show-banners"_s }),
            "gsettings-desktop-schemas and dconf are needed (scripts/setup installs them)");
    }
    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    // GNOME: banners off is Do Not Disturb, animations off is reduced motion;
    // each is followed as GNOME Settings changes it.
    void gnomeKeys()
    {
        DesktopSettings settings(QDBusConnection::sessionBus(), kdeglobals());
        QSignalSpy changed(&settings, &DesktopSettings::changed);
        QVERIFY(!settings.doNotDisturb());
        QVERIFY(!settings.reducedMotion());

        QVERIFY(gsettings({ u"set"_s, u"org.gnome.desktop.notifications"_s, u"show-banners"_s, u"false"_s }));
        QTRY_VERIFY(settings.doNotDisturb());
        QVERIFY(!settings.reducedMotion());
        QVERIFY(gsettings({ u"set"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s, u"false"_s }));
        QTRY_VERIFY(settings.reducedMotion());
        QCOMPARE(changed.count(), 2);

        QVERIFY(gsettings({ u"reset"_s, u"org.gnome.desktop.notifications"_s, u"show-banners"_s }));
        QVERIFY(gsettings({ u"reset"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s }));
        QTRY_VERIFY(!settings.doNotDisturb() && !settings.reducedMotion());

        // Read at start too.
        QVERIFY(gsettings({ u"set"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s, u"false"_s }));
        QTRY_VERIFY(settings.reducedMotion());
        QVERIFY(DesktopSettings(QDBusConnection::sessionBus(), kdeglobals()).reducedMotion());
        QVERIFY(gsettings({ u"reset"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s }));
        QTRY_VERIFY(!settings.reducedMotion());
    }

    // Plasma: the notification server's Inhibited property, read when it
    // comes, followed through PropertiesChanged, and off once it is gone.
    void notificationServerInhibits()
    {
        QDBusConnection peer = QDBusConnection::connectToBus(QString::fromLatin1(m_address), u"notifications"_s);
        QVERIFY(peer.isConnected());
        FakeNotifications server(peer);
        server.setInhibited(true);
        DesktopSettings settings(QDBusConnection::sessionBus(), kdeglobals());
        QVERIFY(!settings.doNotDisturb());

        QVERIFY(server.claim());
        QTRY_VERIFY(settings.doNotDisturb());
        server.setInhibited(false);
        QTRY_VERIFY(!settings.doNotDisturb());
        server.setInhibited(true);
        QTRY_VERIFY(settings.doNotDisturb());
        QVERIFY(server.release());
        QTRY_VERIFY(!settings.doNotDisturb());
        // Gone, it is not started again to be asked, and says nothing.
        server.setInhibited(true);
        QTest::qWait(300);
        QVERIFY(!settings.doNotDisturb());
        QDBusConnection::disconnectFromBus(u"notifications"_s);
    }

    void kdeAnimationSpeed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("off");
        QTest::newRow("fastest: off") << QByteArray(
            "[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=0\n")
                                      << true;
        QTest::newRow("slower: on") << QByteArray("[KDE]\nAnimationDurationFactor=0.5\n") << false;
        QTest::newRow("the default, unwritten: on") << QByteArray("[KDE]\nSingleClick=false\n") << false;
        QTest::newRow("another group's key: on") << QByteArray("[General]\nAnimationDurationFactor=0\n") << false;
        QTest::newRow("immutable key: off") << QByteArray("[KDE]\nAnimationDurationFactor[$i]=0\n") << true;
        QTest::newRow("not a number: on") << QByteArray("[KDE]\nAnimationDurationFactor=fast\n") << false;
    }
    void kdeAnimationSpeed()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, off);
        QCOMPARE(DesktopSettings::kdeAnimationsOff(text), off);
    }

    // The file is followed through KConfig's replacing saves, and its removal.
    void kdeglobalsFollowed()
    {
        QFile::remove(kdeglobals());
        DesktopSettings settings(QDBusConnection::sessionBus(), kdeglobals());
        QVERIFY(!settings.reducedMotion());
        writeKdeGlobals("[KDE]\nAnimationDurationFactor=0\n");
        QTRY_VERIFY(settings.reducedMotion());
        writeKdeGlobals("[KDE]\nAnimationDurationFactor=1\n");
        QTRY_VERIFY(!settings.reducedMotion());
        writeKdeGlobals("[KDE]\nAnimationDurationFactor=0\n");
        QTRY_VERIFY(settings.reducedMotion());
        QFile::remove(kdeglobals());
        QTRY_VERIFY(!settings.reducedMotion());
    }
};

QTEST_GUILESS_MAIN(DesktopSettingsTest)
#include "DesktopSettingsTest.moc"
