#include "Integrations/GitHub/GitHubMonitor.h"

#include "Model/BrellState.h"
#include "Support/Background.h"
#include "Support/Clock.h"
#include "Support/Prefs.h"
#include "Support/ProcessRunner.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString noTokenMessage = QStringLiteral("Add a token in Settings or run: gh auth login");
const QString badUrl = QStringLiteral("unsupported URL");

QString lastComponent(const QString &path, QChar separator = u'/')
{
    const QStringList pieces = path.split(separator, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

std::optional<QString> projectOf(const QString &repo)
{
    const QString last = lastComponent(repo);
    if (last.isEmpty())
        return std::nullopt;
    return last;
}

// The last component of a folder path; "/" for the root itself.
QString folderName(const QString &dir)
{
    const QString last = lastComponent(dir);
    return last.isEmpty() ? dir : last;
}

std::optional<QString> urlText(const std::optional<QUrl> &url)
{
    if (!url)
        return std::nullopt;
    return url->toString(QUrl::FullyEncoded);
}

// Far enough in the past for every comparison the monitor makes.
QDateTime distantPast()
{
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC).addYears(-1000);
}

// Internet date-time (RFC 3339) with a time zone and without fractional seconds.
// The hour is checked here: Qt reads 24:00:00 as the next midnight.
std::optional<QDateTime> parseDate(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T([01]\\d|2[0-3]):\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// Strict reading of one run object; sets error and returns none on the first fault.
class RunReader {
public:
    RunReader(const QJsonObject &object, QString where)
        : m_object(object)
        , m_where(std::move(where))
    {
    }

    std::optional<QString> text(const char *key)
    {
        const QJsonValue v = m_object.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString()) {
            fail(key, "is not a string");
            return std::nullopt;
        }
        return v.toString();
    }

    std::optional<QDateTime> date(const char *key)
    {
        const auto raw = text(key);
        if (!raw)
            return std::nullopt;
        const auto parsed = parseDate(*raw);
        if (!parsed)
            fail(key, "is not an RFC 3339 date-time with a time zone");
        return parsed;
    }

    std::optional<qint64> integer(const char *key)
    {
        const QJsonValue v = m_object.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull()) {
            fail(key, "is missing");
            return std::nullopt;
        }
        const double d = v.toDouble();
        if (!v.isDouble() || d != static_cast<double>(static_cast<qint64>(d)) || d > 9.0e15 || d < -9.0e15) {
            fail(key, "is not an integer");
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }

    const std::optional<QString> &error() const { return m_error; }

private:
    void fail(const char *key, const char *what)
    {
        if (!m_error)
            m_error = QStringLiteral("The answer could not be decoded: %1.%2 %3")
                          .arg(m_where, QLatin1StringView(key), QLatin1StringView(what));
    }

    const QJsonObject &m_object;
    QString m_where;
    std::optional<QString> m_error;
};

// The elements of an array of JSON objects; none for anything else.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<QString> stringMember(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1StringView(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

QString appendQuery(const QString &url, const QString &query)
{
    return url + (url.contains(u'?') ? u'&' : u'?') + query;
}

} // namespace

struct GitHubMonitor::Cycle {
    struct Target {
        QString repo;
        std::optional<std::pair<QString, QString>> filter;
    };
    QStringList watched;
    QList<Target> targets;
    qsizetype next = 0;
    QString token;
    QList<CIRun> runs;
    std::optional<QString> error;
    QList<Push> snapshot;
};

bool GitHubMonitor::Deploy::isFinal() const
{
    return state == u"success" || state == u"failure" || state == u"error" || state == u"inactive";
}

bool GitHubMonitor::Push::matches(const CIRun &run) const
{
    if (run.repo != repo)
        return false;
    if (sha)
        return run.sha && *run.sha == *sha;
    if (run.branch != branch || !run.event || (*run.event != u"push" && *run.event != u"pull_request"))
        return false;
    return run.startedAt.value_or(distantPast()) > since.addSecs(-60);
}

namespace {

QList<CIRun> runsOf(const GitHubMonitor::Push &push, const QList<CIRun> &runs)
{
    QList<CIRun> matching;
    for (const CIRun &run : runs) {
        if (push.matches(run))
            matching.append(run);
    }
    return matching;
}

} // namespace

