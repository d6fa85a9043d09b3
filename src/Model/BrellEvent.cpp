/*
 * Converts the shared records to and from their text and JSON forms and holds the small rules that
 * belong to them. A report's bytes pass through decode to fromJson, which either yields a full
 * EventPayload or refuses the whole body; encode and toJson go the other way. AgentPlan changes
 * its list of steps through apply, and its other methods only read that list. CIRun and DevPort
 * derive a status, a project name and an address from their own fields.
 */
#include "Model/BrellEvent.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// The order must match the EventStatus enumerators, because both conversions below cast between
// array index and enum value: "waiting" sits at index 2, as EventStatus::waiting does.
constexpr std::array statusNames { u"info", u"running", u"waiting", u"success", u"failure", u"warning" };

} // namespace

std::optional<EventStatus> eventStatusFromRaw(const QString &raw)
{
    for (size_t i = 0; i < statusNames.size(); ++i) {
        if (raw == QStringView(statusNames[i]))
            return static_cast<EventStatus>(i);
    }
    return std::nullopt;
}

QString rawValue(EventStatus status)
{
    return QStringView(statusNames[static_cast<size_t>(status)]).toString();
}

QList<EventStatus> allEventStatuses()
{
    return { EventStatus::info, EventStatus::running, EventStatus::waiting, EventStatus::success, EventStatus::failure,
        EventStatus::warning };
}

const QSet<QString> &BrellEvent::agentSources()
{
    // Built on the first call and kept until the process exits, so the returned reference stays
    // valid between calls.
    static const QSet<QString> sources { QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("cursor"),
        QStringLiteral("aider"), QStringLiteral("agent"), QStringLiteral("gemini"), QStringLiteral("copilot"),
        QStringLiteral("opencode") };
    return sources;
}

