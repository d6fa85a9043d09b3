// The store's coding-agent half: permission requests held for the user,
// reminders of waiting agents, plans, subagents, usage warnings and the
// summary of what happened while the user was away.

#include "Model/BrellState.h"

#include <QLocale>
#include <QMetaObject>

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Both guards are compared with <=, so an ordinary request takes an answer from 701 ms after it
// was shown and a risky one from 1501 ms.
constexpr qint64 answerGuardMs = 700;
constexpr qint64 riskyAnswerGuardMs = 1500;
constexpr qint64 nudgeAfterMs = 300'000;
constexpr qint64 awaySummaryAfterMs = 60'000;

// The number with its fraction cut off, in decimal.
QString wholePercent(double value)
{
    // Infinity and NaN have no whole part to print, and casting them to an integer would be
    // undefined.
    if (!std::isfinite(value))
        return u"0"_s;
    // Clamped before the cast because a double outside the range of qint64 cannot be converted
    // safely. Cutting rather than rounding means 84.9 reads "84", never a limit that has not been
    // reached.
    return QString::number(static_cast<qint64>(std::clamp(std::trunc(value), -1e15, 1e15)));
}

} // namespace

// --- approvals ----------------------------------------------------------------

BrellState::ApprovalCancel BrellState::askApproval(const EventPayload &payload, const std::optional<QString> &risk,
    bool canAlways, const std::optional<FileDiff> &diff, ApprovalReply reply)
{
    // An id that is already held passes even at the cap, because its new request replaces the old
    // one and the number held does not grow. A dismissal passes too, as it adds no request. With
    // 32 held, a request under a new id is handed back.
    if (!m_approvalWaiters.contains(payload.id.value_or(QString())) && m_approvalWaiters.size() >= maxHeldApprovals
        && payload.status.value_or(QString()).toLower() != u"dismiss") {
        // Too many held already: the agent asks in its own way, as after a hand-back.
        EventPayload back = payload;
        back.subtitle = handBackSubtitle(payload.subtitle);
        ingest(back);
        reply(std::nullopt);
        // Nothing was stored for this request, so there is nothing for the caller to cancel.
        return [] {};
    }
    // Reporting resolves, without an answer, any request still held under this id.
    const std::optional<BrellEvent> event = ingest(payload);
    if (!event) {
        reply(std::nullopt);
        return [] {};
    }
    // Taken from the stored event, since an id can be cut on storing; approvals, waiters and
    // events must share the same key.
    const QString id = event->id;
    // The time stored here starts the guard that answer() checks.
    m_approvals.insert(id, Approval { risk, canAlways, diff, now() });

    // Cleared when this waiter is resumed, so that a late cancellation cannot
    // end a newer request held under the same id.
    auto pending = std::make_shared<bool>(true);
    m_approvalWaiters.insert(id, [reply = std::move(reply), pending](std::optional<ApprovalAnswer> answer) {
        *pending = false;
        reply(answer);
    });
    Q_EMIT changed();

    // The handle holds the flag weakly while the stored waiter owns it, so the flag expires with
    // the waiter and a handle kept for long does not keep the request's state alive.
    return [store = QPointer<BrellState>(this), id, pending = std::weak_ptr<bool>(pending)] {
        const QPointer<BrellState> target = store;
        if (!target)
            return;
        // Queued even when the caller is already on the store's thread, so a cancellation never
        // changes the store in the middle of the caller's work. Store and flag are checked again
        // inside, because the request may have ended before the call is delivered.
        QMetaObject::invokeMethod(
            target.data(),
            [target, id, pending] {
                const auto flag = pending.lock();
                if (target && flag && *flag) {
                    target->resolveApproval(id, std::nullopt);
                    // An event that holds a request is exempt from maxEvents; released, it counts
                    // again and the list may be over the cap.
                    if (target->trimEvents())
                        Q_EMIT target->changed();
                }
            },
            Qt::QueuedConnection);
    };
}

// Ends a request in a fixed order: approval and waiter are removed, the waiter runs, and then the
// event is looked up afresh, since the waiter may have changed the list. The event is edited here
// just for an end without an answer; answer() does it for a real one.
void BrellState::resolveApproval(const QString &id, std::optional<ApprovalAnswer> answer)
{
    const bool hadApproval = m_approvals.remove(id) > 0;
    // Taken out before it runs, so that a waiter is resumed exactly once even
    // when resuming it changes the store again.
    const auto waiter = m_approvalWaiters.take(id);
    if (!waiter) {
        if (hadApproval)
            Q_EMIT changed();
        return;
    }
    waiter(answer);
    if (!answer) {
        for (BrellEvent &e : m_events) {
            if (e.id != id)
                continue;
            // An event that has already moved on from waiting keeps its status and subtitle.
            if (e.status == EventStatus::waiting) {
                e.status = EventStatus::info;
                e.subtitle = u"Answered in the terminal"_s;
            }
            e.updatedAt = now();
            break;
        }
    }
    Q_EMIT changed();
}

