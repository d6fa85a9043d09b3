#include "App/AppDelegate.h"

#include "Integrations/Ports/PortScanner.h"
#include "Support/Prefs.h"
#include "common/TestEnv.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest/QTest>

#include <unistd.h>

class AppDelegateWatchersTest : public QObject {
    Q_OBJECT
    TestEnv m_env;

private Q_SLOTS:
    // Launch starts the port scanner, headless and without any bus or display;
    // the store's refreshPorts action asks it for a scan.
    void launchStartsThePortScanner()
    {
        qunsetenv("DISPLAY");
        const QString web = m_env.home() + QStringLiteral("/web");
        QVERIFY(QDir().mkpath(web));
        QVERIFY(QDir::setCurrent(web));
        Prefs::setValue(Prefs::Keys::serverPort, TestEnv::freePort());
        AppDelegate delegate;
        delegate.launch();
        // The first scan only records what already listens.
        QTest::qWait(500);

        QTcpServer server;
        for (int attempt = 0; attempt < 100 && !server.isListening(); ++attempt)
            server.listen(QHostAddress::LocalHost,
                static_cast<quint16>(QRandomGenerator::global()->bounded(20000, int(PortScanner::dynamicPortStart()))));
        QVERIFY(server.isListening());
        delegate.state().actions.refreshPorts();
        const QString id = QStringLiteral("port-%1").arg(server.serverPort());
        const auto announced = [&] {
            const QList<BrellEvent> &events = delegate.state().events();
            return std::any_of(events.begin(), events.end(), [&](const BrellEvent &e) {
                return e.id == id && e.title == QStringLiteral(":%1 is live · web").arg(server.serverPort());
            });
        };
        // Sooner than the 5-second timer's next scan: the action asked for it.
        QTRY_VERIFY_WITH_TIMEOUT(announced(), 3000);
        const QList<DevPort> &ports = delegate.state().ports();
        QVERIFY(std::any_of(ports.begin(), ports.end(),
            [&](const DevPort &p) { return p.port == server.serverPort() && p.pid == ::getpid(); }));
        QDir::setCurrent(QDir::rootPath());
    }
};

QTEST_GUILESS_MAIN(AppDelegateWatchersTest)
#include "AppDelegateWatchersTest.moc"
