/*
 * Holds the application's live state and tells listeners when it changes. A report enters through
 * ingest, which shortens its texts, merges it into the event with the same id or makes a new one,
 * puts it first in m_events and trims the list; a new status may then flash and sound unless
 * isHushed says no. Setters and event methods report through announce, which emits changed at once
 * or leaves it to the closing of the outermost Batch. From the list, the flash and the pending
 * approvals, live picks the one event to show.
 */
#include "Model/BrellState.h"

#include "Platform/FrontmostApp.h"
#include "Platform/SoundPlayer.h"
#include "Support/Clock.h"
#include "Support/Prefs.h"
#include "Support/Text.h"

#include <QLoggingCategory>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

// Which sounds play and which the frontmost-application rule keeps quiet:
// the way to see, on any desktop, whether the sender's window was found.
Q_LOGGING_CATEGORY(lcSound, "tarnwick.sound", QtWarningMsg)

namespace {

const SystemClock systemClock;

bool isActive(EventStatus status)
{
    return status == EventStatus::running || status == EventStatus::waiting;
}

// The flash length by status when the report carries no ttl.
double defaultTtl(EventStatus status)
{
    switch (status) {
    case EventStatus::success:
    case EventStatus::warning:
        return 5;
    case EventStatus::failure:
        return 8;
    default:
        return 4;
    }
}

std::optional<QUrl> parseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Text without a scheme, such as "example.com/run", parses as a relative URL and is dropped.
    if (!url.isValid() || url.isEmpty() || url.isRelative())
        return std::nullopt;
    return url;
}

} // namespace

QString BrellState::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::activity:
        return QStringLiteral("Activity");
    case Tab::agents:
        return QStringLiteral("Agents");
    case Tab::ci:
        return QStringLiteral("CI");
    case Tab::ports:
        return QStringLiteral("Ports");
    }
    return {};
}

QList<BrellState::Tab> BrellState::allTabs()
{
    return { Tab::activity, Tab::agents, Tab::ci, Tab::ports };
}

BrellState::BrellState(SoundPlayer *sounds, const FrontmostApp *frontmost, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_paused(Prefs::boolValue(Prefs::Keys::paused, false))
    , m_sounds(sounds)
    , m_frontmost(frontmost)
    , m_clock(clock ? clock : &systemClock)
{
}

BrellState::~BrellState()
{
    // Waiters still suspended are released so that their requests get an answer.
    const auto waiters = std::exchange(m_approvalWaiters, {});
    // The map was emptied before this loop, so a waiter that looks at it cannot disturb the
    // iteration.
    for (const auto &waiter : waiters)
        waiter(std::nullopt);
}

QDateTime BrellState::now() const
{
    return m_clock->now();
}

// --- change notification ----------------------------------------------------

BrellState::Batch::~Batch()
{
    // Only the outermost batch emits, and once however many announcements it collected. The flag
    // is cleared before the signal, so a batch that a listener opens while handling it starts with
    // nothing pending.
    if (--m_state.m_batchDepth == 0 && m_state.m_announcePending) {
        m_state.m_announcePending = false;
        Q_EMIT m_state.changed();
    }
}

void BrellState::announce()
{
    if (m_batchDepth > 0)
        m_announcePending = true;
    else
        Q_EMIT changed();
}

// --- published fields -----------------------------------------------------

void BrellState::setExpanded(bool expanded)
{
    // Sent even when the value stays the same; changed follows only for a real change.
    Q_EMIT expandedSet(expanded);
    if (m_isExpanded == expanded)
        return;
    m_isExpanded = expanded;
    announce();
}

void BrellState::setDesktopQuiet(bool quiet)
{
    if (quiet == m_desktopQuiet)
        return;
    m_desktopQuiet = quiet;
    // Nothing flashes on through it.
    if (quiet && m_flash) {
        m_flash.reset();
        announce();
    }
}

void BrellState::toggleByShortcut()
{
    setExpanded(!m_isExpanded);
    if (m_isExpanded)
        Q_EMIT openedByShortcut();
}

void BrellState::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    announce();
}

void BrellState::setPorts(const QList<DevPort> &ports)
{
    if (m_ports == ports)
        return;
    m_ports = ports;
    announce();
}