GitHubMonitor::GitHubMonitor(BrellState &state, Services services, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
    , m_network(new QNetworkAccessManager(this))
{
    if (!m_services.clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_services.clock = m_ownClock.get();
    }
    if (!m_services.runner)
        m_services.runner = std::make_shared<SystemProcessRunner>();
    // A redirect may only stay on the API's own origin: the token goes with it.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

GitHubMonitor::~GitHubMonitor() = default;

QDateTime GitHubMonitor::now() const
{
    return m_services.clock->now();
}

QUrl GitHubMonitor::apiBase() const
{
    QString base = Prefs::stringValue(Prefs::Keys::githubApiBase, QStringLiteral("https://api.github.com")).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base, QUrl::StrictMode);
}

bool GitHubMonitor::sameOriginAsApi(const QUrl &url) const
{
    const QUrl base = apiBase();
    if (!base.isValid() || !url.isValid() || base.host().isEmpty())
        return false;
    const int defaultPort = base.scheme().compare(u"http", Qt::CaseInsensitive) == 0 ? 80 : 443;
    const int urlDefault = url.scheme().compare(u"http", Qt::CaseInsensitive) == 0 ? 80 : 443;
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && url.port(urlDefault) == base.port(defaultPort);
}

std::optional<std::chrono::milliseconds> GitHubMonitor::timerInterval() const
{
    if (!m_timer || !m_timer->isActive())
        return std::nullopt;
    return m_timer->intervalAsDuration();
}

void GitHubMonitor::start()
{
    schedule();
    QMetaObject::invokeMethod(this, &GitHubMonitor::poll, Qt::QueuedConnection);
}

void GitHubMonitor::schedule()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &GitHubMonitor::poll);
    }
    m_timer->start(m_pushes.isEmpty() ? std::chrono::milliseconds(interval) : std::chrono::milliseconds(pushInterval));
}

// --- the poll cycle -----------------------------------------------------------

void GitHubMonitor::poll()
{
    if (m_polling)
        return;
    m_polling = true;

    auto cycle = std::make_shared<Cycle>();
    cycle->watched = Prefs::githubRepos();
    for (const QString &repo : std::as_const(cycle->watched))
        cycle->targets.append({ repo, std::nullopt });
    for (const Push &push : std::as_const(m_pushes)) {
        if (push.sha)
            cycle->targets.append({ push.repo, std::pair(QStringLiteral("head_sha"), *push.sha) });
        else
            cycle->targets.append({ push.repo, std::pair(QStringLiteral("branch"), push.branch) });
    }

    if (cycle->targets.isEmpty()) {
        m_state.setCiRuns({});
        m_state.setCiError(std::nullopt);
        finishCycle();
        return;
    }

    runInBackground(
        this,
        [source = m_services.token]() -> std::optional<QString> {
            if (!source)
                return std::nullopt;
            return source();
        },
        [this, cycle](std::optional<QString> token) {
            if (!token || token->isEmpty()) {
                m_state.setCiError(noTokenMessage);
                finishCycle();
                return;
            }
            cycle->token = *token;
            fetchNext(cycle);
        });
}

void GitHubMonitor::finishCycle()
{
    m_polling = false;
    Q_EMIT pollFinished();
}

void GitHubMonitor::fetchNext(const std::shared_ptr<Cycle> &cycle)
{
    if (cycle->next >= cycle->targets.size()) {
        QSet<qint64> seen;
        QList<CIRun> unique;
        for (const CIRun &run : std::as_const(cycle->runs)) {
            if (!seen.contains(run.id)) {
                seen.insert(run.id);
                unique.append(run);
            }
        }
        cycle->runs = unique;
        cycle->snapshot = m_pushes;
        lockNext(cycle, 0);
        return;
    }
    const Cycle::Target target = cycle->targets.at(cycle->next++);
    fetch(target.repo, target.filter, cycle->token, [this, cycle, repo = target.repo](Outcome<QList<CIRun>> result) {
        if (auto *runs = std::get_if<QList<CIRun>>(&result))
            cycle->runs.append(*runs);
        else
            cycle->error = repo + QStringLiteral(": ") + std::get<Failure>(result).description;
        fetchNext(cycle);
    });
}

