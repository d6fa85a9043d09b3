// A KWin that restarts: its bus name comes back before its scripting object
// does ("No such object path '/Scripting'"), and the window script is loaded
// into it once the object is there. A stand-in KWin on a private bus plays
// the restart, since a nested KWin cannot be restarted under its clients.
#include "Platform/Wayland/KWinScriptWindows.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QtTest/QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// KWin's org.kde.kwin.Scripting, as much of it as the windows use. It
// answers on a thread of its own: the windows call KWin blocking.
class StandInScripting : public QDBusVirtualObject {
public:
    StandInScripting()
    {
        m_thread.start();
        moveToThread(&m_thread);
    }
    ~StandInScripting() override
    {
        m_thread.quit();
        m_thread.wait();
    }
    QStringList loadedScripts() const
    {
        QMutexLocker lock(&m_mutex);
        return loaded;
    }
    int startCount() const
    {
        QMutexLocker lock(&m_mutex);
        return started;
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QMutexLocker lock(&m_mutex);
        const QString member = message.member();
        QDBusMessage reply;
        if (member == u"loadScript") {
            loaded.append(message.arguments().value(1).toString());
            reply = message.createReply(QVariant(int(loaded.size() - 1)));
        } else if (member == u"unloadScript" || member == u"isScriptLoaded") {
            reply = message.createReply(QVariant(false));
        } else if (member == u"start") {
            ++started;
            reply = message.createReply();
        } else {
            return false;
        }
        return connection.send(reply);
    }

private:
    QThread m_thread;
    mutable QMutex m_mutex;
    QStringList loaded;
    int started = 0;
};

} // namespace

class KWinRestartTest : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;

    // A KWin on its own connection: the name first, its scripting object only with `scripting`.
    static QDBusConnection kwin(const QString &address, const QString &name, StandInScripting *scripting)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (scripting)
            bus.registerVirtualObject(u"/Scripting"_s, scripting);
        bus.registerService(u"org.kde.KWin"_s);
        return bus;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_daemon.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address"_s });
        QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon is needed (scripts/setup installs it)");
        QVERIFY(m_daemon.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    void cleanupTestCase()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void theScriptFollowsARestartedKWin()
    {
        StandInScripting before;
        kwin(m_address, u"kwin1"_s, &before);
        const QDBusConnection ours = QDBusConnection::connectToBus(m_address, u"tarnwick"_s);
        const auto windows = KWinScriptWindows::create(ours);
        QVERIFY(windows);
        QCOMPARE(before.loadedScripts(), QStringList { QString(KWinScriptWindows::trackerName) });

        // KWin goes; the new one takes the name a second before its scripting object.
        QDBusConnection::disconnectFromBus(u"kwin1"_s);
        StandInScripting after;
        QDBusConnection again = kwin(m_address, u"kwin2"_s, nullptr);
        QTest::qWait(1000);
        QVERIFY(after.loadedScripts().isEmpty());
        QVERIFY(again.registerVirtualObject(u"/Scripting"_s, &after));
        // Retried every 250 ms; a loaded machine may take its time over each try.
        QTRY_COMPARE_WITH_TIMEOUT(
            after.loadedScripts(), QStringList { QString(KWinScriptWindows::trackerName) }, 20000);
        QCOMPARE(after.startCount(), 1);
        // Loaded once, it is not loaded again.
        QTest::qWait(600);
        QCOMPARE(after.loadedScripts().size(), 1);
        QDBusConnection::disconnectFromBus(u"kwin2"_s);
    }
};

QTEST_GUILESS_MAIN(KWinRestartTest)
#include "KWinRestartTest.moc"
