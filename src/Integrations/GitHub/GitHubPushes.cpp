/*
 * Follows pushes through a poll cycle: lockNext() ties each push to a commit, deploysNext() loads
 * that commit's deployments, and completeCycle() takes over. Each step handles one push at a time
 * and continues from its own callback with the next index. The list m_pushes can change while a
 * step waits, so callbacks look the live entry up again with findPush() and do nothing when it is
 * gone. watchPush() adds entries, prunePushes() drops them, and the report and payload functions
 * turn runs and deployments into events.
 */
#include "Integrations/GitHub/GitHubMonitor.h"
#include "Integrations/GitHub/GitHubMonitorShared.h"

#include "Model/BrellState.h"
#include "Support/Background.h"
#include "Support/Prefs.h"
#include "Support/ProcessRunner.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using namespace GitHubShared;

namespace {

// The elements of an array of JSON objects; none for anything else.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue &element : value.toArray()) {
        // A single element that is not an object rejects the whole list, so callers never work
        // with a partial one.
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<QString> stringMember(const QJsonObject &object, const char *key)
{
    // A missing key and a value of another type both give none; an empty string is returned as it
    // is.
    const QJsonValue v = object.value(QLatin1StringView(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

QString appendQuery(const QString &url, const QString &query)
{
    // An address without a query gets "?per_page=1" appended, one that already has a query gets
    // "&per_page=1".
    return url + (url.contains(u'?') ? u'&' : u'?') + query;
}

} // namespace

bool GitHubMonitor::Deploy::isFinal() const
{
    return state == u"success" || state == u"failure" || state == u"error" || state == u"inactive";
}

bool GitHubMonitor::Push::matches(const CIRun &run) const
{
    if (run.repo != repo)
        return false;
    // Once the commit is known it decides alone: branch, event and start time no longer count, and
    // a run without a commit does not match.
    if (sha)
        return run.sha && *run.sha == *sha;
    if (run.branch != branch || !run.event || (*run.event != u"push" && *run.event != u"pull_request"))
        return false;
    // The minute of slack is needed because since is set only after watchPush() has run its git
    // commands, and run times come from another clock. With since at 12:00:00, a run started at
    // 11:59:01 matches and one at 11:59:00 does not. A run without a start time falls back to the
    // distant past and is left out.
    return run.startedAt.value_or(distantPast()) > since.addSecs(-60);
}

// --- the poll cycle's push steps ----------------------------------------------

void GitHubMonitor::lockNext(const std::shared_ptr<Cycle> &cycle, qsizetype index)
{
    // The loop itself only skips pushes that are already tied to a commit or have no matching run
    // yet. The first one that needs work starts a background job and returns; the job's callback
    // resumes at i + 1.
    for (qsizetype i = index; i < cycle->snapshot.size(); ++i) {
        const Push &push = cycle->snapshot.at(i);
        if (push.sha)
            continue;
        const QList<CIRun> matching = runsOf(push, cycle->runs);
        if (matching.isEmpty())
            continue;
        runInBackground(
            this,
            [runner = m_services.runner, dir = push.dir] {
                return git(*runner, dir, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
            },
            [this, cycle, i, matching, since = push.since, dir = push.dir](std::optional<QString> local) {
                std::optional<QString> sha;
                // The checkout may have moved on since the push, so its HEAD is trusted only when
                // one of the matching runs was made for it. Testing local first keeps a failed git
                // call from equalling a run that has no commit either.
                if (local && std::any_of(matching.begin(), matching.end(), [&](const CIRun &run) {
                        return run.sha == local;
                    })) {
                    sha = local;
                } else {
                    // The run that started first; one without a start time counts as last.
                    const CIRun *first = nullptr;
                    for (const CIRun &run : matching) {
                        if (!first)
                            first = &run;
                        else if (run.startedAt && (!first->startedAt || *run.startedAt < *first->startedAt))
                            first = &run;
                    }
                    // matching is not empty here, so first is set. Its commit can still be
                    // missing, and then the push stays without one.
                    sha = first->sha;
                }
                if (sha) {
                    if (Push *live = findPush(since, dir))
                        live->sha = sha;
                }
                lockNext(cycle, i + 1);
            });
        return;
    }
    // The commits found above went into m_pushes, not into the snapshot, so it is copied afresh
    // before deployments are looked up by commit.
    cycle->snapshot = m_pushes;
    deploysNext(cycle, 0);
}

void GitHubMonitor::deploysNext(const std::shared_ptr<Cycle> &cycle, qsizetype index)
{
    for (qsizetype i = index; i < cycle->snapshot.size(); ++i) {
        const Push &push = cycle->snapshot.at(i);
        // Until a run has settled the commit, the HEAD recorded by watchPush() stands in, so
        // deployments are also found for a push that has no runs.
        const std::optional<QString> commit = push.sha ? push.sha : push.head;
        if (!commit)
            continue;
        fetchDeploys(push.repo, *commit, cycle->token,
            [this, cycle, i, since = push.since, dir = push.dir](Outcome<QList<Deploy>> result) {
                // A failed request leaves the deployments of the previous cycle in place and does
                // not stop the remaining pushes.
                if (auto *deploys = std::get_if<QList<Deploy>>(&result)) {
                    if (Push *live = findPush(since, dir))
                        live->deploys = *deploys;
                }
                deploysNext(cycle, i + 1);
            });
        return;
    }
    completeCycle(cycle);
}

// The pointer refers into m_pushes, so it must be used before the list is next changed and never
// kept across an asynchronous call.
GitHubMonitor::Push *GitHubMonitor::findPush(const QDateTime &since, const QString &dir)
{
    for (Push &push : m_pushes) {
        if (push.since == since && push.dir == dir)
            return &push;
    }
    return nullptr;
}

// --- deployments --------------------------------------------------------------

void GitHubMonitor::fetchDeploys(
    const QString &repo, const QString &sha, const QString &token, std::function<void(Outcome<QList<Deploy>>)> done)
{
    auto url = repoUrl(repo, QStringLiteral("/deployments"));
    if (!url) {
        done(Failure { badUrl, 0 });
        return;
    }
    // The commit text is percent-encoded first, so a character such as & inside it cannot start
    // another query item.
    url->setQuery(
        QStringLiteral("sha=") + QString::fromLatin1(QUrl::toPercentEncoding(sha)) + QStringLiteral("&per_page=10"),
        QUrl::StrictMode);
    const QString address = url->toString(QUrl::FullyEncoded);
    getJSON(address, token, [this, token, done = std::move(done)](Outcome<QJsonValue> result) {
        if (auto *failure = std::get_if<Failure>(&result)) {
            done(*failure);
            return;
        }
        auto pending = std::make_shared<QList<QJsonValue>>();
        // An answer that is not a list of objects counts as no deployments, not as a failure.
        for (const QJsonObject &deployment : objectList(std::get<QJsonValue>(result)).value_or(QList<QJsonObject>())) {
            // fetchStatuses() dereferences statuses_url without a check, so only entries that have
            // it as a string may enter the list.
            if (deployment.value(QLatin1StringView("statuses_url")).isString())
                pending->append(deployment);
        }
        fetchStatuses(pending, std::make_shared<QList<Deploy>>(), token, done);
    });
}

// Each call takes one deployment off pending, adds its result to found and calls itself again, so
// found keeps the order of the answer. The two lists are shared pointers because they must outlive
// the separate network callbacks. done runs once: with the full list when pending is empty, or
// with the first failure, in which case the results gathered so far are dropped.
void GitHubMonitor::fetchStatuses(const std::shared_ptr<QList<QJsonValue>> &pending,
    const std::shared_ptr<QList<Deploy>> &found, const QString &token,
    const std::function<void(Outcome<QList<Deploy>>)> &done)
{
    if (pending->isEmpty()) {
        done(*found);
        return;
    }
    const QJsonObject deployment = pending->takeFirst().toObject();
    Deploy deploy;
    deploy.environment = stringMember(deployment, "environment").value_or(QStringLiteral("deploy"));
    deploy.state = QStringLiteral("pending");
    const QString statuses = *stringMember(deployment, "statuses_url");

    // Status addresses come from the answer: the token goes only to the API's own origin.
    if (!sameOriginAsApi(QUrl(statuses, QUrl::StrictMode))) {
        // The deployment is still listed, with the state "pending", which isFinal() counts as
        // still building.
        found->append(deploy);
        fetchStatuses(pending, found, token, done);
        return;
    }
    getJSON(appendQuery(statuses, QStringLiteral("per_page=1")), token,
        [this, pending, found, token, done, deploy](Outcome<QJsonValue> result) mutable {
            if (auto *failure = std::get_if<Failure>(&result)) {
                done(*failure);
                return;
            }
            const auto statusList = objectList(std::get<QJsonValue>(result));
            if (statusList && !statusList->isEmpty()) {
                const QJsonObject &newest = statusList->first();
                deploy.state = stringMember(newest, "state").value_or(QStringLiteral("pending"));
                // The keys are tried in order of preference: with an empty environment_url and a
                // valid log_url, the deployment links to the log. When none is usable, url stays
                // unset.
                for (const char *key : { "environment_url", "log_url", "target_url" }) {
                    const auto text = stringMember(newest, key);
                    if (!text || text->isEmpty())
                        continue;
                    const QUrl url(*text, QUrl::StrictMode);
                    if (url.isValid()) {
                        deploy.url = url;
                        break;
                    }
                }
            }
            found->append(deploy);
            fetchStatuses(pending, found, token, done);
        });
}

// --- push events ----------------------------------------------------------------

void GitHubMonitor::report(const Push &push, const QList<CIRun> &runs)
{
    if (runs.isEmpty())
        return;
    QList<CIRun> failed;
    qsizetype done = 0;
    for (const CIRun &run : runs) {
        if (run.status != u"completed")
            continue;
        ++done;
        if (run.eventStatus() == EventStatus::failure)
            failed.append(run);
    }

    EventPayload payload;
    // The id is built from repository and branch alone, so every report of this push, and of a
    // later one to the same branch, carries the same id.
    payload.id = QStringLiteral("push-") + push.repo + u'-' + push.branch;
    payload.source = QStringLiteral("ci");
    payload.title = QStringLiteral("CI · ") + push.branch;
    payload.project = folderName(push.dir);
    payload.url = urlText(failed.isEmpty() ? runs.first().url : failed.first().url);
    // A failure is reported as soon as one run has failed, even while others are still going: of
    // three runs with one failed and two unfinished, the status is "failure".
    if (!failed.isEmpty()) {
        QStringList names;
        for (const CIRun &run : std::as_const(failed))
            names.append(run.workflow);
        payload.status = QStringLiteral("failure");
        payload.subtitle
            = agentName(push.agent) + QStringLiteral("'s push failed: ") + names.join(QStringLiteral(", "));
    } else if (done == runs.size()) {
        // Every run is completed and none maps to failure. One run reads "1 workflow", three read
        // "3 workflows".
        payload.status = QStringLiteral("success");
        payload.subtitle = (agentName(push.agent) + QStringLiteral("'s push passed · %1 workflow%2"))
                               .arg(runs.size())
                               .arg(runs.size() == 1 ? QString() : QStringLiteral("s"));
    } else {
        payload.status = QStringLiteral("running");
        // Two of four runs done gives 0.5. The early return for an empty list keeps the divisor
        // above zero.
        payload.progress = static_cast<double>(done) / static_cast<double>(runs.size());
        payload.subtitle
            = (agentName(push.agent) + QStringLiteral("'s push · %1 of %2 done")).arg(done).arg(runs.size());
    }
    m_state.ingest(payload);
}

std::optional<EventPayload> GitHubMonitor::deployPayload(
    const QList<Deploy> &deploys, const QString &repo, const QString &branch, const QString &project)
{
    if (deploys.isEmpty())
        return std::nullopt;
    EventPayload payload;
    payload.id = QStringLiteral("deploy-") + repo + u'-' + branch;
    payload.source = QStringLiteral("deploy");
    payload.title = deploys.size() == 1 ? QStringLiteral("Deploy · ") + deploys.first().environment
                                        : QStringLiteral("Deploy · %1 environments").arg(deploys.size());
    payload.project = project;

    QStringList failedNames;
    const Deploy *firstFailed = nullptr;
    const Deploy *firstBuilding = nullptr;
    const Deploy *firstSuccess = nullptr;
    // One pass collects all the failed names, but only the first deployment of each kind, since
    // that one supplies the link.
    for (const Deploy &deploy : deploys) {
        if (deploy.state == u"failure" || deploy.state == u"error") {
            failedNames.append(deploy.environment);
            if (!firstFailed)
                firstFailed = &deploy;
        }
        if (!deploy.isFinal() && !firstBuilding)
            firstBuilding = &deploy;
        if (deploy.state == u"success" && !firstSuccess)
            firstSuccess = &deploy;
    }
    // Failure outranks building, and building outranks success. With one environment successful
    // and another pending, the event is "running" and links to the pending one.
    if (firstFailed) {
        payload.status = QStringLiteral("failure");
        payload.subtitle = QStringLiteral("Failed: ") + failedNames.join(QStringLiteral(", "));
        payload.url = urlText(firstFailed->url);
    } else if (firstBuilding) {
        payload.status = QStringLiteral("running");
        payload.subtitle = QStringLiteral("Building ") + branch + QStringLiteral("…");
        payload.url = urlText(firstBuilding->url);
    } else {
        payload.status = QStringLiteral("success");
        QString subtitle = QStringLiteral("Ready");
        // When every deployment is inactive there is no successful one, so the text stays "Ready"
        // and the event has no link.
        if (firstSuccess && firstSuccess->url && !firstSuccess->url->host().isEmpty())
            subtitle += QStringLiteral(" · ") + firstSuccess->url->host();
        payload.subtitle = subtitle;
        payload.url = firstSuccess ? urlText(firstSuccess->url) : std::nullopt;
    }
    return payload;
}

void GitHubMonitor::prunePushes(const QList<CIRun> &visible)
{
    const qsizetype before = m_pushes.size();
    const QDateTime current = now();
    // The tests run from the most to the least active push, and each relies on those before it
    // having returned. The time limits are in seconds and count from since.
    m_pushes.removeIf([&](const Push &push) {
        const double age = static_cast<double>(push.since.msecsTo(current)) / 1000.0;
        bool any = false;
        bool running = false;
        for (const CIRun &run : visible) {
            if (!push.matches(run))
                continue;
            any = true;
            if (run.status != u"completed")
                running = true;
        }
        // A push with an unfinished run is kept for up to an hour.
        if (any && running)
            return age > 3600;
        // Nothing has shown up for the push yet. It gets three minutes: at 170 seconds it stays,
        // at 200 it is dropped.
        if (!any && push.deploys.isEmpty())
            return age > 180;
        // Only pushes whose matching runs have all completed get here without deployments, so
        // nothing is left to wait for.
        if (push.deploys.isEmpty())
            return true;
        const bool building
            = std::any_of(push.deploys.begin(), push.deploys.end(), [](const Deploy &d) { return !d.isFinal(); });
        // Deployments still building keep the push for up to an hour, whatever its runs did; once
        // all are final it goes at once.
        return building ? age > 3600 : true;
    });
    // The timer period depends on whether pushes are watched. schedule() restarts the timer, so it
    // is called only when the list really shrank.
    if (m_pushes.size() != before)
        schedule();
}

// --- pushes and git ---------------------------------------------------------------

void GitHubMonitor::watchPush(const QString &dir, const QString &agent)
{
    struct Found {
        std::optional<std::pair<QString, QString>> target;
        std::optional<QString> head;
    };
    // git -C with an empty or relative folder would read the checkout the
    // application happens to run in, not the agent's.
    if (!QDir::isAbsolutePath(dir)) {
        // Queued, so that the signal is not emitted from inside the call to watchPush().
        QMetaObject::invokeMethod(
            this, [this, dir] { Q_EMIT pushChecked(dir); }, Qt::QueuedConnection);
        return;
    }
    const QString host = Prefs::stringValue(Prefs::Keys::githubHost, QStringLiteral("github.com")).trimmed();
    runInBackground(
        this,
        [runner = m_services.runner, dir, host] {
            Found found;
            found.target = gitTarget(*runner, dir, host);
            // A failure here leaves head empty but does not prevent the push from being watched,
            // as the commit can still come from a run.
            if (found.target)
                found.head = git(*runner, dir, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
            return found;
        },
        [this, dir, agent](Found found) {
            if (found.target) {
                const auto &[repo, branch] = *found.target;
                // A new push to the same repository and branch replaces the older one together
                // with its commit and deployments, so at most one entry per branch is followed.
                // Callbacks still waiting for the old entry no longer find it, because its since
                // differs.
                m_pushes.removeIf([&](const Push &p) { return p.repo == repo && p.branch == branch; });
                Push push;
                push.repo = repo;
                push.branch = branch;
                push.dir = dir;
                push.agent = agent;
                push.since = now();
                push.head = found.head;
                m_pushes.append(push);
                // The list now holds a push, so the timer has to change to the shorter period.
                schedule();
            }
            Q_EMIT pushChecked(dir);
        });
}

std::optional<QString> GitHubMonitor::git(const ProcessRunner &runner, const QString &dir, const QStringList &args)
{
    // The -C option belongs to git itself and has to come before the subcommand in args.
    return runner.outputText(QStringLiteral("/usr/bin/git"), QStringList { QStringLiteral("-C"), dir } + args);
}

std::optional<QString> GitHubMonitor::repoSlug(const QString &url, const QString &host)
{
    // An empty host would be found at position 0 of any address, and unrelated text would be read
    // as a repository.
    if (host.isEmpty())
        return std::nullopt;
    const qsizetype at = url.indexOf(host, 0, Qt::CaseSensitive);
    if (at < 0)
        return std::nullopt;
    // The extra 1 skips the separator after the host, a colon or a slash. From
    // "github.com:owner/name.git" this leaves "owner/name.git", and the steps below reduce it to
    // "owner/name".
    QString rest = url.mid(at + host.size() + 1);
    // The slash has to go first, or an address ending in ".git/" would keep its suffix.
    if (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.endsWith(QStringLiteral(".git")))
        rest.chop(4);
    const QStringList pieces = rest.split(u'/', Qt::SkipEmptyParts);
    // Anything but exactly an owner and a name is refused; a port after the host, for example,
    // would make a third piece.
    if (pieces.size() != 2)
        return std::nullopt;
    return pieces.join(u'/');
}

std::optional<std::pair<QString, QString>> GitHubMonitor::gitTarget(
    const ProcessRunner &runner, const QString &dir, const QString &host)
{
    const auto remote
        = git(runner, dir, { QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin") });
    if (!remote)
        return std::nullopt;
    const auto repo = repoSlug(*remote, host);
    if (!repo)
        return std::nullopt;
    const auto branch
        = git(runner, dir, { QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD") });
    // With a detached HEAD git prints the word HEAD in place of a branch, and there is no branch
    // to match runs against.
    if (!branch || *branch == u"HEAD")
        return std::nullopt;
    return std::pair(*repo, *branch);
}