void GitHubMonitor::lockNext(const std::shared_ptr<Cycle> &cycle, qsizetype index)
{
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
    cycle->snapshot = m_pushes;
    deploysNext(cycle, 0);
}

void GitHubMonitor::deploysNext(const std::shared_ptr<Cycle> &cycle, qsizetype index)
{
    for (qsizetype i = index; i < cycle->snapshot.size(); ++i) {
        const Push &push = cycle->snapshot.at(i);
        const std::optional<QString> commit = push.sha ? push.sha : push.head;
        if (!commit)
            continue;
        fetchDeploys(push.repo, *commit, cycle->token,
            [this, cycle, i, since = push.since, dir = push.dir](Outcome<QList<Deploy>> result) {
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

void GitHubMonitor::completeCycle(const std::shared_ptr<Cycle> &cycle)
{
    const auto matchesAnyPush = [this](const CIRun &run) {
        return std::any_of(m_pushes.begin(), m_pushes.end(), [&](const Push &push) { return push.matches(run); });
    };

    QList<CIRun> visible;
    for (const CIRun &run : std::as_const(cycle->runs)) {
        if (cycle->watched.contains(run.repo) || matchesAnyPush(run))
            visible.append(run);
    }
    const QDateTime past = distantPast();
    std::stable_sort(visible.begin(), visible.end(),
        [&past](const CIRun &a, const CIRun &b) { return a.updatedAt.value_or(past) > b.updatedAt.value_or(past); });

    for (const CIRun &run : std::as_const(visible)) {
        if (!matchesAnyPush(run))
            report(run);
    }

    for (const Push &push : std::as_const(m_pushes)) {
        report(push, runsOf(push, visible));
        if (const auto payload = deployPayload(push.deploys, push.repo, push.branch, folderName(push.dir)))
            m_state.ingest(*payload);
    }

    m_state.setCiRuns(visible.mid(0, maxRuns));
    m_state.setCiError(cycle->error);

    prunePushes(visible);
    finishCycle();
}

GitHubMonitor::Push *GitHubMonitor::findPush(const QDateTime &since, const QString &dir)
{
    for (Push &push : m_pushes) {
        if (push.since == since && push.dir == dir)
            return &push;
    }
    return nullptr;
}

// --- requests -------------------------------------------------------------------

std::optional<QUrl> GitHubMonitor::repoUrl(const QString &repo, const QString &path) const
{
    const QUrl url(apiBase().toString() + QStringLiteral("/repos/") + repo + path, QUrl::StrictMode);
    // A repository text that carries its own query or fragment would change the request.
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

QNetworkRequest GitHubMonitor::request(const QUrl &url, const QString &token) const
{
    QNetworkRequest req(url);
    req.setTransferTimeout(static_cast<int>(m_services.requestTimeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setRawHeader("Accept", "application/vnd.github+json");
    req.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
    req.setRawHeader("User-Agent", "Tarnwick");
    return req;
}

void GitHubMonitor::send(const QUrl &url, const QString &token, std::function<void(Outcome<QByteArray>)> done)
{
    QNetworkReply *reply = m_network->get(request(url, token));
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() != 200) {
            done(Failure { QStringLiteral("HTTP %1").arg(status.toInt()), status.toInt() });
            return;
        }
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
            // We never abort a request ourselves: this is the transfer timeout.
            done(Failure { QStringLiteral("The request timed out."), 0 });
            return;
        }
        if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
            done(Failure { reply->errorString(), 0 });
            return;
        }
        done(reply->readAll());
    });
}

void GitHubMonitor::fetch(const QString &repo, const std::optional<std::pair<QString, QString>> &filter,
    const QString &token, std::function<void(Outcome<QList<CIRun>>)> done)
{
    auto url = repoUrl(repo, QStringLiteral("/actions/runs"));
    if (!url) {
        done(Failure { badUrl, 0 });
        return;
    }
    QString query = QStringLiteral("per_page=") + (filter ? QStringLiteral("20") : QStringLiteral("8"));
    if (filter)
        query += u'&' + QString::fromLatin1(QUrl::toPercentEncoding(filter->first)) + u'='
            + QString::fromLatin1(QUrl::toPercentEncoding(filter->second));
    url->setQuery(query, QUrl::StrictMode);
    send(*url, token, [repo, done = std::move(done)](Outcome<QByteArray> result) {
        if (auto *failure = std::get_if<Failure>(&result)) {
            done(*failure);
            return;
        }
        done(decodeRuns(std::get<QByteArray>(result), repo));
    });
}

GitHubMonitor::Outcome<QList<CIRun>> GitHubMonitor::decodeRuns(const QByteArray &body, const QString &repo)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Failure { QStringLiteral("The answer is not valid JSON: %1 at offset %2")
                             .arg(parseError.errorString())
                             .arg(parseError.offset) };
    if (!doc.isObject())
        return Failure { QStringLiteral("The answer could not be decoded: it is not a JSON object") };
    const QJsonValue list = doc.object().value(QLatin1StringView("workflow_runs"));
    if (!list.isArray())
        return Failure { QStringLiteral("The answer could not be decoded: workflow_runs is missing or not an array") };

    QList<CIRun> runs;
    const QJsonArray array = list.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("workflow_runs[%1]").arg(i);
        if (!array.at(i).isObject())
            return Failure { QStringLiteral("The answer could not be decoded: %1 is not an object").arg(where) };
        const QJsonObject object = array.at(i).toObject();
        RunReader read(object, where);
        CIRun run;
        const auto id = read.integer("id");
        run.id = id.value_or(0);
        run.repo = repo;
        run.workflow = read.text("name").value_or(QStringLiteral("Workflow"));
        run.title = read.text("display_title").value_or(QString());
        run.branch = read.text("head_branch").value_or(QStringLiteral("\u2014"));
        run.event = read.text("event");
        run.sha = read.text("head_sha");
        run.status = read.text("status").value_or(QStringLiteral("queued"));
        run.conclusion = read.text("conclusion");
        if (const auto address = read.text("html_url")) {
            const QUrl parsed(*address, QUrl::StrictMode);
            if (parsed.isValid() && !address->isEmpty())
                run.url = parsed;
        }
        run.updatedAt = read.date("updated_at");
        run.startedAt = read.date("run_started_at");
        if (read.error())
            return Failure { *read.error() };
        runs.append(run);
    }
    return runs;
}

