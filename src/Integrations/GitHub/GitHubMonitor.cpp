/*
 * Runs each poll as a chain of callbacks that share one Cycle object. poll() collects the
 * repositories and pushes to ask about and gets the token, fetchNext() requests their runs one
 * after another, and completeCycle() turns the result into events and the visible list. m_polling
 * keeps cycles from overlapping and is released only by finishCycle(), so every path through the
 * chain has to end there. m_known carries each run's last state from one cycle to the next, which
 * is how report() recognises a change.
 */
#include "Integrations/GitHub/GitHubMonitor.h"
#include "Integrations/GitHub/GitHubMonitorShared.h"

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

using namespace GitHubShared;

namespace {

const QString noTokenMessage = QStringLiteral("Add a token in Settings or run: gh auth login");

std::optional<QString> projectOf(const QString &repo)
{
    const QString last = lastComponent(repo);
    if (last.isEmpty())
        return std::nullopt;
    return last;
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
    // The object is kept by reference, so it must outlive the reader; the text for the error
    // message is kept by value.
    RunReader(const QJsonObject &object, QString where)
        : m_object(object)
        , m_where(std::move(where))
    {
    }

    // A missing or null member is a normal absence and leaves no error; only a value of another
    // type is a fault. Callers can therefore put a default behind it with value_or().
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

    // Unlike text(), this treats a missing or null member as a fault. A fraction fails the round
    // trip through qint64: 1.5 becomes 1, which no longer equals the original.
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
        // Only the first fault is kept, so the message names the earliest field that failed, for
        // example "workflow_runs[2].id is missing" inside its sentence.
        if (!m_error)
            m_error = QStringLiteral("The answer could not be decoded: %1.%2 %3")
                          .arg(m_where, QLatin1StringView(key), QLatin1StringView(what));
    }

    const QJsonObject &m_object;
    QString m_where;
    std::optional<QString> m_error;
};

} // namespace

GitHubMonitor::GitHubMonitor(BrellState &state, Services services, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_services(std::move(services))
{
    if (!m_services.clock) {
        // The services hold only a plain pointer to the clock, so the monitor's own one is kept
        // alive in m_ownClock.
        m_ownClock = std::make_unique<SystemClock>();
        m_services.clock = m_ownClock.get();
    }
    if (!m_services.runner)
        m_services.runner = std::make_shared<SystemProcessRunner>();
}

// Defined here and not in the header, where Clock is only declared: destroying the unique_ptr
// needs the complete type.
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
    // Queued, so start() returns before the first cycle begins and the caller can still connect to
    // the signals.
    QMetaObject::invokeMethod(this, &GitHubMonitor::poll, Qt::QueuedConnection);
}

void GitHubMonitor::schedule()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &GitHubMonitor::poll);
    }
    // Starting an active timer restarts it with the new period. The period is chosen only here, so
    // a change between no pushes and some takes effect with the next call.
    m_timer->start(m_pushes.isEmpty() ? std::chrono::milliseconds(interval) : std::chrono::milliseconds(pushInterval));
}

// --- the poll cycle -----------------------------------------------------------

void GitHubMonitor::poll()
{
    if (m_polling)
        return;
    // Stays set across all the asynchronous steps; a path that missed finishCycle() would make
    // every later poll return at once.
    m_polling = true;

    // Shared because the cycle outlives this call: the callbacks hold it until the last one has
    // run.
    auto cycle = std::make_shared<Cycle>();
    cycle->watched = Prefs::githubRepos();
    for (const QString &repo : std::as_const(cycle->watched))
        cycle->targets.append({ repo, std::nullopt });
    for (const Push &push : std::as_const(m_pushes)) {
        // A known commit asks for exactly its runs; until then the branch is the closest filter,
        // which can also bring in runs of other commits.
        if (push.sha)
            cycle->targets.append({ push.repo, std::pair(QStringLiteral("head_sha"), *push.sha) });
        else
            cycle->targets.append({ push.repo, std::pair(QStringLiteral("branch"), push.branch) });
    }

    // With nothing to ask about, the list and the error line are cleared and no token is looked
    // up.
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
            // Only the error line changes here; the runs from an earlier cycle stay in the list.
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
        // The same run can arrive twice, once from its watched repository and once from a push in
        // it. The first copy is kept, and the order is unchanged.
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
    // The index moves on before the request, since fetch() can call back at once for a bad
    // address; otherwise the nested fetchNext() would take the same target again without end. The
    // target is copied for the same nesting.
    const Cycle::Target target = cycle->targets.at(cycle->next++);
    fetch(target.repo, target.filter, cycle->token, [this, cycle, repo = target.repo](Outcome<QList<CIRun>> result) {
        // A failed target does not stop the cycle: the runs of the others are still shown, and the
        // error line names the last target that failed.
        if (auto *runs = std::get_if<QList<CIRun>>(&result))
            cycle->runs.append(*runs);
        else
            cycle->error = repo + QStringLiteral(": ") + std::get<Failure>(result).description;
        fetchNext(cycle);
    });
}

