/*
 * Runs AppDelegate with its GitHub API address set to a local port and checks the outcome in the
 * state and the monitor. One test provokes polling cycles in three ways and waits for the error
 * each leaves; the other posts an agent's hook over HTTP and expects one watched push. In both,
 * environment and preferences are set before the delegate is created and launched.
 */
#include "App/AppDelegate.h"
#include "Integrations/GitHub/GitHubAuth.h"
#include "Support/Prefs.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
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
        // A local address keeps the test's requests away from the real GitHub service.
        Prefs::setValue(Prefs::Keys::githubApiBase, QStringLiteral("http://127.0.0.1:%1").arg(TestEnv::freePort()));
        Prefs::setValue(Prefs::Keys::githubRepos, QStringLiteral("team/web"));
        const QString noToken = QStringLiteral("Add a token in Settings or run: gh auth login");

        AppDelegate app;
        app.launch();
        QTRY_COMPARE(app.state().ciError(), noToken);

        // The message must be cleared before each new trigger: the old text would satisfy
        // QTRY_COMPARE at once, whether or not a cycle ran.
        app.state().setCiError(std::nullopt);
        app.restartServices();
        QTRY_COMPARE(app.state().ciError(), noToken);

        app.state().setCiError(std::nullopt);
        app.state().actions.refreshCI();
        QTRY_COMPARE(app.state().ciError(), noToken);
    }

    // An agent's announced git push reaches the monitor through the hook route.
    void agentPushIsWatched()
    {
        TestEnv env;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const quint16 port = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, port);
        Prefs::setValue(Prefs::Keys::githubApiBase, QStringLiteral("http://127.0.0.1:%1").arg(TestEnv::freePort()));
        const QString repo = env.root() + QStringLiteral("/web");
        QDir().mkpath(repo);
        // Three git runs build the repository: a branch named main, an empty commit so that the
        // branch exists, and an origin. The origin's address is the only place in this test that
        // names team/web, which the push is expected to report.
        for (const QStringList &args : { QStringList { QStringLiteral("init"), QStringLiteral("-q"),
                                             QStringLiteral("-b"), QStringLiteral("main") },
                 QStringList { QStringLiteral("-c"), QStringLiteral("user.name=T"), QStringLiteral("-c"),
                     QStringLiteral("user.email=t@example.com"), QStringLiteral("commit"), QStringLiteral("-q"),
                     QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("first") },
                 QStringList { QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                     QStringLiteral("git@github.com:team/web.git") } }) {
            QProcess git;
            // The -C option and the -c settings in args are global to git, so they have to come
            // before the subcommand. The identity given there lets the commit work on a machine
            // without a git configuration.
            git.start(QStringLiteral("/usr/bin/git"), QStringList { QStringLiteral("-C"), repo } + args);
            QVERIFY(git.waitForFinished());
        }

        AppDelegate app;
        app.launch();
        // The checks at the end dereference this pointer, so a missing monitor has to stop the
        // test here.
        QVERIFY(app.github());
        // This only announces the command; no push is run. The command supplies the branch, and
        // cwd leads to the repository whose origin is looked up.
        const QJsonObject hook { { QStringLiteral("hook_event_name"), QStringLiteral("PreToolUse") },
            { QStringLiteral("session_id"), QStringLiteral("s1") },
            { QStringLiteral("tool_name"), QStringLiteral("Bash") },
            { QStringLiteral("tool_input"),
                QJsonObject { { QStringLiteral("command"), QStringLiteral("git push origin main") } } },
            { QStringLiteral("cwd"), repo } };
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/hooks/claude").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // The listener comes up on the server's own thread: ask until it answers.
        int status = 0;
        // At most 50 attempts with 100 ms between them. A refused connection has no HTTP status,
        // so toInt gives 0 and the loop goes on; the first 200 ends it.
        for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
            QNetworkReply *reply = network.post(request, QJsonDocument(hook).toJson());
            // QTRY_VERIFY runs the event loop while it waits, which the network reply needs in
            // order to finish.
            QTRY_VERIFY(reply->isFinished());
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            if (status != 200)
                QTest::qWait(100);
        }
        QCOMPARE(status, 200);
        // Posting stopped at the first 200, so exactly one push is expected. It may be recorded
        // after the HTTP answer, hence the wait.
        QTRY_COMPARE(app.github()->pushes().size(), 1);
        QCOMPARE(app.github()->pushes().first().repo, QStringLiteral("team/web"));
        QCOMPARE(app.github()->pushes().first().branch, QStringLiteral("main"));
    }
};

QTEST_GUILESS_MAIN(AppDelegateGitHubTest)
#include "AppDelegateGitHubTest.moc"