// Unlike resolveApproval(), this leaves the event waiting and its updatedAt untouched. Its
// nudgeKey() therefore stays the same, and the five minutes until a reminder still run from the
// last report.
void BrellState::handBackApproval(const QString &id)
{
    const auto waiter = m_approvalWaiters.take(id);
    if (!waiter)
        return;
    m_approvals.remove(id);
    waiter(std::nullopt);
    for (BrellEvent &e : m_events) {
        if (e.id == id) {
            if (e.status == EventStatus::waiting)
                e.subtitle = handBackSubtitle(e.subtitle);
            break;
        }
    }
    Q_EMIT changed();
}

QString BrellState::handBackSubtitle(const std::optional<QString> &subtitle)
{
    static const QString suffix = u"answer in the terminal"_s;
    if (!subtitle || subtitle->trimmed().isEmpty())
        return u"Answer in the terminal"_s;
    if (subtitle->endsWith(suffix))
        return *subtitle;
    // For example, "Run tests" becomes "Run tests · answer in the terminal"; given that text
    // again, the check above returns it unchanged.
    return *subtitle + u" · "_s + suffix;
}

// All guards come before resolveApproval(), so an answer that is turned away leaves the request
// held and the user can answer again.
BrellState::AnswerOutcome BrellState::answer(const QString &id, ApprovalAnswer answer)
{
    const auto found = m_approvals.constFind(id);
    if (found == m_approvals.cend())
        return AnswerOutcome::nothingWaiting;
    const Approval approval = *found;
    // Guards against a click or key meant for something else as the request appears.
    if (approval.shownAt.msecsTo(now()) <= (approval.risk ? riskyAnswerGuardMs : answerGuardMs))
        return AnswerOutcome::tooEarly;
    if (answer == ApprovalAnswer::always && !approval.canAlways)
        return AnswerOutcome::notOffered;
    resolveApproval(id, answer);

    bool changedEvents = false;
    for (BrellEvent &e : m_events) {
        if (e.id != id)
            continue;
        // Denied or allowed, the agent carries on working, so the event goes back to running.
        // Allowing keeps the subtitle as it was.
        e.status = EventStatus::running;
        if (answer == ApprovalAnswer::deny)
            e.subtitle = u"Denied · "_s + agentName(e.source) + u" is adjusting"_s;
        e.updatedAt = now();
        changedEvents = true;
        break;
    }
    // Answered, the event counts against the cap again.
    if (trimEvents() || changedEvents)
        Q_EMIT changed();
    return AnswerOutcome::answered;
}

BrellState::AnswerOutcome BrellState::answerFromKeyboard(ApprovalAnswer answer)
{
    std::optional<QString> target;
    // The request on show wins. If the live event holds none, the first event in list order that
    // does is taken.
    if (const auto shown = live(); shown && m_approvals.contains(shown->id)) {
        target = shown->id;
    } else {
        for (const BrellEvent &e : m_events) {
            if (m_approvals.contains(e.id)) {
                target = e.id;
                break;
            }
        }
    }
    if (!target)
        return AnswerOutcome::nothingWaiting;
    // A risky request can be denied from the keyboard but approved only by pointer.
    if (answer != ApprovalAnswer::deny && m_approvals.value(*target).risk)
        return AnswerOutcome::risky;
    // The parameter hides the method of the same name, hence this->. The time guard and the check
    // for "always" still apply there.
    return this->answer(*target, answer);
}

// --- nudges -------------------------------------------------------------------

QString BrellState::nudgeKey(const BrellEvent &event)
{
    const double seconds = static_cast<double>(event.updatedAt.toMSecsSinceEpoch()) / 1000.0;
    return event.id + u'@' + QString::number(seconds, 'f', QLocale::FloatingPointShortest);
}

QList<BrellEvent> BrellState::dueNudges(
    const QList<BrellEvent> &events, const QSet<QString> &nudged, const QDateTime &now)
{
    QList<BrellEvent> due;
    for (const BrellEvent &e : events) {
        // Exactly 300,000 ms of waiting is already due.
        if (e.isAgent() && e.status == EventStatus::waiting && e.updatedAt.msecsTo(now) >= nudgeAfterMs
            && !nudged.contains(nudgeKey(e)))
            due.append(e);
    }
    return due;
}