void BrellState::setCiRuns(const QList<CIRun> &runs)
{
    if (m_ciRuns == runs)
        return;
    m_ciRuns = runs;
    announce();
}

void BrellState::setCiError(const std::optional<QString> &error)
{
    if (m_ciError == error)
        return;
    m_ciError = error;
    announce();
}

void BrellState::setServerError(const std::optional<QString> &error)
{
    if (m_serverError == error)
        return;
    m_serverError = error;
    announce();
}

void BrellState::setPaused(bool paused)
{
    m_paused = paused;
    Prefs::setValue(Prefs::Keys::paused, paused);
    announce();
}

// --- events ---------------------------------------------------------------

namespace {

// text cut to n user-perceived characters, ending in "…" when cut. A text far
// longer than that is measured on a prefix only: finding cluster boundaries
// costs memory in proportion to the text, and a cluster is rarely more than a
// few code units.
QString cutForStore(const QString &text, qsizetype n, bool ellipsis = true)
{
    // size counts UTF-16 units, of which each character takes at least one, so a text this short
    // cannot exceed n characters.
    if (text.size() <= n)
        return text;
    // With n at 100, a text over 1600 units is measured on its first 1600 only. The ellipsis takes
    // the place of one character, so the result is at most 100 long.
    const qsizetype prefix = n * 16;
    if (text.size() > prefix) {
        const QString head = text.left(prefix);
        return ellipsis ? Text::left(head, n - 1) + QChar(0x2026) : Text::left(head, n);
    }
    return ellipsis ? Text::capped(text, n) : Text::left(text, n);
}

std::optional<QString> cutForStore(const std::optional<QString> &text, qsizetype n)
{
    return text ? std::optional(cutForStore(*text, n)) : std::nullopt;
}

// The payload with its display texts within the store's limits.
EventPayload withinLimits(EventPayload payload)
{
    if (payload.id)
        payload.id = cutForStore(*payload.id, BrellState::maxIdLength, false);
    payload.title = cutForStore(payload.title, BrellState::maxTitleLength);
    payload.subtitle = cutForStore(payload.subtitle, BrellState::maxSubtitleLength);
    payload.source = cutForStore(payload.source, BrellState::maxLabelLength);
    payload.project = cutForStore(payload.project, BrellState::maxLabelLength);
    payload.app = cutForStore(payload.app, BrellState::maxLabelLength);
    // Dropped whole, because a shortened address would lead elsewhere. An event already stored
    // under the id keeps its earlier URL.
    if (payload.url && payload.url->size() > BrellState::maxUrlLength)
        payload.url.reset();
    return payload;
}

} // namespace

std::optional<BrellEvent> BrellState::ingest(const EventPayload &reported)
{
    const EventPayload payload = withinLimits(reported);
    const QDateTime stamp = now();
    // Not value_or: a UUID is made only when the report has no id.
    const QString id = payload.id ? *payload.id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    // A new report for an id with a waiter ends that wait without an answer. This happens before
    // m_events is searched, so no iterator is held across the call.
    if (m_approvalWaiters.contains(id))
        resolveApproval(id, std::nullopt);

    // Case does not matter here: "Success" is accepted. A missing or unknown word means info, also
    // for an event that had another status before.
    const QString word = payload.status.value_or(QStringLiteral("info")).toLower();
    if (word == u"dismiss") {
        remove(id);
        return std::nullopt;
    }
    const EventStatus status = eventStatusFromRaw(word).value_or(EventStatus::info);

    std::optional<BrellEvent> previous;
    BrellEvent event;
    const auto found = std::find_if(m_events.begin(), m_events.end(), [&](const BrellEvent &e) { return e.id == id; });
    if (found != m_events.end()) {
        // Both copies are taken before erase, which invalidates found; previous keeps the old
        // status for the comparisons below.
        previous = *found;
        event = *found;
        m_events.erase(found);
        if (payload.title)
            event.title = *payload.title;
        if (payload.subtitle)
            event.subtitle = payload.subtitle;
        if (payload.source)
            event.source = *payload.source;
        if (payload.project)
            event.project = payload.project;
        if (payload.app)
            event.app = payload.app;
        if (payload.window)
            event.window = payload.window;
        if (payload.url)
            event.url = parseUrl(*payload.url);
        // A running report without progress keeps the last value; under another status the old
        // value is cleared.
        if (payload.progress)
            event.progress = payload.progress;
        else if (status != EventStatus::running)
            event.progress.reset();
        // createdAt marks the start of the latest run: success followed by running resets it,
        // running followed by running does not.
        if (status == EventStatus::running && previous->status != EventStatus::running)
            event.createdAt = stamp;
        event.status = status;
        event.updatedAt = stamp;
    } else {
        event.id = id;
        event.source = payload.source.value_or(QStringLiteral("custom"));
        event.title = payload.title.value_or(QStringLiteral("Event"));
        event.subtitle = payload.subtitle;
        event.progress = payload.progress;
        event.project = payload.project;
        event.app = payload.app;
        event.window = payload.window;
        if (payload.url)
            event.url = parseUrl(*payload.url);
        event.status = status;
        event.createdAt = stamp;
        event.updatedAt = stamp;
    }

    m_events.prepend(event);
    trimEvents();

    const bool flashed = m_flash && m_flash->id == id;
    // Repeating the same status, as progress updates do, neither flashes nor sounds again.
    if (!previous || previous->status != status) {
        // The old flash goes first because the new status may not bring one, for instance when it
        // is running.
        if (flashed)
            m_flash.reset();
        const bool hushed = isHushed(event);
        if (!hushed && !isActive(status) && !m_isExpanded)
            showFlash(event, payload.ttl.value_or(defaultTtl(status)));
        if (!hushed && payload.sound.value_or(true))
            playSound(status, event.app);
    } else if (flashed) {
        // The shown text is refreshed while the timer keeps its original end.
        m_flash = event;
    }
    announce();
    return event;
}

