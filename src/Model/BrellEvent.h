#pragma once
// The value records every subsystem exchanges: events, payloads, agent state,
// approvals, edit previews, CI runs and dev ports.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

enum class EventStatus { info, running, waiting, success, failure, warning };

// Exact, case-sensitive match of a raw value; none for anything else.
std::optional<EventStatus> eventStatusFromRaw(const QString &raw);
QString rawValue(EventStatus status);
// Every status in declaration order.
QList<EventStatus> allEventStatuses();

struct BrellEvent {
    QString id;
    QString source;
    QString title;
    std::optional<QString> subtitle;
    EventStatus status = EventStatus::info;
    std::optional<double> progress;
    std::optional<QUrl> url;
    std::optional<QString> project;
    std::optional<QString> app;
    // The sender's own window and pane (the X-Brell-Window header's text).
    std::optional<QString> window;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const BrellEvent &) const = default;

    // Source words of coding agents.
    static const QSet<QString> &agentSources();
    bool isAgent() const { return agentSources().contains(source); }
};

// The name by which texts refer to the agent behind a source ("Codex" for
// "codex"); "Claude" for Claude Code and for any source that names no agent of
// its own, as the texts have always read.
QString agentName(const QString &source);

// Whether the views open this address when clicked: http and https only. Any
// other scheme (file:, javascript:, a desktop file's, an unknown one) would be
// handed to whatever program claims it; such a URL is shown as text instead.
bool isWebUrl(const QUrl &url);

// The JSON body by which an event is reported. Every member is optional.
struct EventPayload {
    std::optional<QString> id;
    std::optional<QString> source;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> status;
    std::optional<double> progress;
    std::optional<QString> url;
    std::optional<QString> project;
    std::optional<QString> app;
    // Not a JSON member: the routes set it from the X-Brell-Window header.
    std::optional<QString> window;
    std::optional<double> ttl;
    std::optional<bool> sound;

    bool operator==(const EventPayload &) const = default;

    // Strict decoding: a member of the wrong JSON type, a non-object or
    // unparsable JSON gives none; null counts as absent; unknown keys are ignored.
    static std::optional<EventPayload> fromJson(const QJsonValue &value);
    static std::optional<EventPayload> decode(const QByteArray &json);
    // Only the members that have a value.
    QJsonObject toJson() const;
    QByteArray encode() const;
};

struct AgentPlan {
    struct Step {
        QString title;
        QString status;
        bool operator==(const Step &) const = default;
    };

    struct Replace {
        QList<Step> steps;
        bool operator==(const Replace &) const = default;
    };
    struct Add {
        QString title;
        bool operator==(const Add &) const = default;
    };
    struct Set {
        qint64 index = 0;
        QString status;
        bool operator==(const Set &) const = default;
    };
    struct Advance {
        bool operator==(const Advance &) const = default;
    };
    using Update = std::variant<Replace, Add, Set, Advance>;

    QList<Step> steps;

    bool operator==(const AgentPlan &) const = default;

    void apply(const Update &update);
    // Steps that are not "deleted", in order.
    QList<Step> live() const;
    // How many live steps are "completed".
    qsizetype done() const;
    // The first live step "in_progress".
    std::optional<Step> current() const;
};

struct Subagent {
    QString id;
    QString type;
    std::optional<QString> activity;
    QDateTime startedAt;
    QDateTime updatedAt;
    bool operator==(const Subagent &) const = default;
};

struct SessionUsage {
    std::optional<double> context;
    std::optional<double> cost;
    bool operator==(const SessionUsage &) const = default;
};

struct Quota {
    std::optional<double> fiveHour;
    std::optional<QDateTime> fiveHourResets;
    std::optional<double> week;
    std::optional<QDateTime> weekResets;
    bool operator==(const Quota &) const = default;
};

struct FileDiff {
    enum class Kind { context, removed, added };
    struct Line {
        Kind kind = Kind::context;
        QString text;
        bool operator==(const Line &) const = default;
    };

    QList<Line> lines;
    qint64 added = 0;
    qint64 removed = 0;
    bool newFile = false;
    bool operator==(const FileDiff &) const = default;
};

struct Approval {
    std::optional<QString> risk;
    bool canAlways = false;
    std::optional<FileDiff> diff;
    QDateTime shownAt;
    bool operator==(const Approval &) const = default;
};

enum class ApprovalAnswer { allow, always, deny };
// "allow", "always", "deny": the answer's word on the wire and on the command line.
QString rawValue(ApprovalAnswer answer);
std::optional<ApprovalAnswer> approvalAnswer(QStringView word);

struct CIRun {
    qint64 id = 0;
    QString repo;
    QString workflow;
    QString title;
    QString branch;
    std::optional<QString> sha;
    std::optional<QString> event;
    QString status;
    std::optional<QString> conclusion;
    std::optional<QUrl> url;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> startedAt;
    bool operator==(const CIRun &) const = default;

    // The event status the run stands for.
    EventStatus eventStatus() const;
};

struct DevPort {
    qint64 port = 0;
    qint32 pid = 0;
    QString command;
    std::optional<QString> folder;
    std::optional<qint32> parent;
    // Left running after its terminal or agent went away, as the port scanner
    // judged it (the parent alone cannot say: the adopter may be the user's
    // service manager).
    bool orphan = false;
    bool operator==(const DevPort &) const = default;

    // The folder's own name when it lies inside home (but not home/Library).
    std::optional<QString> project(const QString &home) const;
    std::optional<QString> project() const;
    QUrl url() const;
};