void BrellState::nudgeWaiting(const QDateTime &now)
{
    QSet<QString> current;
    for (const BrellEvent &e : m_events)
        current.insert(nudgeKey(e));
    // Forgets keys of events that are gone or were updated since, so the set cannot outgrow the
    // event list and an updated event can be reminded of again.
    m_nudged.intersect(current);
    // Nothing is marked as nudged while the user is away, so a reminder that falls due then comes
    // with the first tick after the return.
    if (m_awaySince)
        return;

    for (const BrellEvent &e : dueNudges(m_events, m_nudged, now)) {
        // Marked before the hush check, so an event that is hushed now is not reminded of later
        // when the hush ends.
        m_nudged.insert(nudgeKey(e));
        if (isHushed(e))
            continue;
        // With the panel open or the request held here, the flash is left out but the sound still
        // plays.
        if (!m_isExpanded && !m_approvals.contains(e.id)) {
            // A copy, so the stored event keeps its own subtitle and its updatedAt, from which the
            // wait is measured.
            BrellEvent reminder = e;
            // Integer division gives whole minutes: 330,000 ms reads as 5 min.
            const qint64 minutes = e.updatedAt.msecsTo(now) / 60'000;
            reminder.subtitle = u"Still waiting for you · %1 min"_s.arg(minutes);
            showFlash(reminder, 8);
            Q_EMIT changed();
        }
        playSound(EventStatus::waiting, e.app);
    }
}

// --- agent sessions -----------------------------------------------------------

void BrellState::updateUsage(
    const QString &session, const SessionUsage &usage, const std::optional<Quota> &quota, const QString &agent)
{
    const QString word = agent.toLower();
    // Agent "Foo" with session "s1" gives "foo-s1". The same string is compared with event ids
    // below to find the session's title.
    const QString key = word + u'-' + session;
    bool touched = false;
    if (const auto found = m_usage.constFind(key); found == m_usage.cend() || *found != usage) {
        m_usage.insert(key, usage);
        touched = true;
    }
    // A quota with neither figure is ignored, so the last known one stays.
    if (quota && (quota->fiveHour || quota->week)) {
        if (const auto found = m_quotas.constFind(agent); found == m_quotas.cend() || *found != *quota) {
            m_quotas.insert(agent, *quota);
            touched = true;
        }
    }
    if (touched)
        Q_EMIT changed();

    const QString contextKey = key + u"-ctx"_s;
    if (usage.context && *usage.context >= 85 && !m_warned.contains(contextKey)) {
        // Recorded before the warning is ingested; later reports at 85 percent or more find the
        // key and stay silent.
        m_warned.insert(contextKey);
        QString title = agent;
        for (const BrellEvent &e : m_events) {
            if (e.id == key) {
                title = e.title;
                break;
            }
        }
        EventPayload warning;
        warning.id = contextKey;
        warning.source = word;
        warning.title = title + u": context "_s + wholePercent(*usage.context) + u'%';
        warning.subtitle = u"Auto-compact is close · /compact or start fresh"_s;
        warning.status = u"warning"_s;
        ingest(warning);
    }

    if (!quota || !quota->fiveHour)
        return;
    const double fiveHour = *quota->fiveHour;
    const QString prefix = word + u"-5h-"_s;
    // A first report of 96 passes both thresholds in one call. Both warnings use the same event
    // id, so the second updates the first instead of adding another event.
    for (int threshold : { 80, 95 }) {
        const QString warnKey = prefix + QString::number(threshold);
        if (fiveHour < threshold || m_warned.contains(warnKey))
            continue;
        // The key stays until usage drops below 50, so a figure moving between 79 and 81 warns
        // once.
        m_warned.insert(warnKey);
        QString subtitle = u"5-hour limit"_s;
        if (quota->fiveHourResets)
            subtitle += u" · resets "_s
                + QLocale::system().toString(quota->fiveHourResets->toLocalTime().time(), QLocale::ShortFormat);
        EventPayload warning;
        warning.id = word + u"-quota-5h"_s;
        warning.source = word;
        warning.title = agent + u" usage "_s + wholePercent(fiveHour) + u'%';
        warning.subtitle = subtitle;
        warning.status = u"warning"_s;
        ingest(warning);
    }
    // Once usage has fallen well below the limit, both thresholds may warn again.
    if (fiveHour < 50)
        m_warned.removeIf([&](const QString &k) { return k.startsWith(prefix); });
}

void BrellState::applyPlan(const QString &id, const AgentPlan::Update &update)
{
    // Works on a copy, which is empty for an unknown id, so that the result can be compared with
    // the stored plan and an update without effect is not announced.
    AgentPlan plan = m_plans.value(id);
    plan.apply(update);
    if (plan.live().isEmpty()) {
        if (m_plans.remove(id) == 0)
            return;
    } else {
        if (const auto found = m_plans.constFind(id); found != m_plans.cend() && *found == plan)
            return;
        m_plans.insert(id, plan);
    }
    Q_EMIT changed();
}

