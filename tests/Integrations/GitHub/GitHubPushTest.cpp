/*
 * Checks how a push made by an agent is followed on GitHub, from the local checkout to its
 * workflow runs and deployments. The first tests take the steps one at a time: reading repository
 * and branch from git, matching runs to a push, and wording the summaries. The later ones run
 * whole polling cycles against a fake GitHub server, with real git repositories in a temporary
 * folder and a clock moved by hand. In those, watch must come before cycle, since a push is
 * followed only after its checkout has been looked at.
 */
#include "Integrations/GitHub/GitHubMonitor.h"
#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "Support/ProcessRunner.h"
#include "common/GitHubRig.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest/QTest>

using namespace std::chrono_literals;

// Needed so that QtTest can carry these types in data columns, which go through QVariant.
Q_DECLARE_METATYPE(GitHubMonitor::Deploy)
Q_DECLARE_METATYPE(QList<GitHubMonitor::Deploy>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The two run lists differ in purpose: branchRoute is asked for a watched push whose commit is not
// yet known, webRuns for a repository named in the settings.
const QString branchRoute = QStringLiteral("/repos/team/web/actions/runs?per_page=20&branch=main");
const QString webRuns = QStringLiteral("/repos/team/web/actions/runs?per_page=8");

// Runs the real git and returns its trimmed output. The exit code is not looked at, so a failed
// command shows only as an empty or unexpected result. The identity is given on the command line
// because commit fails where no user is configured.
QString git(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/git"),
        QStringList { QStringLiteral("-C"), dir, QStringLiteral("-c"), QStringLiteral("user.name=Test"),
            QStringLiteral("-c"), QStringLiteral("user.email=test@example.com") }
            + args);
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A fresh repository with one commit on branch, and origin at remote unless empty.
QString makeRepo(const QString &parent, const QString &name, const QString &remote,
    const QString &branch = QStringLiteral("main"), bool detached = false)
{
    const QString dir = parent + u'/' + name;
    QDir().mkpath(dir);
    // The branch is named explicitly so that the result does not depend on the machine's
    // init.defaultBranch setting.
    git(dir, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), branch });
    // An empty commit is enough to give HEAD a hash to resolve, and without a commit the detaching
    // below would fail.
    git(dir,
        { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
            QStringLiteral("first") });
    if (!remote.isEmpty())
        git(dir, { QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote });
    if (detached)
        git(dir, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach") });
    return dir;
}

CIRun ciRun(qint64 id, const char *status, const char *conclusion = nullptr, const char *name = "Build")
{
    CIRun r;
    r.id = id;
    r.repo = QStringLiteral("team/web");
    r.workflow = QString::fromUtf8(name);
    r.branch = QStringLiteral("main");
    r.status = QString::fromUtf8(status);
    if (conclusion)
        r.conclusion = QString::fromUtf8(conclusion);
    r.url = QUrl(QStringLiteral("https://github.com/run/%1").arg(id));
    return r;
}

// A null url leaves the address unset, which is not the same as an empty address.
GitHubMonitor::Deploy deploy(const char *env, const char *state, const char *url = nullptr)
{
    GitHubMonitor::Deploy d { QString::fromUtf8(env), QString::fromUtf8(state), std::nullopt };
    if (url)
        d.url = QUrl(QString::fromUtf8(url));
    return d;
}

// A value that is neither an array nor an object becomes an empty object, because toObject returns
// one for other types.
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
}

struct Rig : GitHubRig {
    // Whether the monitor finished looking at the checkout.
    bool watch(const QString &dir)
    {
        // wait counts only signals that arrive after it has started, so pushChecked has to come
        // from the event loop and not from inside watchPush. A false result means that nothing
        // came within 10 s.
        QSignalSpy checked(monitor.get(), &GitHubMonitor::pushChecked);
        monitor->watchPush(dir);
        return checked.wait(10000);
    }
};

} // namespace

class GitHubPushTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repoSlug_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<std::optional<QString>>("slug");
        // The slug is owner/name, and nullopt stands for an address that is not a repository on
        // the given host.
        const QString gh = QStringLiteral("github.com");
        const std::optional<QString> web = QStringLiteral("team/web");
        QTest::newRow("https with .git") << QStringLiteral("https://github.com/team/web.git") << gh << web;
        QTest::newRow("https with trailing slash") << QStringLiteral("https://github.com/team/web/") << gh << web;
        QTest::newRow("ssh url") << QStringLiteral("ssh://git@github.com/team/web.git") << gh << web;
        QTest::newRow("scp-like") << QStringLiteral("git@github.com:team/web.git") << gh << web;
        QTest::newRow("with credentials in the url") << QStringLiteral("https://me@github.com/team/web") << gh << web;
        QTest::newRow("other host") << QStringLiteral("https://gitlab.com/team/web.git") << gh
                                    << std::optional<QString>();
        QTest::newRow("host is case-sensitive")
            << QStringLiteral("https://GitHub.com/team/web") << gh << std::optional<QString>();
        // Exactly two path parts are required: team alone has too few and team/web/tree too many.
        QTest::newRow("owner only") << QStringLiteral("https://github.com/team") << gh << std::optional<QString>();
        QTest::newRow("deeper path") << QStringLiteral("https://github.com/team/web/tree") << gh
                                     << std::optional<QString>();
        QTest::newRow("host from the setting")
            << QStringLiteral("git@ghe.example:team/web.git") << QStringLiteral("ghe.example") << web;
    }
    void repoSlug()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(std::optional<QString>, slug);
        QCOMPARE(GitHubMonitor::repoSlug(url, host), slug);
    }

    void gitTarget_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("detached");
        QTest::addColumn<QString>("repo"); // empty: no target
        QTest::newRow("https origin") << QStringLiteral("https://github.com/team/web.git") << QStringLiteral("main")
                                      << false << QStringLiteral("team/web");
        // The slash belongs to the branch name, so feature/x must come back whole and not as x.
        QTest::newRow("ssh origin, branch with a slash")
            << QStringLiteral("ssh://git@github.com/team/web") << QStringLiteral("feature/x") << false
            << QStringLiteral("team/web");
        QTest::newRow("scp-like origin") << QStringLiteral("git@github.com:team/web.git") << QStringLiteral("dev")
                                         << false << QStringLiteral("team/web");
        // Without a current branch there is nothing to follow, even though origin is fine.
        QTest::newRow("detached head") << QStringLiteral("git@github.com:team/web.git") << QStringLiteral("main")
                                       << true << QString();
        QTest::newRow("no origin") << QString() << QStringLiteral("main") << false << QString();
        QTest::newRow("origin elsewhere")
            << QStringLiteral("https://gitlab.com/team/web.git") << QStringLiteral("main") << false << QString();
    }
    void gitTarget()
    {
        QFETCH(QString, remote);
        QFETCH(QString, branch);
        QFETCH(bool, detached);
        QFETCH(QString, repo);
        TestEnv env;
        const QString dir = makeRepo(env.root(), QStringLiteral("r"), remote, branch, detached);
        SystemProcessRunner runner;
        const auto target = GitHubMonitor::gitTarget(runner, dir, QStringLiteral("github.com"));
        if (repo.isEmpty()) {
            QCOMPARE(target, std::nullopt);
        } else {
            // Stops the test before the dereferences below if there is no target.
            QVERIFY(target);
            QCOMPARE(target->first, repo);
            QCOMPARE(target->second, branch);
        }
    }

    void gitOutput()
    {
        TestEnv env;
        SystemProcessRunner runner;
        const QString dir = makeRepo(env.root(), QStringLiteral("r"), QString());
        const auto head = GitHubMonitor::git(runner, dir, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
        QVERIFY(head);
        QCOMPARE(head->size(), 40); // trimmed: no newline
        // The environment's root holds the repository r but is not one itself, so git exits with
        // an error there.
        QCOMPARE(GitHubMonitor::git(runner, env.root(), { QStringLiteral("rev-parse"), QStringLiteral("HEAD") }),
            std::nullopt);
        // This command succeeds but prints nothing, as the repository has no tags. Empty output
        // gives nullopt just like a failure, so a caller can't tell the two apart.
        QCOMPARE(GitHubMonitor::git(runner, dir, { QStringLiteral("tag"), QStringLiteral("--list") }), std::nullopt);
    }

    // A push matches in one of two ways. Until its commit is known, repository, branch, event and
    // start time decide; once sha is set, repository and commit decide. The rows with an empty
    // first column test the first way, the c0ffee rows the second.
    void matches_data()
    {
        QTest::addColumn<QString>("sha"); // the push's locked commit, or empty
        QTest::addColumn<QString>("repo");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("startedBefore"); // seconds before the watch began; -1: no start time
        QTest::addColumn<QString>("runSha");
        QTest::addColumn<bool>("matches");
        const QString web = QStringLiteral("team/web");
        const QString main = QStringLiteral("main");
        const QString push = QStringLiteral("push");
        // A run may start somewhat before the watch, because the push comes first and is noticed
        // later. Here 30 s early is accepted and 90 s early refused, so the limit lies between
        // them.
        QTest::newRow("branch window: 30 s before") << QString() << web << main << push << 30 << QString() << true;
        QTest::newRow("branch window: 90 s before") << QString() << web << main << push << 90 << QString() << false;
        QTest::newRow("branch window: started after") << QString() << web << main << push << -20 << QString() << true;
        // Without a start time a run can't be placed in the window, so it is treated as too old
        // rather than as new.
        QTest::newRow("no start time is the distant past")
            << QString() << web << main << push << -1 << QString() << false;
        QTest::newRow("pull request counts")
            << QString() << web << main << QStringLiteral("pull_request") << 0 << QString() << true;
        // A manual run on the same branch need not come from this push, so branch and time are not
        // enough for it; only the commit can tie it to the push.
        QTest::newRow("manual dispatch by branch")
            << QString() << web << main << QStringLiteral("workflow_dispatch") << 0 << QString() << false;
        QTest::newRow("other branch") << QString() << web << QStringLiteral("dev") << push << 0 << QString() << false;
        QTest::newRow("other repository")
            << QString() << QStringLiteral("team/api") << main << push << 0 << QString() << false;
        // With the commit known, the other criteria no longer count: this run is on dev, was
        // started by hand and began 900 s before the watch, yet it matches.
        QTest::newRow("manual dispatch of the locked commit")
            << QStringLiteral("c0ffee") << web << QStringLiteral("dev") << QStringLiteral("workflow_dispatch") << 900
            << QStringLiteral("c0ffee") << true;
        // Branch, event and time would all fit here. The differing commit alone rules the run out,
        // so a later push to the same branch doesn't mix in.
        QTest::newRow("locked: other commit on the branch")
            << QStringLiteral("c0ffee") << web << main << push << 0 << QStringLiteral("beef") << false;
        QTest::newRow("locked: run without commit")
            << QStringLiteral("c0ffee") << web << main << push << 0 << QString() << false;
        // A commit can exist in several repositories, forks for instance, so the repository is
        // still compared.
        QTest::newRow("locked: same commit, other repository")
            << QStringLiteral("c0ffee") << QStringLiteral("team/api") << main << push << 0 << QStringLiteral("c0ffee")
            << false;
    }
    void matches()
    {
        QFETCH(QString, sha);
        QFETCH(QString, repo);
        QFETCH(QString, branch);
        QFETCH(QString, event);
        QFETCH(int, startedBefore);
        QFETCH(QString, runSha);
        QFETCH(bool, matches);
        GitHubMonitor::Push push;
        push.repo = QStringLiteral("team/web");
        push.branch = QStringLiteral("main");
        push.since = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        if (!sha.isEmpty())
            push.sha = sha;
        CIRun run = ciRun(1, "in_progress");
        run.repo = repo;
        run.branch = branch;
        run.event = event;
        // Only -1 leaves the start time unset. Other negative values mean a start after the watch
        // began: -20 becomes addSecs(20), 20 s later.
        if (startedBefore >= 0 || startedBefore < -1)
            run.startedAt = push.since.addSecs(-startedBefore);
        if (!runSha.isEmpty())
            run.sha = runSha;
        QCOMPARE(push.matches(run), matches);
    }

    void pushSummary_data()
    {
        QTest::addColumn<QList<CIRun>>("runs");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<double>("progress"); // -1: none
        QTest::addColumn<QString>("url");
        QTest::newRow("one workflow passed")
            << QList<CIRun> { ciRun(1, "completed", "success") } << QStringLiteral("success")
            << QStringLiteral("Claude's push passed · 1 workflow") << -1.0
            << QStringLiteral("https://github.com/run/1");
        // One of two runs is completed, so progress is 1 / 2 = 0.5. With no failure to point at,
        // the address is that of the first run.
        QTest::newRow("two workflows, one running")
            << QList<CIRun> { ciRun(1, "completed", "success"), ciRun(2, "in_progress", nullptr, "Test") }
            << QStringLiteral("running") << QStringLiteral("Claude's push · 1 of 2 done") << 0.5
            << QStringLiteral("https://github.com/run/1");
        // A skipped workflow counts as passed and is included in the number of workflows.
        QTest::newRow("two workflows passed")
            << QList<CIRun> { ciRun(1, "completed", "success"), ciRun(2, "completed", "skipped", "Test") }
            << QStringLiteral("success") << QStringLiteral("Claude's push passed · 2 workflows") << -1.0
            << QStringLiteral("https://github.com/run/1");
        // One failure decides the result while the other two runs are still open, and progress is
        // dropped. The address is that of the failed run 2, not of the first in the list.
        QTest::newRow("one failure among three fails at once")
            << QList<CIRun> { ciRun(1, "in_progress"), ciRun(2, "completed", "failure", "Lint"),
                   ciRun(3, "queued", nullptr, "Deploy") }
            << QStringLiteral("failure") << QStringLiteral("Claude's push failed: Lint") << -1.0
            << QStringLiteral("https://github.com/run/2");
        // timed_out is a failure like failure itself. Names keep the order of the runs, and the
        // address is that of the first one that failed.
        QTest::newRow("failures named in order")
            << QList<CIRun> { ciRun(1, "completed", "timed_out", "Lint"), ciRun(2, "completed", "failure", "Test") }
            << QStringLiteral("failure") << QStringLiteral("Claude's push failed: Lint, Test") << -1.0
            << QStringLiteral("https://github.com/run/1");
    }
    void pushSummary()
    {
        QFETCH(QList<CIRun>, runs);
        QFETCH(QString, status);
        QFETCH(QString, subtitle);
        QFETCH(double, progress);
        QFETCH(QString, url);
        Rig rig;
        GitHubMonitor::Push push;
        push.repo = QStringLiteral("team/web");
        push.branch = QStringLiteral("main");
        // The folder's last part, web-app, differs from the repository name web on purpose: it
        // shows that project is taken from the folder.
        push.dir = QStringLiteral("/home/me/src/web-app");
        rig.monitor->report(push, runs);
        // The id is made of repository and branch, so a later report for the same push updates
        // this event instead of adding another.
        const auto e = rig.event(QStringLiteral("push-team/web-main"));
        QVERIFY(e);
        QCOMPARE(rawValue(e->status), status);
        QCOMPARE(e->subtitle, subtitle);
        QCOMPARE(e->title, QStringLiteral("CI · main"));
        QCOMPARE(e->source, QStringLiteral("ci"));
        QCOMPARE(e->project, QStringLiteral("web-app"));
        QCOMPARE(e->url, QUrl(url));
        // A negative column value stands for no progress at all, which is not the same as a
        // progress of 0.
        QCOMPARE(e->progress, progress < 0 ? std::nullopt : std::optional<double>(progress));

        // No matching run: nothing is posted.
        push.branch = QStringLiteral("dev");
        // The branch was changed to dev, which would give a new id. Had the empty report posted
        // something, there would now be two events instead of one.
        rig.monitor->report(push, {});
        QCOMPARE(rig.state.events().size(), 1);
    }

    // The summary names the agent that pushed; Claude's texts stay as they were.
    void pushSummaryNamesAgent_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QList<CIRun>>("runs");
        QTest::addColumn<QString>("subtitle");
        // One completed run of two gives the text 1 of 2 done.
        const QList<CIRun> half { ciRun(1, "completed", "success"), ciRun(2, "in_progress", nullptr, "Test") };
        const QList<CIRun> passed { ciRun(1, "completed", "success") };
        const QList<CIRun> failed { ciRun(1, "completed", "failure", "Lint") };
        QTest::newRow("codex running") << QStringLiteral("codex") << half
                                       << QStringLiteral("Codex's push · 1 of 2 done");
        QTest::newRow("codex passed") << QStringLiteral("codex") << passed
                                      << QStringLiteral("Codex's push passed · 1 workflow");
        QTest::newRow("codex failed") << QStringLiteral("codex") << failed
                                      << QStringLiteral("Codex's push failed: Lint");
        QTest::newRow("claude keeps its text")
            << QStringLiteral("claude") << failed << QStringLiteral("Claude's push failed: Lint");
    }
    void pushSummaryNamesAgent()
    {
        QFETCH(QString, agent);
        QFETCH(QList<CIRun>, runs);
        QFETCH(QString, subtitle);
        Rig rig;
        GitHubMonitor::Push push;
        push.repo = QStringLiteral("team/web");
        push.branch = QStringLiteral("main");
        push.dir = QStringLiteral("/home/me/src/web-app");
        // pushSummary leaves agent at its default and expects Claude's name, so only an agent set
        // here, such as codex, changes the wording.
        push.agent = agent;
        rig.monitor->report(push, runs);
        const auto e = rig.event(QStringLiteral("push-team/web-main"));
        QVERIFY(e);
        QCOMPARE(e->subtitle, subtitle);
    }

    void deploySummary_data()
    {
        using Deploys = QList<GitHubMonitor::Deploy>;
        QTest::addColumn<Deploys>("deploys");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("url");
        // The subtitle shows only the host of the address, while the event's url keeps the path
        // /app.
        QTest::newRow("one ready, host shown")
            << Deploys { deploy("Preview", "success", "https://preview.example.com/app") }
            << QStringLiteral("Deploy · Preview") << QStringLiteral("success")
            << QStringLiteral("Ready · preview.example.com") << QStringLiteral("https://preview.example.com/app");
        // One unfinished deployment keeps the whole summary running. The address then belongs to
        // the one being built, although the finished one comes first. The subtitle names the
        // branch, not the environment.
        QTest::newRow("two, one building")
            << Deploys { deploy("Preview", "success", "https://p.example"),
                   deploy("Production", "in_progress", "https://logs.example/2") }
            << QStringLiteral("Deploy · 2 environments") << QStringLiteral("running")
            << QStringLiteral("Building main…") << QStringLiteral("https://logs.example/2");
        // Both error and failure count as failed, and they outweigh the queued Preview. The
        // address is Staging's, the first failed one; Production has none.
        QTest::newRow("failure wins over building")
            << Deploys { deploy("Preview", "queued"), deploy("Staging", "error", "https://e.example"),
                   deploy("Production", "failure") }
            << QStringLiteral("Deploy · 3 environments") << QStringLiteral("failure")
            << QStringLiteral("Failed: Staging, Production") << QStringLiteral("https://e.example");
        // inactive is a finished state, so the summary reads as success. Its address is withheld
        // although the deployment has one.
        QTest::newRow("all inactive: ready, no address")
            << Deploys { deploy("Preview", "inactive", "https://p.example") } << QStringLiteral("Deploy · Preview")
            << QStringLiteral("success") << QStringLiteral("Ready") << QString();
    }
    void deploySummary()
    {
        using Deploys = QList<GitHubMonitor::Deploy>;
        QFETCH(Deploys, deploys);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(QString, subtitle);
        QFETCH(QString, url);
        const auto payload = GitHubMonitor::deployPayload(
            deploys, QStringLiteral("team/web"), QStringLiteral("main"), QStringLiteral("web"));
        QVERIFY(payload);
        QCOMPARE(payload->id, QStringLiteral("deploy-team/web-main"));
        QCOMPARE(payload->source, QStringLiteral("deploy"));
        QCOMPARE(payload->project, QStringLiteral("web"));
        QCOMPARE(payload->title, title);
        QCOMPARE(payload->status, status);
        QCOMPARE(payload->subtitle, subtitle);
        QCOMPARE(payload->url, url.isEmpty() ? std::nullopt : std::optional<QString>(url));
        // Without deployments there is nothing to show, so the caller gets no payload rather than
        // an empty one.
        QCOMPARE(GitHubMonitor::deployPayload({}, QStringLiteral("team/web"), QStringLiteral("main"), QString()),
            std::nullopt);
    }

    void watchReplacesAndForgetsQuietPushes()
    {
        Rig rig;
        const QString first
            = makeRepo(rig.env.root(), QStringLiteral("a"), QStringLiteral("git@github.com:team/web.git"));
        const QString second
            = makeRepo(rig.env.root(), QStringLiteral("b"), QStringLiteral("https://github.com/team/web"));
        const QString detached = makeRepo(rig.env.root(), QStringLiteral("c"),
            QStringLiteral("https://github.com/team/api"), QStringLiteral("main"), true);
        // A detached head gives no branch, so the check completes without adding a push. watch
        // still returns true, as it reports only that the check ended.
        QVERIFY(rig.watch(detached));
        QVERIFY(rig.watch(rig.env.root())); // not a checkout
        // A missing or relative folder says nothing about where the agent pushed,
        // even while the application itself runs inside a checkout.
        const QString before = QDir::currentPath();
        // first is a valid checkout of team/web. If an empty or relative folder were resolved
        // against the current directory, a push would appear and the check below would fail.
        QDir::setCurrent(first);
        QVERIFY(rig.watch(QString()));
        QVERIFY(rig.watch(QStringLiteral(".")));
        QDir::setCurrent(before);
        QVERIFY(rig.monitor->pushes().isEmpty());
        // No push has been followed and no repository is configured, so no timer is set.
        QCOMPARE(rig.monitor->timerInterval(), std::nullopt);

        QVERIFY(rig.watch(first));
        // Moves the clock so that the two watches have different start times and the check of
        // since can tell them apart.
        rig.clock.advance(5);
        QVERIFY(rig.watch(second));
        // Both folders have team/web as origin and are on main, so the second watch replaces the
        // first, though one address is in ssh form and the other https.
        QCOMPARE(rig.monitor->pushes().size(), 1);
        const GitHubMonitor::Push push = rig.monitor->pushes().first();
        QCOMPARE(push.dir, second);
        QCOMPARE(push.repo, QStringLiteral("team/web"));
        QCOMPARE(push.since, rig.clock.time);
        // The local commit is kept in head right away. It is separate from sha, which is set only
        // once a run has been seen for the push.
        QCOMPARE(push.head, git(second, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") }));
        // A followed push shortens the polling interval to 12 s.
        QCOMPARE(rig.monitor->timerInterval(), std::chrono::milliseconds(12s));

        const QString deployments = QStringLiteral("/repos/team/web/deployments?sha=%1&per_page=10").arg(*push.head);
        rig.api.answer(branchRoute, runsBody({}));
        rig.api.answer(deployments, "[]");
        // The age counts from the second watch: 170 s is still within the three minutes a push may
        // go without runs.
        rig.clock.advance(170);
        QVERIFY(rig.cycle());
        // No repository is configured, so only the push's own requests go out. Deployments are
        // asked for by the local commit, as no run has given one.
        QCOMPARE(rig.api.routes(), (QStringList { branchRoute, deployments }));
        QCOMPARE(rig.monitor->pushes().size(), 1);
        // Now 170 + 11 = 181 s have passed without a run, just over three minutes, and the next
        // cycle drops the push.
        rig.clock.advance(11);
        QVERIFY(rig.cycle());
        QVERIFY(rig.monitor->pushes().isEmpty());
        // Polling slows down to 45 s; it does not go back to having no timer as before the first
        // push.
        QCOMPARE(rig.monitor->timerInterval(), std::chrono::milliseconds(45s));
        QCOMPARE(rig.api.faults, QStringList());
        QVERIFY(rig.state.events().isEmpty());
    }

    void prune_data()
    {
        QTest::addColumn<QString>("runStatus"); // empty: no matching run
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("kept");
        // A push with open runs is kept for at most an hour, 3600 s. The rows test 10 s on either
        // side of that.
        QTest::newRow("running, within the hour") << QStringLiteral("in_progress") << 3590 << true;
        QTest::newRow("running, past the hour") << QStringLiteral("in_progress") << 3610 << false;
        // Finished runs end the watch at once when there are no deployments left to wait for, so
        // an age of 10 s is enough.
        QTest::newRow("all completed, no deployments") << QStringLiteral("completed") << 10 << false;
        // Without a matching run the limit is three minutes, 180 s, again tested 10 s on either
        // side.
        QTest::newRow("no runs yet") << QString() << 170 << true;
        QTest::newRow("no runs after three minutes") << QString() << 190 << false;
    }
    void prune()
    {
        QFETCH(QString, runStatus);
        QFETCH(int, age);
        QFETCH(bool, kept);
        Rig rig;
        const QString dir
            = makeRepo(rig.env.root(), QStringLiteral("a"), QStringLiteral("git@github.com:team/web.git"));
        QVERIFY(rig.watch(dir));
        QList<CIRun> visible;
        if (!runStatus.isEmpty()) {
            // The conclusion is success even for the row still in progress, so that row is kept
            // only if completion is judged by the status.
            CIRun run = ciRun(1, runStatus.toUtf8().constData(), "success");
            run.event = QStringLiteral("push");
            // Started at the moment of the watch by a push, the run falls inside the branch window
            // and counts as this push's run.
            run.startedAt = rig.clock.time;
            visible.append(run);
        }
        rig.clock.advance(age);
        // Called directly, without a polling cycle, so the passed runs and the clock alone decide.
        // The timer must be adjusted in the same call.
        rig.monitor->prunePushes(visible);
        QCOMPARE(rig.monitor->pushes().size(), kept ? 1 : 0);
        QCOMPARE(rig.monitor->timerInterval(), std::chrono::milliseconds(kept ? 12s : 45s));
    }

    void pushFollowedToCommitAndDeployments()
    {
        Rig rig;
        // A second server with its own address, used to show that no request leaves the configured
        // API address.
        FakeGitHub foreign;
        // With this setting the repository is polled on its own as well, so the pushed run arrives
        // through two lists and must be merged.
        Prefs::setValue(Prefs::Keys::githubRepos, QStringLiteral("team/web"));
        const QString dir
            = makeRepo(rig.env.root(), QStringLiteral("web"), QStringLiteral("https://github.com/team/web.git"));
        const QByteArray head = git(dir, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") }).toUtf8();
        QVERIFY(rig.watch(dir));

        // Started 5 s into the watch; a manual run of another commit stays a plain run.
        const QByteArray started = rig.clock.time.addSecs(5).toString(Qt::ISODate).toUtf8();
        // The run carries the local commit, which is what lets the first cycle tie it to the push
        // by commit.
        const RunFields pushed {
            .id = 7, .updated = "2027-01-15T08:00:09Z", .started = started.constData(), .sha = head.constData()
        };
        RunFields finished = pushed;
        finished.status = "completed";
        finished.conclusion = "success";
        finished.updated = "2027-01-15T08:03:00Z";
        const RunFields manual { .id = 8,
            .updated = "2027-01-15T08:00:08Z",
            .started = started.constData(),
            .event = "workflow_dispatch",
            .sha = "bbbb" };
        // The answers are given in turn: in the first cycle run 7 is still open, in the second it
        // has finished. The manual run 8 stays the same in both.
        rig.api.script(webRuns, { { 200, runsBody({ pushed, manual }) }, { 200, runsBody({ finished, manual }) } });
        rig.api.answer(branchRoute, runsBody({ pushed }));
        const QString headRoute
            = QStringLiteral("/repos/team/web/actions/runs?per_page=20&head_sha=") + QString::fromUtf8(head);
        // Asked for only once the commit is known, that is, from the second cycle on.
        rig.api.answer(headRoute, runsBody({ finished }));

        const QString deployments
            = QStringLiteral("/repos/team/web/deployments?sha=%1&per_page=10").arg(QString::fromUtf8(head));
        const QString statuses = QStringLiteral("/repos/team/web/deployments/1/statuses");
        // The three entries differ in their status address: one on the API server, one on another
        // server and one with none. The first two become deployments, the third is left out.
        QJsonArray list {
            QJsonObject { { QStringLiteral("environment"), QStringLiteral("Preview") },
                { QStringLiteral("statuses_url"), rig.api.base() + statuses } },
            QJsonObject { { QStringLiteral("environment"), QStringLiteral("Production") },
                { QStringLiteral("statuses_url"), foreign.base() + QStringLiteral("/steal") } },
            QJsonObject { { QStringLiteral("environment"), QStringLiteral("Ignored") } },
        };
        rig.api.answer(deployments, json(list));
        // An empty environment address is passed as an empty string, as in the first answer below,
        // where the log address has to be used in its place.
        const auto status = [](const char *state, const char *envUrl, const char *logUrl) {
            return json(QJsonArray { QJsonObject { { QStringLiteral("state"), QString::fromUtf8(state) },
                { QStringLiteral("environment_url"), QString::fromUtf8(envUrl) },
                { QStringLiteral("log_url"), QString::fromUtf8(logUrl) } } });
        };
        // Only one status is requested per deployment. The first cycle finds it in progress, the
        // second finds it successful.
        rig.api.script(statuses + QStringLiteral("?per_page=1"),
            { { 200, status("in_progress", "", "https://logs.example/1") },
                { 200, status("success", "https://preview.example.com/", "https://logs.example/1") } });

        QVERIFY(rig.cycle());
        // The order is fixed: configured repositories, then the push's runs, then its deployments
        // and their statuses. Deployments come after the runs because the runs settle which commit
        // to ask for.
        QCOMPARE(rig.api.routes(),
            (QStringList { webRuns, branchRoute, deployments, statuses + QStringLiteral("?per_page=1") }));
        // A run with the local commit was among the answers, so the push is now locked to it.
        QCOMPARE(rig.monitor->pushes().first().sha, QString::fromUtf8(head));
        QCOMPARE(rig.ids(), (QList<qint64> { 7, 8 })); // listed once though asked for twice
        // The push summary already covers run 7, so it gets no event of its own. Run 8 belongs to
        // another commit and was started by hand, so it keeps one.
        QCOMPARE(rig.event(QStringLiteral("gh-7")), std::nullopt);
        QVERIFY(rig.event(QStringLiteral("gh-8")));
        auto summary = rig.event(QStringLiteral("push-team/web-main"));
        QVERIFY(summary);
        // Only run 7 counts towards the total; with the manual run it would read 0 of 2.
        QCOMPARE(summary->subtitle, QStringLiteral("Claude's push · 0 of 1 done"));
        QCOMPARE(summary->project, QStringLiteral("web"));
        auto deploys = rig.event(QStringLiteral("deploy-team/web-main"));
        QVERIFY(deploys);
        // Preview and Production are counted, Ignored is not, as it has no status address.
        QCOMPARE(deploys->title, QStringLiteral("Deploy · 2 environments"));
        QCOMPARE(deploys->subtitle, QStringLiteral("Building main…"));
        QCOMPARE(deploys->url, QUrl(QStringLiteral("https://logs.example/1")));

        QVERIFY(rig.cycle()); // now asked for by commit
        // The first cycle made four requests, so index 4 is where the second begins. The commit
        // route has replaced the branch route.
        QCOMPARE(rig.api.routes().mid(4, 2), (QStringList { webRuns, headRoute }));
        summary = rig.event(QStringLiteral("push-team/web-main"));
        QCOMPARE(summary->status, EventStatus::success);
        QCOMPARE(summary->subtitle, QStringLiteral("Claude's push passed · 1 workflow"));
        // The foreign status address is never asked: Production stays pending.
        QCOMPARE(rig.event(QStringLiteral("deploy-team/web-main"))->subtitle, QStringLiteral("Building main…"));
        // The runs are done, but the pending Production deployment keeps the push alive.
        QCOMPARE(rig.monitor->pushes().size(), 1);
        QCOMPARE(rig.monitor->pushes().first().deploys,
            (QList<GitHubMonitor::Deploy> {
                deploy("Preview", "success", "https://preview.example.com/"), deploy("Production", "pending") }));

        // 3601 s is just over the hour, after which the push is dropped even with a deployment
        // still pending.
        rig.clock.advance(3601);
        QVERIFY(rig.cycle());
        QVERIFY(rig.monitor->pushes().isEmpty());
        QCOMPARE(rig.monitor->timerInterval(), std::chrono::milliseconds(45s));
        QVERIFY(foreign.requests.isEmpty());
        QCOMPARE(rig.api.faults, QStringList());
    }

    void finishedPushForgottenInItsLastCycle()
    {
        Rig rig;
        const QString dir
            = makeRepo(rig.env.root(), QStringLiteral("web"), QStringLiteral("git@github.com:team/web.git"));
        QVERIFY(rig.watch(dir));
        // The local commit is not among the runs: the run that started first gives the commit.
        const RunFields later {
            .id = 2, .status = "completed", .conclusion = "success", .started = "2027-01-15T08:00:30Z", .sha = "later"
        };
        const RunFields first {
            .id = 1, .status = "completed", .conclusion = "success", .started = "2027-01-15T08:00:10Z", .sha = "first"
        };
        rig.api.answer(branchRoute, runsBody({ later, first }));
        // Asked for in the second cycle, once the push is locked to the commit first.
        rig.api.answer(QStringLiteral("/repos/team/web/actions/runs?per_page=20&head_sha=first"), runsBody({ first }));
        rig.api.answer(QStringLiteral("/repos/team/web/deployments?sha=first&per_page=10"),
            json(QJsonArray {
                QJsonObject { { QStringLiteral("statuses_url"), rig.api.base() + QStringLiteral("/s/1") } } }));
        // The first cycle finds an empty list of statuses, the second one a success without any
        // address.
        rig.api.script(QStringLiteral("/s/1?per_page=1"),
            { { 200, "[]" },
                { 200, json(QJsonArray { QJsonObject { { QStringLiteral("state"), QStringLiteral("success") } } }) } });

        QVERIFY(rig.cycle());
        QCOMPARE(rig.monitor->pushes().first().sha, QStringLiteral("first"));
        // The run of the commit later no longer matches after the lock, so one workflow is counted
        // and not two.
        QCOMPARE(rig.event(QStringLiteral("push-team/web-main"))->subtitle,
            QStringLiteral("Claude's push passed · 1 workflow"));
        // A deployment without any status is pending, without an address: the push stays.
        auto deployEvent = rig.event(QStringLiteral("deploy-team/web-main"));
        // The deployment has no environment member, so the word deploy takes the place of its
        // name.
        QCOMPARE(deployEvent->title, QStringLiteral("Deploy · deploy"));
        QCOMPARE(deployEvent->status, EventStatus::running);
        QCOMPARE(deployEvent->url, std::nullopt);
        QCOMPARE(rig.monitor->pushes().size(), 1);

        QVERIFY(rig.cycle());
        // Runs and deployment are now both finished, so the push is dropped in this same cycle.
        // Its last result must be posted before that, or the event would stay on running.
        QCOMPARE(rig.event(QStringLiteral("deploy-team/web-main"))->status, EventStatus::success);
        // No address came with the status, so Ready stands without a host.
        QCOMPARE(rig.event(QStringLiteral("deploy-team/web-main"))->subtitle, QStringLiteral("Ready"));
        QVERIFY(rig.monitor->pushes().isEmpty());
        QCOMPARE(rig.api.faults, QStringList());
    }
};

QTEST_GUILESS_MAIN(GitHubPushTest)
#include "GitHubPushTest.moc"