// Events with an approval are neither counted nor removed. If maxEvents were 3, five events with
// one approval count as 4, so the last one without an approval goes and four remain. Walking from
// the back removes the oldest reports first and leaves the indices still to visit unchanged.
bool BrellState::trimEvents()
{
    qsizetype counted = m_events.size();
    if (counted <= maxEvents)
        return false;
    counted -= std::count_if(
        m_events.cbegin(), m_events.cend(), [this](const BrellEvent &e) { return m_approvals.contains(e.id); });
    bool trimmed = false;
    for (qsizetype i = m_events.size() - 1; i >= 0 && counted > maxEvents; --i) {
        if (m_approvals.contains(m_events.at(i).id))
            continue;
        m_events.removeAt(i);
        --counted;
        trimmed = true;
    }
    return trimmed;
}

void BrellState::showFlash(const BrellEvent &event, double ttl)
{
    m_flash = event;
    if (m_flashTimer) {
        m_flashTimer->stop();
        delete m_flashTimer.data();
    }
    // QTimer counts in int milliseconds: a longer ttl is clamped, never a failure.
    constexpr double maxMs = std::numeric_limits<int>::max();
    // A ttl of 0.1 becomes 500 ms, 5 becomes 5000 ms. NaN is tested apart because ordering
    // comparisons with it are false, so it would pass through max and clamp into the int cast,
    // which is undefined for it.
    const double ms = std::isnan(ttl) ? 500.0 : std::clamp(std::max(ttl, 0.5) * 1000.0, 500.0, maxMs);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(static_cast<int>(ms));
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        // Only the current timer may end the flash; a replaced one must leave its successor's
        // alone.
        if (m_flashTimer != timer)
            return;
        m_flashTimer.clear();
        // remove, clear or a mute may have taken the flash away already; then nothing changed and
        // nobody is told.
        if (m_flash) {
            m_flash.reset();
            announce();
        }
    });
    m_flashTimer = timer;
    timer->start();
}

std::optional<std::chrono::milliseconds> BrellState::flashDuration() const
{
    if (!m_flashTimer || !m_flashTimer->isActive())
        return std::nullopt;
    // The full length given to the timer, not the time left.
    return std::chrono::milliseconds(m_flashTimer->interval());
}

