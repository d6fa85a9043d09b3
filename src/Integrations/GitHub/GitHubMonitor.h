#pragma once
// GitHubMonitor: polls the GitHub REST API for the Actions runs of the watched
// repositories and of the pushes that coding agents make, keeps the store's CI
// list and error line current, and posts run, push and deployment events.

#include "Model/BrellEvent.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class BrellState;
class Clock;
class ProcessRunner;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

class GitHubMonitor : public QObject {
    Q_OBJECT
public:
    // Blocking token lookup; the monitor calls it off the main thread.
    using TokenSource = std::function<std::optional<QString>()>;

    struct Services {
        const Clock *clock = nullptr; // the system clock when null
        std::shared_ptr<const ProcessRunner> runner; // runs git; the real one when null
        TokenSource token; // no token when empty
        std::chrono::milliseconds requestTimeout { 15000 };
    };

    // A failed request: what the user reads, and the HTTP status when there was one.
    struct Failure {
        QString description;
        int status = 0;
    };
    template <typename T> using Outcome = std::variant<T, Failure>;

    // One deployment of a pushed commit.
    struct Deploy {
        QString environment;
        QString state;
        std::optional<QUrl> url;
        bool operator==(const Deploy &) const = default;

        // success, failure, error and inactive; anything else is still building.
        bool isFinal() const;
    };

    // One agent's push being followed, identified by since and dir together.
    struct Push {
        QString repo;
        QString branch;
        QString dir;
        // The source word of the agent that pushed ("claude", "codex"), for the texts.
        QString agent = QStringLiteral("claude");
        QDateTime since;
        std::optional<QString> head;
        std::optional<QString> sha;
        QList<Deploy> deploys;
        bool operator==(const Push &) const = default;

        bool matches(const CIRun &run) const;
    };

    static constexpr std::chrono::seconds interval { 45 };
    static constexpr std::chrono::seconds pushInterval { 12 };
    static constexpr qsizetype maxRuns = 40;

    GitHubMonitor(BrellState &state, Services services, QObject *parent = nullptr);
    ~GitHubMonitor() override;

    // schedule(), then one poll right away (queued on the main thread).
    void start();
    // Restarts the repeating timer: 45 s, or 12 s while pushes are watched.
    void schedule();
    // One poll cycle; a call while a cycle runs is dropped.
    void poll();
    // Follows an agent's push from the git checkout in dir (asynchronous); agent
    // is the source word of the agent that pushes.
    void watchPush(const QString &dir, const QString &agent = QStringLiteral("claude"));

    bool isPolling() const { return m_polling; }
    const QList<Push> &pushes() const { return m_pushes; }
    // The current timer period; none before the first schedule().
    std::optional<std::chrono::milliseconds> timerInterval() const;

    // --- requests -----------------------------------------------------------
    // The runs of one repository, optionally filtered by one query item.
    void fetch(const QString &repo, const std::optional<std::pair<QString, QString>> &filter, const QString &token,
        std::function<void(Outcome<QList<CIRun>>)> done);
    // GET with a 15 s timeout and the four GitHub headers.
    QNetworkRequest request(const QUrl &url, const QString &token) const;
    // Any JSON answer of the API.
    void getJSON(const QString &url, const QString &token, std::function<void(Outcome<QJsonValue>)> done);
    // The deployments of a commit with the state of each one's newest status.
    void fetchDeploys(const QString &repo, const QString &sha, const QString &token,
        std::function<void(Outcome<QList<Deploy>>)> done);

    // The runs of an answer, strictly decoded; an error text when the body does not decode.
    static Outcome<QList<CIRun>> decodeRuns(const QByteArray &body, const QString &repo);

    // --- events ---------------------------------------------------------------
    // Records the run's state and posts its event when the state changed.
    void report(const CIRun &run);
    // Posts the CI summary of a push from the runs that match it.
    void report(const Push &push, const QList<CIRun> &runs);
    static std::optional<EventPayload> deployPayload(
        const QList<Deploy> &deploys, const QString &repo, const QString &branch, const QString &project);
    // Forgets finished and stale pushes.
    void prunePushes(const QList<CIRun> &visible);

    // --- git ------------------------------------------------------------------
    // The trimmed output of /usr/bin/git -C dir args; none on failure or no output. Blocking.
    static std::optional<QString> git(const ProcessRunner &runner, const QString &dir, const QStringList &args);
    // owner/name of a remote URL on the GitHub web host.
    static std::optional<QString> repoSlug(const QString &url, const QString &host);
    // The repository and checked-out branch of a checkout. Blocking.
    static std::optional<std::pair<QString, QString>> gitTarget(
        const ProcessRunner &runner, const QString &dir, const QString &host);

Q_SIGNALS:
    // After every poll cycle that ran (not after a dropped one).
    void pollFinished();
    // After watchPush() has settled, whether the push is watched or not.
    void pushChecked(const QString &dir);

private:
    struct Cycle;

    void finishCycle();
    void fetchNext(const std::shared_ptr<Cycle> &cycle);
    void lockNext(const std::shared_ptr<Cycle> &cycle, qsizetype index);
    void deploysNext(const std::shared_ptr<Cycle> &cycle, qsizetype index);
    void completeCycle(const std::shared_ptr<Cycle> &cycle);
    void fetchStatuses(const std::shared_ptr<QList<QJsonValue>> &pending, const std::shared_ptr<QList<Deploy>> &found,
        const QString &token, const std::function<void(Outcome<QList<Deploy>>)> &done);
    // Sends a GET and hands back the body of a 200 answer.
    void send(const QUrl &url, const QString &token, std::function<void(Outcome<QByteArray>)> done);
    Push *findPush(const QDateTime &since, const QString &dir);
    QDateTime now() const;
    QUrl apiBase() const;
    // The API address of one repository's path; none when the repository text would
    // make it another address.
    std::optional<QUrl> repoUrl(const QString &repo, const QString &path) const;
    bool sameOriginAsApi(const QUrl &url) const;

    BrellState &m_state;
    Services m_services;
    std::unique_ptr<Clock> m_ownClock;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_timer = nullptr;
    QHash<qint64, QString> m_known;
    bool m_polling = false;
    QList<Push> m_pushes;
};