// Works with the pushes as they are now, not with those at the start of the cycle. Runs that came
// in through a push's filter are dropped here unless their repository is watched or they match a
// current push.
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
    // Newest first; a run without an update time is compared as if from the distant past and so
    // goes to the end. The stable sort keeps runs with equal times in the order in which they were
    // fetched.
    std::stable_sort(visible.begin(), visible.end(),
        [&past](const CIRun &a, const CIRun &b) { return a.updatedAt.value_or(past) > b.updatedAt.value_or(past); });

    for (const CIRun &run : std::as_const(visible)) {
        // Runs that belong to a push are left to the summary posted for that push below, so they
        // do not raise a second event of their own.
        if (!matchesAnyPush(run))
            report(run);
    }

    for (const Push &push : std::as_const(m_pushes)) {
        report(push, runsOf(push, visible));
        if (const auto payload = deployPayload(push.deploys, push.repo, push.branch, folderName(push.dir)))
            m_state.ingest(*payload);
    }

    // Only the displayed list is cut to maxRuns; the events above and the pruning below work with
    // all the visible runs.
    m_state.setCiRuns(visible.mid(0, maxRuns));
    m_state.setCiError(cycle->error);

    // Pruning comes after the reports, so a push that has just finished still gets its last
    // summary before it is forgotten. finishCycle() goes last because it lets the next poll in and
    // tells listeners that the state is up to date.
    prunePushes(visible);
    finishCycle();
}

// --- requests -------------------------------------------------------------------

std::optional<QUrl> GitHubMonitor::repoUrl(const QString &repo, const QString &path) const
{
    // Plain concatenation, so the text decides where the path ends: with "owner/name?x=1" the
    // appended path would land in the query.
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

// Calls done once per request, with the body of a 200 answer or with a Failure. The monitor is the
// context of the connection, so done is not called after the monitor has been destroyed.
void GitHubMonitor::send(const QUrl &url, const QString &token, std::function<void(Outcome<QByteArray>)> done)
{
    // Made at the first request: most users never poll, and the network
    // stack is a megabyte of memory for nothing until then.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // A redirect may only stay on the API's own origin: the token goes with it.
        m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
    QNetworkReply *reply = m_network->get(request(url, token));
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // Deferred because this code runs inside the reply's own signal, and the reply is still
        // read below.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Tested before the reply's error, because Qt also reports answers such as 404 as errors:
        // this way the caller gets "HTTP 404" and the status number instead of a general network
        // text.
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
        // This path calls back before fetch() returns, while a request that was sent calls back
        // later; callers have to cope with both.
        done(Failure { badUrl, 0 });
        return;
    }
    // A filtered request asks for up to 20 runs, a plain look at a repository for 8.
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

// All or nothing: a single run that does not decode fails the whole answer, and the runs read
// before it are discarded. An empty array is a valid answer with no runs.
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
        // The 0 is never returned: a missing id has already set the reader's error, which ends the
        // decoding further down.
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
            // An address that does not parse just leaves the run without a link, unlike a
            // malformed date, which fails the answer.
            if (parsed.isValid() && !address->isEmpty())
                run.url = parsed;
        }
        run.updatedAt = read.date("updated_at");
        run.startedAt = read.date("run_started_at");
        // One check after all the fields is enough, because the reader remembers its first fault.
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
    // The address is supplied by the caller, and send() attaches the token to whatever it is
    // given, so the origin has to be compared before that.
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
        // The body "main", quotes included, becomes ["main"] and parses. The size check then
        // refuses an empty body, which gives no element, and one like 1,2, which gives two.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + std::get<QByteArray>(result) + "]", &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
            done(Failure { QStringLiteral("The answer is not valid JSON"), 0 });
            return;
        }
        done(doc.array().at(0));
    });
}

// --- events ---------------------------------------------------------------------

void GitHubMonitor::report(const CIRun &run)
{
    // Status and conclusion together form the state that is compared: "in_progress/" followed by
    // "completed/success" is a change.
    const QString signature = run.status + u'/' + run.conclusion.value_or(QString());
    const auto previous = m_known.constFind(run.id);
    // Copied out before the insert below, which overwrites the entry that the iterator points to.
    const std::optional<QString> before
        = previous == m_known.constEnd() ? std::nullopt : std::optional<QString>(previous.value());
    // Recorded before both early returns, so a run that is passed over in silence is still known
    // in the next cycle.
    m_known.insert(run.id, signature);
    if (before == signature)
        return;
    // A run that is already complete when first seen finished before it was being followed, so it
    // is only remembered. One first seen as queued is posted, and posted again when it completes.
    if (run.status == u"completed" && !before)
        return;

    EventPayload payload;
    // Built from the run's id alone, so all the events of one run carry the same id.
    payload.id = QStringLiteral("gh-%1").arg(run.id);
    payload.source = QStringLiteral("ci");
    payload.title = run.workflow + QStringLiteral(" · ") + run.branch;
    payload.subtitle = run.repo + QStringLiteral(" — ") + run.title;
    payload.status = run.status == u"completed" ? rawValue(run.eventStatus()) : QStringLiteral("running");
    payload.url = urlText(run.url);
    payload.project = projectOf(run.repo);
    m_state.ingest(payload);
}