void BrellState::playSound(EventStatus status, const std::optional<QString> &app)
{
    if (!m_sounds || !Prefs::boolValue(Prefs::Keys::soundsEnabled, true))
        return;
    QString name;
    switch (status) {
    case EventStatus::waiting:
        name = QStringLiteral("Ping");
        break;
    case EventStatus::success:
        name = QStringLiteral("Glass");
        break;
    case EventStatus::failure:
        name = QStringLiteral("Basso");
        break;
    default:
        return;
    }
    const QString sender = app.value_or(QString());
    // A failure sounds even when the sender's application is in front; waiting and success stay
    // quiet then.
    if (app && m_frontmost && m_frontmost->isFrontmost(*app) && status != EventStatus::failure) {
        qCDebug(lcSound, "no sound %s: %s is in front", qPrintable(name), qPrintable(sender));
        return;
    }
    qCDebug(lcSound, "sound %s for %s", qPrintable(name), sender.isEmpty() ? "an event" : qPrintable(sender));
    m_sounds->play(name);
}

bool BrellState::isMuted(const std::optional<QString> &project, const QSet<QString> &muted) const
{
    return project && muted.contains(*project);
}

bool BrellState::isHushed(const BrellEvent &event) const
{
    // The hour is taken in local time, whatever time zone the clock's value carries.
    return m_paused || m_desktopQuiet || Prefs::inQuietHours(now().toLocalTime().time().hour())
        || isMuted(event.project, Prefs::mutedProjects());
}

void BrellState::remove(const QString &id)
{
    m_plans.remove(id);
    m_subagents.remove(id);
    if (m_approvalWaiters.contains(id))
        resolveApproval(id, std::nullopt);
    m_events.removeIf([&](const BrellEvent &e) { return e.id == id; });
    if (m_flash && m_flash->id == id)
        m_flash.reset();
    announce();
}

void BrellState::clear()
{
    m_events.removeIf([](const BrellEvent &e) { return !isActive(e.status); });
    m_flash.reset();
    announce();
}

void BrellState::toggleMute(const QString &project)
{
    QSet<QString> muted = Prefs::mutedProjects();
    if (muted.contains(project))
        muted.remove(project);
    else
        muted.insert(project);
    Prefs::setMutedProjects(muted);
    if (m_flash && m_flash->project == project)
        m_flash.reset();
    announce();
}

std::optional<BrellEvent> BrellState::live() const
{
    // Approvals come first and ignore muting, so a request that needs an answer is not hidden.
    // After them come the flash, then waiting, then running events; within each group the latest
    // report wins because ingest puts it at the front.
    for (const BrellEvent &e : m_events) {
        if (m_approvals.contains(e.id))
            return e;
    }
    if (m_flash)
        return m_flash;
    const QSet<QString> muted = Prefs::mutedProjects();
    for (const BrellEvent &e : m_events) {
        if (e.status == EventStatus::waiting && !isMuted(e.project, muted))
            return e;
    }
    const QDateTime stamp = now();
    for (const BrellEvent &e : m_events) {
        if (e.status == EventStatus::running && !isMuted(e.project, muted) && !isStale(e, stamp))
            return e;
    }
    return std::nullopt;
}

qsizetype BrellState::othersActive() const
{
    const std::optional<BrellEvent> shown = live();
    const QSet<QString> muted = Prefs::mutedProjects();
    const QDateTime stamp = now();
    // With A shown, B waiting and C running in a muted project, the count is 1.
    return std::count_if(m_events.begin(), m_events.end(), [&](const BrellEvent &e) {
        return isActive(e.status) && !(shown && shown->id == e.id) && !isStale(e, stamp) && !isMuted(e.project, muted);
    });
}

qsizetype BrellState::runningCI() const
{
    // Queued runs count too, in line with CIRun::eventStatus, which treats every status but
    // "completed" as running.
    return std::count_if(
        m_ciRuns.begin(), m_ciRuns.end(), [](const CIRun &r) { return r.status != QLatin1StringView("completed"); });
}

bool BrellState::isStale(const BrellEvent &event, const QDateTime &now)
{
    // Only running agent events go stale, and only past the limit; at exactly staleAfterMs an
    // event is still fresh. A waiting one does not age.
    return event.isAgent() && event.status == EventStatus::running && event.updatedAt.msecsTo(now) > staleAfterMs;
}

void BrellState::setShortcutKeys(const QMap<ShortcutActions::Action, QString> &keys)
{
    if (keys == m_shortcutKeys)
        return;
    m_shortcutKeys = keys;
    announce();
}

QString BrellState::shortcutKey(ShortcutActions::Action action) const
{
    // An action missing from the map answers with its default trigger.
    return m_shortcutKeys.value(action, ShortcutActions::defaultTrigger(action));
}
