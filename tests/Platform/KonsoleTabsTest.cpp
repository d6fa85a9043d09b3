// Two Konsole windows on a real KWin 5.27 (nested, private bus): "Go to
// terminal" reaches the sender's own window and tab, named by the
// KONSOLE_DBUS_* variables of its shell, not the Konsole used last. A bus
// name that is not a Konsole's is not called.
#include "Platform/Linux/KonsoleTabs.h"
#include "Platform/Linux/AppTerminalWindows.h"
#include "Platform/Wayland/KWinScriptWindows.h"
#include "common/Compositor.h"
#include "common/TestEnv.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace Qt::Literals::StringLiterals;

// One nested KWin and one bus connection, set up in initTestCase, serve both cases, and the
// Konsoles stay alive until cleanupTestCase. senderOf rebuilds a sender's location from the file
// its shell wrote, and konsoleCall then asks that Konsole about its window and tab, so the outcome
// of an activation is read from Konsole itself.
class KonsoleTabsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    QTemporaryDir m_files;
    std::unique_ptr<Compositor> m_kwin;
    QDBusConnection m_bus { QString() };
    std::vector<std::unique_ptr<QProcess>> m_konsoles;

    // A Konsole of its own process whose shell writes its KONSOLE_* variables to `name`.
    bool startKonsole(const QString &name)
    {
        auto konsole = std::make_unique<QProcess>();
        QProcessEnvironment env = m_kwin->environment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
        konsole->setProcessEnvironment(env);
        // The shell writes to a .tmp file and renames it, so that senderOf finds either no file or
        // a whole one; if grep matches nothing, the rename is skipped. The sleep keeps the shell,
        // and with it the tab, open.
        konsole->start(u"konsole"_s,
            { u"--separate"_s, u"-e"_s, u"sh"_s, u"-c"_s,
                u"env | grep ^KONSOLE_DBUS > %1.tmp && mv %1.tmp %1; exec sleep 600"_s.arg(m_files.filePath(name)) });
        m_konsoles.push_back(std::move(konsole));
        return m_konsoles.back()->waitForStarted(5000);
    }
    // Gives an empty location while the file is not there yet, so a caller can poll it with
    // QTRY_VERIFY.
    SenderWindow::Location senderOf(const QString &name)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QHash<QByteArray, QString> variables;
        // Split at the first '=': "KONSOLE_DBUS_SESSION=/Sessions/1" gives the value
        // "/Sessions/1". The empty piece after the last newline has no '=' and is passed over.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (const qsizetype eq = line.indexOf('='); eq > 0)
                variables.insert(line.left(eq), QString::fromUtf8(line.mid(eq + 1)));
        return SenderWindow::fromEnvironment([&](const char *variable) { return variables.value(variable); });
    }
    // `where` must have a konsoleService, the bus name that is called. The reply is trimmed
    // because dbus-send indents it, and a caller compares from the first character, as in "int32
    // 2".
    QByteArray konsoleCall(const SenderWindow::Location &where, const QString &path, const QString &method,
        const QStringList &arguments = {})
    {
        return m_kwin
            ->run(u"dbus-send"_s,
                QStringList {
                    u"--session"_s, u"--print-reply=literal"_s, u"--dest="_s + *where.konsoleService, path, method }
                    + arguments)
            .trimmed();
    }
    // Each Konsole is a process of its own, so the same object path names the first window of
    // either, and the bus name tells them apart.
    bool isActive(const SenderWindow::Location &where)
    {
        return konsoleCall(where, u"/konsole/MainWindow_1"_s, u"org.freedesktop.DBus.Properties.Get"_s,
            { u"string:org.qtproject.Qt.QWidget"_s, u"string:isActiveWindow"_s })
            .endsWith("true");
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = Compositor::missing(Compositor::Kind::KWin); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (QStandardPaths::findExecutable(u"konsole"_s).isEmpty())
            QSKIP("konsole is not installed");
        m_kwin = std::make_unique<Compositor>(Compositor::Kind::KWin);
        QVERIFY2(m_kwin->ready(), qPrintable(m_kwin->error()));
        m_bus = QDBusConnection::connectToBus(m_kwin->sessionBus(), u"konsole-test"_s);
        QVERIFY(m_bus.isConnected());
    }
    void cleanupTestCase()
    {
        // The Konsoles go before the KWin and the bus they are connected to; one still running 3
        // seconds after terminate is killed.
        for (auto &konsole : m_konsoles) {
            konsole->terminate();
            if (!konsole->waitForFinished(3000)) {
                konsole->kill();
                konsole->waitForFinished(3000);
            }
        }
        // Our own handle is dropped first: the connection stays open as long as a QDBusConnection
        // refers to it.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(u"konsole-test"_s);
        m_kwin.reset();
    }

    void aBusNameThatIsNoKonsolesIsNotCalled()
    {
        SenderWindow::Location other;
        // The test's own connection: a live name on the bus, with window and session paths shaped
        // like a Konsole's, so that nothing but the owner of the name can give it away.
        other.konsoleService = m_bus.baseService();
        other.konsoleWindow = u"/Windows/1"_s;
        other.konsoleSession = u"/Sessions/1"_s;
        QVERIFY(!KonsoleTabs::owner(m_bus, other));
        QVERIFY(!KonsoleTabs::selectTab(m_bus, other));
        other.konsoleService = u":1.99999"_s;
        QVERIFY(!KonsoleTabs::owner(m_bus, other));
    }

    void goesToTheSendersWindowAndTab()
    {
        // KWin's scripting answers a moment after its clients may start.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_kwin
                ->run(u"dbus-send"_s,
                    { u"--session"_s, u"--print-reply=literal"_s, u"--dest=org.kde.KWin"_s, u"/Scripting"_s,
                        u"org.kde.kwin.Scripting.isScriptLoaded"_s, u"string:none"_s })
                .trimmed()
                .endsWith("false"),
            15000);
        const auto windows = KWinScriptWindows::create(m_bus);
        QVERIFY(windows);
        AppTerminalWindows terminals(*windows, {}, m_bus);

        QVERIFY(startKonsole(u"first"_s));
        QTRY_VERIFY_WITH_TIMEOUT(senderOf(u"first"_s).konsoleSession.has_value(), 20000);
        const SenderWindow::Location first = senderOf(u"first"_s);
        QVERIFY2(first.konsoleService && first.konsoleWindow, qPrintable(SenderWindow::encode(first)));
        // A second tab in the first window takes over; the sender is in the first tab.
        QVERIFY(konsoleCall(first, *first.konsoleWindow, u"org.kde.konsole.Window.newSession"_s).startsWith("int32"));
        QTRY_VERIFY(!konsoleCall(first, *first.konsoleWindow, u"org.kde.konsole.Window.currentSession"_s)
                         .endsWith(first.konsoleSession->section(u'/', -1).toUtf8()));

        QVERIFY(startKonsole(u"second"_s));
        QTRY_VERIFY_WITH_TIMEOUT(senderOf(u"second"_s).konsoleService.has_value(), 20000);
        const SenderWindow::Location second = senderOf(u"second"_s);
        QVERIFY(*second.konsoleService != *first.konsoleService);
        // The second window has to be in front before the jump, or finding the first one active
        // afterwards would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(isActive(second), 10000);
        // Both windows have this application id, so this check cannot say which of them is in
        // front; isActive can.
        QTRY_VERIFY(windows->isFrontmost(u"org.kde.konsole"_s));

        QVERIFY(terminals.activate({ u"org.kde.konsole"_s, first }));
        QTRY_VERIFY_WITH_TIMEOUT(isActive(first), 5000);
        QVERIFY(!isActive(second));
        // The space makes the whole number match: for session 1, "int32 1" passes and "int32 11"
        // does not.
        QTRY_VERIFY(konsoleCall(first, *first.konsoleWindow, u"org.kde.konsole.Window.currentSession"_s)
                        .endsWith(" " + first.konsoleSession->section(u'/', -1).toUtf8()));

        // And back to the other one, the one used before.
        QVERIFY(terminals.activate({ u"org.kde.konsole"_s, second }));
        QTRY_VERIFY_WITH_TIMEOUT(isActive(second), 5000);
    }
};

QTEST_GUILESS_MAIN(KonsoleTabsTest)
#include "KonsoleTabsTest.moc"