void GitHubMonitor::getJSON(const QString &text, const QString &token, std::function<void(Outcome<QJsonValue>)> done)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        done(Failure { badUrl, 0 });
        return;
    }
    if (!sameOriginAsApi(url)) {
        done(Failure { QStringLiteral("Refused to send the token to %1").arg(url.host()), 0 });
        return;
    }
    send(url, token, [done = std::move(done)](Outcome<QByteArray> result) {
        if (auto *failure = std::get_if<Failure>(&result)) {
            done(*failure);
            return;
        }
        // Wrapped in an array so that a bare string or number parses too.
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson("[" + std::get<QByteArray>(result) + "]", &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
            done(Failure { QStringLiteral("The answer is not valid JSON"), 0 });
            return;
        }
        done(doc.array().at(0));
    });
}

void GitHubMonitor::fetchDeploys(
    const QString &repo, const QString &sha, const QString &token, std::function<void(Outcome<QList<Deploy>>)> done)
{
    auto url = repoUrl(repo, QStringLiteral("/deployments"));
    if (!url) {
        done(Failure { badUrl, 0 });
        return;
    }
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
        for (const QJsonObject &deployment : objectList(std::get<QJsonValue>(result)).value_or(QList<QJsonObject>())) {
            if (deployment.value(QLatin1StringView("statuses_url")).isString())
                pending->append(deployment);
        }
        fetchStatuses(pending, std::make_shared<QList<Deploy>>(), token, done);
    });
}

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

// --- events ---------------------------------------------------------------------

