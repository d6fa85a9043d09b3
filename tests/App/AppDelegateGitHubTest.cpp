#include "App/AppDelegate.h"
#include "Integrations/GitHubAuth.h"
#include "Support/Prefs.h"
#include "common/TestEnv.h"

#include <QFileInfo>
#include <QtTest/QTest>

// The application starts GitHub polling at launch and again on every restart
// of services and refresh. Without a saved token or gh, each cycle ends in the
// no-token message, which shows that it ran.
class AppDelegateGitHubTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pollsAtLaunchRestartAndRefresh()
    {
        for (const QString &path : GitHubAuth::ghPaths()) {
            if (QFileInfo(path).isExecutable())
                QSKIP("gh is installed here: the token would not be missing");
        }
        TestEnv env;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no Secret Service: no saved token
        qunsetenv("DISPLAY");
        Prefs::setValue(Prefs::Keys::serverPort, TestEnv::freePort());
        Prefs::setValue(Prefs::Keys::githubApiBase, QStringLiteral("http://127.0.0.1:%1").arg(TestEnv::freePort()));
        Prefs::setValue(Prefs::Keys::githubRepos, QStringLiteral("team/web"));
        const QString noToken = QStringLiteral("Add a token in Settings or run: gh auth login");

        AppDelegate app;
        app.launch();
        QTRY_COMPARE(app.state().ciError(), noToken);

        app.state().setCiError(std::nullopt);
        app.restartServices();
        QTRY_COMPARE(app.state().ciError(), noToken);

        app.state().setCiError(std::nullopt);
        app.state().actions.refreshCI();
        QTRY_COMPARE(app.state().ciError(), noToken);
    }
};

QTEST_GUILESS_MAIN(AppDelegateGitHubTest)
#include "AppDelegateGitHubTest.moc"
