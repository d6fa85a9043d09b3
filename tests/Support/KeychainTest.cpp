// The saved GitHub token against a real Secret Service: a private D-Bus session
// bus with gnome-keyring on a fresh, unlocked keyring in a temporary home.

#include "Support/Keychain.h"
#include "Integrations/GitHub/GitHubAuth.h"
#include "Platform/Linux/LibsecretStore.h"
#include "Support/ProcessRunner.h"
#include "common/Files.h"
#include "common/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QtTest/QTest>

namespace {

const QString account = QStringLiteral("github-token");

// A bus that activates nothing, so that the Secret Service is there only once
// the test starts it.
const char *busConfig = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

} // namespace

class KeychainTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const QString config = m_env.root() + QStringLiteral("/bus.conf");
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString::fromLatin1(busConfig).arg(m_env.root()).toUtf8());
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(address.startsWith("unix:"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qunsetenv("DISPLAY");
    }

    // Runs first: the bus is up, but nothing provides the Secret Service yet.
    void withoutSecretService()
    {
        LibsecretStore store;
        QCOMPARE(Keychain::get(store, account), std::nullopt);
        const auto failure = Keychain::set(store, QStringLiteral("ghp_never_shown"), account);
        QVERIFY(failure);
        QVERIFY(failure->startsWith(QStringLiteral("Could not save the token: the Secret Service is not available")));
        QVERIFY(!failure->contains(QStringLiteral("ghp_never_shown")));
    }

    void startKeyring()
    {
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        QVERIFY(m_keyring.waitForStarted());
        // The password of the new login keyring, which it creates unlocked.
        m_keyring.write("tarnwick-test");
        m_keyring.closeWriteChannel();
        LibsecretStore store;
        QTRY_VERIFY_WITH_TIMEOUT(!Keychain::set(store, QStringLiteral("probe"), account), 15000);
        QCOMPARE(Keychain::get(store, account), QStringLiteral("probe"));
    }

    void saveReplaceAndRemove()
    {
        LibsecretStore store;
        QCOMPARE(Keychain::set(store, QStringLiteral("ghp_first"), account), std::nullopt);
        QCOMPARE(Keychain::set(store, QStringLiteral("ghp_second ünï"), account), std::nullopt);
        QCOMPARE(Keychain::get(store, account), QStringLiteral("ghp_second ünï"));
        QCOMPARE(Keychain::get(store, QStringLiteral("other-account")), std::nullopt);
        QCOMPARE(Keychain::set(store, QString(), account), std::nullopt);
        QCOMPARE(Keychain::get(store, account), std::nullopt);
        QCOMPARE(Keychain::set(store, QStringLiteral("ghp_third"), account), std::nullopt);
        QCOMPARE(Keychain::set(store, std::nullopt, account), std::nullopt);
        QCOMPARE(Keychain::get(store, account), std::nullopt);
        // Nothing of the token lands in a file of the home folder in the clear.
        QProcess grep;
        grep.start(QStringLiteral("grep"),
            { QStringLiteral("-rl"), QStringLiteral("ghp_"), m_env.root() + QStringLiteral("/home") });
        QVERIFY(grep.waitForFinished());
        QCOMPARE(grep.readAllStandardOutput(), QByteArray());
    }

    void tokenPrefersTheSavedOne()
    {
        LibsecretStore store;
        const QString gh = m_env.root() + QStringLiteral("/gh");
        writeScript(gh, "echo from-gh");
        SystemProcessRunner runner;

        // Used as stored, untrimmed, even though gh is logged in.
        QCOMPARE(Keychain::set(store, QStringLiteral("saved "), account), std::nullopt);
        QCOMPARE(GitHubAuth::token(&store, runner, { gh }), QStringLiteral("saved "));

        // Bytes that are not UTF-8 count as no saved token.
        QCOMPARE(store.store(account, QByteArray("\xff\xfe\x00", 3)), std::nullopt);
        QCOMPARE(Keychain::get(store, account), std::nullopt);
        QCOMPARE(GitHubAuth::token(&store, runner, { gh }), QStringLiteral("from-gh"));

        // Saving an empty field gives the gh login back.
        QCOMPARE(Keychain::set(store, QString(), account), std::nullopt);
        QCOMPARE(GitHubAuth::token(&store, runner, { gh }), QStringLiteral("from-gh"));
    }

    void cleanupTestCase()
    {
        for (QProcess *p : { &m_keyring, &m_bus }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }

private:
    TestEnv m_env;
    QProcess m_bus;
    QProcess m_keyring;
};

QTEST_GUILESS_MAIN(KeychainTest)
#include "KeychainTest.moc"