void GitHubMonitor::report(const CIRun &run)
{
    const QString signature = run.status + u'/' + run.conclusion.value_or(QString());
    const auto previous = m_known.constFind(run.id);
    const std::optional<QString> before
        = previous == m_known.constEnd() ? std::nullopt : std::optional<QString>(previous.value());
    m_known.insert(run.id, signature);
    if (before == signature)
        return;
    if (run.status == u"completed" && !before)
        return;

    EventPayload payload;
    payload.id = QStringLiteral("gh-%1").arg(run.id);
    payload.source = QStringLiteral("ci");
    payload.title = run.workflow + QStringLiteral(" · ") + run.branch;
    payload.subtitle = run.repo + QStringLiteral(" — ") + run.title;
    payload.status = run.status == u"completed" ? rawValue(run.eventStatus()) : QStringLiteral("running");
    payload.url = urlText(run.url);
    payload.project = projectOf(run.repo);
    m_state.ingest(payload);
}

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
    payload.id = QStringLiteral("push-") + push.repo + u'-' + push.branch;
    payload.source = QStringLiteral("ci");
    payload.title = QStringLiteral("CI · ") + push.branch;
    payload.project = folderName(push.dir);
    payload.url = urlText(failed.isEmpty() ? runs.first().url : failed.first().url);
    if (!failed.isEmpty()) {
        QStringList names;
        for (const CIRun &run : std::as_const(failed))
            names.append(run.workflow);
        payload.status = QStringLiteral("failure");
        payload.subtitle = QStringLiteral("Claude's push failed: ") + names.join(QStringLiteral(", "));
    } else if (done == runs.size()) {
        payload.status = QStringLiteral("success");
        payload.subtitle = QStringLiteral("Claude's push passed · %1 workflow%2")
                               .arg(runs.size())
                               .arg(runs.size() == 1 ? QString() : QStringLiteral("s"));
    } else {
        payload.status = QStringLiteral("running");
        payload.progress = static_cast<double>(done) / static_cast<double>(runs.size());
        payload.subtitle = QStringLiteral("Claude's push · %1 of %2 done").arg(done).arg(runs.size());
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
        if (any && running)
            return age > 3600;
        if (!any && push.deploys.isEmpty())
            return age > 180;
        if (push.deploys.isEmpty())
            return true;
        const bool building
            = std::any_of(push.deploys.begin(), push.deploys.end(), [](const Deploy &d) { return !d.isFinal(); });
        return building ? age > 3600 : true;
    });
    if (m_pushes.size() != before)
        schedule();
}

// --- pushes and git ---------------------------------------------------------------

void GitHubMonitor::watchPush(const QString &dir)
{
    struct Found {
        std::optional<std::pair<QString, QString>> target;
        std::optional<QString> head;
    };
    // git -C with an empty or relative folder would read the checkout the
    // application happens to run in, not the agent's.
    if (!QDir::isAbsolutePath(dir)) {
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
            if (found.target)
                found.head = git(*runner, dir, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
            return found;
        },
        [this, dir](Found found) {
            if (found.target) {
                const auto &[repo, branch] = *found.target;
                m_pushes.removeIf([&](const Push &p) { return p.repo == repo && p.branch == branch; });
                Push push;
                push.repo = repo;
                push.branch = branch;
                push.dir = dir;
                push.since = now();
                push.head = found.head;
                m_pushes.append(push);
                schedule();
            }
            Q_EMIT pushChecked(dir);
        });
}

std::optional<QString> GitHubMonitor::git(const ProcessRunner &runner, const QString &dir, const QStringList &args)
{
    return runner.outputText(QStringLiteral("/usr/bin/git"), QStringList { QStringLiteral("-C"), dir } + args);
}

std::optional<QString> GitHubMonitor::repoSlug(const QString &url, const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    const qsizetype at = url.indexOf(host, 0, Qt::CaseSensitive);
    if (at < 0)
        return std::nullopt;
    QString rest = url.mid(at + host.size() + 1);
    if (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.endsWith(QStringLiteral(".git")))
        rest.chop(4);
    const QStringList pieces = rest.split(u'/', Qt::SkipEmptyParts);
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
    if (!branch || *branch == u"HEAD")
        return std::nullopt;
    return std::pair(*repo, *branch);
}