void BrellState::reportSubagent(
    const QString &id, const QString &agent, const QString &type, const std::optional<QString> &activity, bool done)
{
    QList<Subagent> list = m_subagents.value(id);
    const QDateTime stamp = now();
    const auto found = std::find_if(list.begin(), list.end(), [&](const Subagent &s) { return s.id == agent; });
    if (found != list.end()) {
        if (done) {
            list.erase(found);
        } else {
            // Any report renews the time, even one without an activity, and that keeps the
            // subagent counted as active. The activity last reported then stays.
            found->updatedAt = stamp;
            if (activity)
                found->activity = activity;
        }
    } else if (!done) {
        list.append(Subagent { agent, type, activity, stamp, stamp });
    } else {
        // The end of a subagent that was never listed changes nothing, so nothing is announced.
        return;
    }
    if (list.isEmpty())
        m_subagents.remove(id);
    else
        m_subagents.insert(id, list);
    Q_EMIT changed();
}

QList<Subagent> BrellState::activeSubagents(const QString &id, const QDateTime &now) const
{
    QList<Subagent> active;
    for (const Subagent &s : m_subagents.value(id)) {
        // At exactly ten minutes a subagent no longer counts. It is just filtered out here and
        // stays stored, so a later report makes it active again.
        if (s.updatedAt.msecsTo(now) < subagentQuietMs)
            active.append(s);
    }
    return active;
}

qsizetype BrellState::activeAgents() const
{
    return std::count_if(m_events.begin(), m_events.end(), [](const BrellEvent &e) {
        return e.isAgent() && (e.status == EventStatus::running || e.status == EventStatus::waiting);
    });
}

// --- away ---------------------------------------------------------------------

void BrellState::markAway()
{
    // Repeated calls keep the first moment, so the summary covers the whole absence.
    if (!m_awaySince)
        m_awaySince = now();
}

void BrellState::markBack()
{
    if (!m_awaySince)
        return;
    // Cleared before the checks below, so reminders resume even when no summary is posted, and a
    // second call does nothing.
    const QDateTime since = *std::exchange(m_awaySince, std::nullopt);
    if (since.msecsTo(now()) <= awaySummaryAfterMs)
        return;
    const auto summary = awaySummary(m_events, since);
    if (!summary)
        return;
    // Removed first so that the summary is a new event and flashes.
    remove(u"away"_s);
    EventPayload report;
    report.id = u"away"_s;
    report.source = u"custom"_s;
    report.title = u"While you were away"_s;
    report.subtitle = summary->text;
    report.status = summary->failed ? u"failure"_s : u"info"_s;
    report.ttl = 10;
    report.sound = false;
    ingest(report);
}

// Builds the text from events updated at or after since, leaving out the previous summary and port
// events. Running and info events are not counted, so if there is nothing else the result is none.
std::optional<BrellState::AwaySummary> BrellState::awaySummary(const QList<BrellEvent> &events, const QDateTime &since)
{
    QList<BrellEvent> failures;
    qsizetype waiting = 0;
    qsizetype done = 0;
    for (const BrellEvent &e : events) {
        if (e.updatedAt < since || e.id == u"away"_s || e.source == u"port"_s)
            continue;
        if (e.status == EventStatus::failure)
            failures.append(e);
        else if (e.status == EventStatus::waiting)
            ++waiting;
        else if (e.status == EventStatus::success)
            ++done;
    }

    QStringList parts;
    if (!failures.isEmpty()) {
        QStringList names;
        // first() must not be asked for more elements than the list has, hence the minimum.
        for (const BrellEvent &e : failures.first(std::min<qsizetype>(2, failures.size())))
            names.append(e.project.value_or(e.title));
        QString text = names.join(u", "_s);
        // Four failures a, b, c and d give "a, b +2 failed"; with one event waiting and three done
        // the whole text is "a, b +2 failed · 1 needs you · 3 done".
        if (failures.size() > 2)
            text += u" +"_s + QString::number(failures.size() - 2);
        parts.append(text + u" failed"_s);
    }
    if (waiting > 0)
        parts.append(QString::number(waiting) + (waiting == 1 ? u" needs you"_s : u" need you"_s));
    if (done > 0)
        parts.append(QString::number(done) + u" done"_s);
    if (parts.isEmpty())
        return std::nullopt;
    // A single failure marks the whole summary as failed, and markBack() then posts it with the
    // status "failure".
    return AwaySummary { parts.join(u" · "_s), !failures.isEmpty() };
}