bool isWebUrl(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QString agentName(const QString &source)
{
    if (source == u"codex")
        return QStringLiteral("Codex");
    if (source == u"cursor")
        return QStringLiteral("Cursor");
    if (source == u"aider")
        return QStringLiteral("Aider");
    if (source == u"gemini")
        return QStringLiteral("Gemini");
    if (source == u"copilot")
        return QStringLiteral("Copilot");
    if (source == u"opencode")
        return QStringLiteral("opencode");
    return QStringLiteral("Claude");
}

// --- EventPayload ---------------------------------------------------------

namespace {

// Reads one optional member; false when it is present with the wrong type.
bool readString(const QJsonObject &o, QLatin1StringView key, std::optional<QString> &out)
{
    const QJsonValue v = o.value(key);
    // An absent or null member counts as read and leaves out untouched, so the optional stays
    // empty.
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readNumber(const QJsonObject &o, QLatin1StringView key, std::optional<double> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}

bool readBool(const QJsonObject &o, QLatin1StringView key, std::optional<bool> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

} // namespace

std::optional<EventPayload> EventPayload::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    EventPayload p;
    using namespace Qt::Literals::StringLiterals;
    // The chain stops at the first member of the wrong type, and one such member discards the
    // whole payload: {"title":"Build","progress":"50"} gives none, because progress is a string.
    const bool ok = readString(o, "id"_L1, p.id) && readString(o, "source"_L1, p.source)
        && readString(o, "title"_L1, p.title) && readString(o, "subtitle"_L1, p.subtitle)
        && readString(o, "status"_L1, p.status) && readNumber(o, "progress"_L1, p.progress)
        && readString(o, "url"_L1, p.url) && readString(o, "project"_L1, p.project) && readString(o, "app"_L1, p.app)
        && readNumber(o, "ttl"_L1, p.ttl) && readBool(o, "sound"_L1, p.sound);
    if (!ok)
        return std::nullopt;
    return p;
}

std::optional<EventPayload> EventPayload::decode(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A valid document can still be an array, which is refused here as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

QJsonObject EventPayload::toJson() const
{
    QJsonObject o;
    // Tests whether the optional holds a value, not what it holds, so an empty string, 0 and false
    // are still written.
    auto put = [&o](const char *key, const auto &member) {
        if (member)
            o.insert(QLatin1StringView(key), *member);
    };
    put("id", id);
    put("source", source);
    put("title", title);
    put("subtitle", subtitle);
    put("status", status);
    put("progress", progress);
    put("url", url);
    put("project", project);
    put("app", app);
    put("ttl", ttl);
    put("sound", sound);
    return o;
}

QByteArray EventPayload::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

// --- AgentPlan ------------------------------------------------------------

namespace {

const QString kPending = QStringLiteral("pending");
const QString kInProgress = QStringLiteral("in_progress");
const QString kCompleted = QStringLiteral("completed");
const QString kDeleted = QStringLiteral("deleted");

} // namespace

void AgentPlan::apply(const Update &update)
{
    if (const auto *r = std::get_if<Replace>(&update)) {
        steps = r->steps;
    } else if (const auto *a = std::get_if<Add>(&update)) {
        // Adding to a plan whose live steps are all completed starts a new plan. With A completed
        // and B deleted, adding C leaves only C. The emptiness test is needed because all_of is
        // true for an empty list; without it a plan of deleted steps alone would be cleared too.
        const QList<Step> liveSteps = live();
        const bool finished = !liveSteps.isEmpty()
            && std::all_of(liveSteps.begin(), liveSteps.end(), [](const Step &s) { return s.status == kCompleted; });
        if (finished)
            steps.clear();
        steps.append(Step { a->title, kPending });
    } else if (const auto *s = std::get_if<Set>(&update)) {
        // The index counts deleted steps as well, since they stay in the list; one outside the
        // list is ignored.
        if (s->index >= 0 && s->index < steps.size())
            steps[s->index].status = s->status;
    } else {
        // Advance completes the first step in progress, then starts the first pending one:
        // completed, in_progress, pending becomes completed, completed, in_progress. Each loop
        // breaks after one change so that a single update moves the plan by one step.
        for (Step &step : steps) {
            if (step.status == kInProgress) {
                step.status = kCompleted;
                break;
            }
        }
        for (Step &step : steps) {
            if (step.status == kPending) {
                step.status = kInProgress;
                break;
            }
        }
    }
}

QList<AgentPlan::Step> AgentPlan::live() const
{
    QList<Step> result;
    for (const Step &s : steps) {
        if (s.status != kDeleted)
            result.append(s);
    }
    return result;
}

qsizetype AgentPlan::done() const
{
    return std::count_if(steps.begin(), steps.end(), [](const Step &s) { return s.status == kCompleted; });
}

std::optional<AgentPlan::Step> AgentPlan::current() const
{
    for (const Step &s : steps) {
        if (s.status == kInProgress)
            return s;
    }
    return std::nullopt;
}

// --- CIRun and DevPort ----------------------------------------------------

EventStatus CIRun::eventStatus() const
{
    // The conclusion is looked at only once the run has completed; a queued run therefore counts
    // as running.
    if (status != QLatin1StringView("completed"))
        return EventStatus::running;
    if (!conclusion)
        return EventStatus::info;
    const QString &c = *conclusion;
    if (c == QLatin1StringView("success"))
        return EventStatus::success;
    for (const char *word : { "failure", "timed_out", "startup_failure" }) {
        if (c == QLatin1StringView(word))
            return EventStatus::failure;
    }
    for (const char *word : { "cancelled", "skipped", "neutral", "stale" }) {
        if (c == QLatin1StringView(word))
            return EventStatus::warning;
    }
    return EventStatus::info;
}

std::optional<QString> DevPort::project(const QString &home) const
{
    if (!folder)
        return std::nullopt;
    // The added slash keeps a sibling such as /home/user2 from passing as part of /home/user.
    const QString inside = home + u'/';
    if (!folder->startsWith(inside) || folder->startsWith(home + QStringLiteral("/Library/")))
        return std::nullopt;
    QString path = *folder;
    // Without this, /home/user/app/ would give an empty name instead of "app".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> DevPort::project() const
{
    return project(QDir::homePath());
}

QUrl DevPort::url() const
{
    return QUrl(QStringLiteral("http://localhost:") + QString::number(port));
}

QString rawValue(ApprovalAnswer answer)
{
    switch (answer) {
    case ApprovalAnswer::allow:
        return QStringLiteral("allow");
    case ApprovalAnswer::always:
        return QStringLiteral("always");
    case ApprovalAnswer::deny:
        return QStringLiteral("deny");
    }
    return {};
}

std::optional<ApprovalAnswer> approvalAnswer(QStringView word)
{
    // Comparing against rawValue keeps the two directions in step. The match is exact, so "Allow"
    // gives none.
    for (const ApprovalAnswer answer : { ApprovalAnswer::allow, ApprovalAnswer::always, ApprovalAnswer::deny })
        if (word == rawValue(answer))
            return answer;
    return std::nullopt;
}
