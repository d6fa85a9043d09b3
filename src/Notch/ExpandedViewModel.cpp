/*
 * Keeps the expanded panel's values and lists in step with the store, and carries the panel's
 * actions back to it or out to the desktop. Store and preference changes arrive at follow(), which
 * runs evaluate() only while the panel is open and keeps a timer going for the texts that age.
 * evaluate() copies the store into members and the four list models. Actions look their target up
 * in the store again by id or port, and system effects go through the functions in m_desktop.
 * Stopping a server also starts a second timer, which watches for the process to end.
 */
#include "Notch/ExpandedViewModel.h"

#include "Model/Api.h"
#include "Model/BrellState.h"
#include "Notch/NotchText.h"
#include "Notch/Style.h"
#include "Support/Prefs.h"
#include "Support/PrefsWatcher.h"
#include "Support/ProcFile.h"
#include "Support/Text.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <csignal>

namespace {

QVariantMap quotaPart(const QString &agent, const QString &label, double pct, const std::optional<QDateTime> &resets)
{
    // Takes a percentage and gives the ring a fraction: 80 becomes 0.8 and is the first value
    // shown in the warning colour.
    const bool warn = pct >= 80;
    return {
        { QStringLiteral("label"), label },
        { QStringLiteral("value"), pct / 100 },
        { QStringLiteral("text"), NotchText::quotaText(label, pct) },
        { QStringLiteral("ringColor"), warn ? Brand::warn : Brand::brell },
        { QStringLiteral("textColor"), warn ? Brand::warn : white(0.6) },
        { QStringLiteral("tooltip"), NotchText::quotaTooltip(agent, label, resets) },
    };
}

// Maps the view's tabs to the store's. Activity leaves the switch for the shared return, which
// also catches a value outside the enum. viewTab() is the reverse, and a new tab needs a case in
// both.
BrellState::Tab storeTab(ExpandedViewModel::Tab tab)
{
    switch (tab) {
    case ExpandedViewModel::Tab::Activity:
        break;
    case ExpandedViewModel::Tab::Agents:
        return BrellState::Tab::agents;
    case ExpandedViewModel::Tab::Ci:
        return BrellState::Tab::ci;
    case ExpandedViewModel::Tab::Ports:
        return BrellState::Tab::ports;
    }
    return BrellState::Tab::activity;
}

ExpandedViewModel::Tab viewTab(BrellState::Tab tab)
{
    switch (tab) {
    case BrellState::Tab::activity:
        break;
    case BrellState::Tab::agents:
        return ExpandedViewModel::Tab::Agents;
    case BrellState::Tab::ci:
        return ExpandedViewModel::Tab::Ci;
    case BrellState::Tab::ports:
        return ExpandedViewModel::Tab::Ports;
    }
    return ExpandedViewModel::Tab::Activity;
}

} // namespace

// The desktop functions for a plain system. `reachable` and `listening` are not set here; where
// they are unset, callers take every application as reachable and skip the check of who is
// listening.
ExpandedViewModel::Desktop ExpandedViewModel::systemDesktop()
{
    Desktop desktop;
    desktop.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    desktop.copy = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text, QClipboard::Clipboard);
    };
    desktop.terminate = [](qint32 pid) {
        // kill() gives 0 and negative numbers a wider meaning, such as the caller's whole process
        // group, and 1 is the init process, so none of these may get through.
        if (pid > 1)
            ::kill(pid, SIGTERM);
    };
    // Reports that no window was raised, which makes openEvent() leave the panel open.
    desktop.activate = [](const QString &, const QString &) { return false; };
    desktop.running = [](qint32 pid) {
        const auto stat = ProcFile::read("/proc/" + QByteArray::number(pid) + "/stat");
        if (!stat)
            return false;
        // A process that has exited but not been collected by its parent still has its /proc
        // entry, in state Z. It counts as stopped, as does X; a missing state field counts as
        // running.
        const QByteArray state = ProcFile::statFields(*stat).value(0);
        return state != "Z" && state != "X";
    };
    return desktop;
}

// `prefs` may be null, in which case preference changes are picked up at the next store change or
// timer tick. follow() comes last because it may evaluate at once, and that needs the lists'
// reachable function in place.
ExpandedViewModel::ExpandedViewModel(BrellState &state, PrefsWatcher *prefs, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_desktop(systemDesktop())
{
    connect(&state, &BrellState::changed, this, &ExpandedViewModel::follow);
    if (prefs)
        connect(prefs, &PrefsWatcher::changed, this, &ExpandedViewModel::follow);
    m_refresh.setInterval(refreshMs);
    m_refresh.setTimerType(Qt::CoarseTimer);
    connect(&m_refresh, &QTimer::timeout, this, &ExpandedViewModel::evaluate);
    // Looks at m_desktop on each call instead of keeping a copy of the function, so it follows
    // whatever m_desktop holds by then.
    const auto reachable = [this](const QString &app) { return !m_desktop.reachable || m_desktop.reachable(app); };
    m_activity.setReachable(reachable);
    m_agents.setReachable(reachable);
    m_stopWatch.setInterval(stopCheckMs);
    connect(&m_stopWatch, &QTimer::timeout, this, &ExpandedViewModel::checkStopped);
    follow();
}

ExpandedViewModel::~ExpandedViewModel() = default;

void ExpandedViewModel::follow()
{
    if (!m_state)
        return;
    // A closed panel shows nothing: its lists wait until it opens again.
    if (!m_state->isExpanded()) {
        m_refresh.stop();
        return;
    }
    // Starting an active timer would begin its interval again, so frequent store changes would
    // keep pushing the next tick back.
    if (!m_refresh.isActive())
        m_refresh.start();
    evaluate();
}

// Takes one `now` for the whole pass, so that all lists agree on the time. Every assign() shares
// the `dirty` flag, and changed() is emitted at most once, after the lists are up to date as well.
void ExpandedViewModel::evaluate()
{
    if (!m_state)
        return;
    const BrellState &state = *m_state;
    const QDateTime now = state.now();
    const QSet<QString> muted = Prefs::mutedProjects();
    bool dirty = false;

    assign(m_tab, viewTab(state.tab()), dirty);
    assign(m_paused, state.paused(), dirty);
    // Quiet hours go by the local hour, whatever time zone the store's clock uses. Being paused
    // takes precedence over them in the status text.
    const bool quiet = Prefs::inQuietHours(now.toLocalTime().time().hour());
    assign(m_statusText,
        state.paused() ? QStringLiteral("paused")
            : quiet    ? QStringLiteral("quiet hours")
                       : QString(),
        dirty);
    assign(m_pauseSymbol, state.paused() ? QStringLiteral("bell.slash.fill") : QStringLiteral("bell.fill"), dirty);
    assign(m_pauseHelp, state.paused() ? QStringLiteral("Resume notifications") : QStringLiteral("Pause notifications"),
        dirty);

    assign(m_agentsCount, int(state.activeAgents()), dirty);
    assign(m_ciCount, int(state.runningCI()), dirty);
    assign(m_portsCount, int(state.ports().size()), dirty);

    QStringList agents = state.quotas().keys();
    // Sorted by name, so the order on screen does not depend on how the store keeps its quotas.
    std::sort(agents.begin(), agents.end());
    // Labels are left out only when Claude is the sole agent; two agents, or a different one
    // alone, are labelled.
    const bool labeled = !(agents.size() == 1 && agents.first() == u"Claude");
    QVariantList quotas;
    for (const QString &agent : std::as_const(agents)) {
        const Quota &quota = state.quotas()[agent];
        QVariantList parts;
        if (quota.fiveHour)
            parts.append(quotaPart(agent, QStringLiteral("5h"), *quota.fiveHour, quota.fiveHourResets));
        if (quota.week)
            parts.append(quotaPart(agent, QStringLiteral("7d"), *quota.week, quota.weekResets));
        quotas.append(QVariantMap { { QStringLiteral("agent"), agent }, { QStringLiteral("labeled"), labeled },
            { QStringLiteral("parts"), parts } });
    }
    assign(m_quotas, quotas, dirty);

    const QString port = QString::number(Api::effectivePort());
    const std::optional<QString> &error = state.serverError();
    assign(m_serverOffline, error.has_value(), dirty);
    assign(m_serverText, error ? QStringLiteral("API offline") : u':' + port, dirty);
    assign(
        m_serverTooltip, error ? *error : QStringLiteral("Local event API is listening on 127.0.0.1:") + port, dirty);

    // Runs already known keep the list on show even when there is an error. Only without runs does
    // it matter whether any repository is watched, and then whether an error came back.
    CIView ciView = CIView::List;
    QString ciTitle;
    QString ciHint;
    if (state.ciRuns().isEmpty()) {
        if (Prefs::githubRepos().isEmpty()) {
            ciView = CIView::NotWatched;
        } else {
            ciView = CIView::Message;
            ciTitle = state.ciError() ? QStringLiteral("Can't reach GitHub") : QStringLiteral("Loading workflow runs…");
            ciHint = Text::shown(state.ciError().value_or(QString()));
        }
    }
    assign(m_ciView, ciView, dirty);
    assign(m_ciEmptyTitle, ciTitle, dirty);
    assign(m_ciEmptyHint, ciHint, dirty);

    const auto orphans
        = std::count_if(state.ports().begin(), state.ports().end(), [](const DevPort &p) { return p.orphan; });
    // One orphan shows no banner; from two on, the text gives their number.
    assign(m_orphanBanner,
        orphans >= 2 ? QString::number(orphans) + QStringLiteral(" servers left running by closed terminals or agents")
                     : QString(),
        dirty);

    // The lists are brought up to date on every pass and take no part in `dirty`. An agent's event
    // is handed to both the activity and the agents list.
    m_activity.setEvents(state, state.events(), now, muted);
    QList<BrellEvent> agentEvents;
    for (const BrellEvent &e : state.events())
        if (e.isAgent())
            agentEvents.append(e);
    m_agents.setEvents(state, agentEvents, now, muted);
    m_ciRuns.setRuns(state.ciRuns(), now);
    m_ports.setPorts(state.ports());

    if (dirty)
        Q_EMIT changed();
}

void ExpandedViewModel::togglePause()
{
    if (m_state)
        m_state->setPaused(!m_state->paused());
}

void ExpandedViewModel::clearFinished()
{
    if (m_state)
        m_state->clear();
}

void ExpandedViewModel::openSettings()
{
    if (m_state && m_state->actions.openSettings)
        m_state->actions.openSettings();
}

void ExpandedViewModel::selectTab(Tab tab)
{
    // Sets only the store's tab; m_tab is written by evaluate(), so the view follows the store.
    if (m_state)
        m_state->setTab(storeTab(tab));
}

void ExpandedViewModel::openEvent(const QString &id)
{
    if (!m_state)
        return;
    const QList<BrellEvent> &events = m_state->events();
    const auto found = std::find_if(events.begin(), events.end(), [&](const BrellEvent &e) { return e.id == id; });
    if (found == events.end())
        return;
    // A copy, because the desktop calls below may lead to the store's list changing, which would
    // leave `found` dangling.
    const BrellEvent event = *found;
    if (event.url && isWebUrl(*event.url)) {
        m_desktop.openUrl(*event.url);
        return;
    }
    // An event with neither a web address nor a terminal does nothing. The panel closes only if
    // activate() reports success, and m_state is tested again after that call.
    if (!EventListModel::hasTerminal(event) || !m_desktop.activate)
        return;
    // Nothing to go to leaves the panel as it is.
    if (m_desktop.activate(event.app.value_or(QString()), event.window.value_or(QString())) && m_state)
        m_state->setExpanded(false);
}

void ExpandedViewModel::dismiss(const QString &id)
{
    if (m_state)
        m_state->remove(id);
}

void ExpandedViewModel::toggleMute(const QString &project)
{
    if (m_state && !project.isEmpty())
        m_state->toggleMute(project);
}

void ExpandedViewModel::answer(const QString &id, Answer answer)
{
    if (!m_state)
        return;
    switch (answer) {
    case Answer::Deny:
        m_state->answer(id, ApprovalAnswer::deny);
        break;
    case Answer::Always:
        m_state->answer(id, ApprovalAnswer::always);
        break;
    case Answer::Allow:
        m_state->answer(id, ApprovalAnswer::allow);
        break;
    }
}

void ExpandedViewModel::openRun(qint64 id)
{
    if (!m_state)
        return;
    for (const CIRun &run : m_state->ciRuns()) {
        // The id comes from the view and may be out of date; a run that is gone, or whose address
        // is not a web one, opens nothing.
        if (run.id == id && run.url && isWebUrl(*run.url)) {
            m_desktop.openUrl(*run.url);
            return;
        }
    }
}

void ExpandedViewModel::openPort(qint64 port)
{
    if (!m_state)
        return;
    for (const DevPort &p : m_state->ports())
        if (p.port == port)
            m_desktop.openUrl(p.url());
}

void ExpandedViewModel::copyPortUrl(qint64 port)
{
    if (!m_state)
        return;
    for (const DevPort &p : m_state->ports())
        if (p.port == port)
            m_desktop.copy(p.url().toString(QUrl::FullyEncoded));
}

void ExpandedViewModel::stopPort(qint64 port)
{
    if (!m_state)
        return;
    // A set, so a process listed more than once for the port gets a single signal, while different
    // processes sharing the port are each stopped.
    QSet<qint32> pids;
    for (const DevPort &p : stoppable([port](const DevPort &p) { return p.port == port; }))
        pids.insert(p.pid);
    stop(pids);
}

// Signals the processes, asks for a new port scan and begins watching for them to end. Callers
// must have checked m_state. The scan is asked for even with no pids, as the row clicked may be
// one that stoppable() found out of date.
void ExpandedViewModel::stop(const QSet<qint32> &pids)
{
    for (qint32 pid : pids)
        m_desktop.terminate(pid);
    if (m_state->actions.refreshPorts)
        m_state->actions.refreshPorts();
    if (pids.isEmpty() || !m_desktop.running)
        return;
    // Added to those still being watched from an earlier stop; restarting the clock gives all of
    // them the full time again.
    m_stopping += pids;
    m_stoppingSince.start();
    m_stopWatch.start();
}

// Drops the processes that have ended and asks for one new scan per check, however many went. It
// calls `running` without testing it, which holds because stop() starts this timer only when that
// function is set.
void ExpandedViewModel::checkStopped()
{
    const qsizetype before = m_stopping.size();
    m_stopping.removeIf([this](qint32 pid) { return !m_desktop.running(pid); });
    if (m_stopping.size() < before && m_state && m_state->actions.refreshPorts)
        m_state->actions.refreshPorts();
    // One that ignores the signal is left to the regular scans.
    if (m_stopping.isEmpty() || m_stoppingSince.hasExpired(stopWatchMs)) {
        m_stopping.clear();
        m_stopWatch.stop();
    }
}

// The listed ports that are wanted and may be signalled. The list can be older than the click, so
// where the desktop can tell who is listening now, each entry is checked against that.
QList<DevPort> ExpandedViewModel::stoppable(const std::function<bool(const DevPort &)> &wanted) const
{
    // Never 0 or 1.
    QList<DevPort> picked;
    for (const DevPort &p : m_state->ports())
        if (p.pid > 1 && wanted(p))
            picked.append(p);
    if (picked.isEmpty() || !m_desktop.listening)
        return picked;
    const QList<std::pair<qint32, qint64>> listening = m_desktop.listening();
    const QSet<std::pair<qint32, qint64>> now(listening.cbegin(), listening.cend());
    // Process and port must match as a pair: an entry for 4321 on port 3000 is dropped if port
    // 3000 now belongs to 5000, or if 4321 now listens only elsewhere.
    picked.removeIf([&now](const DevPort &p) { return !now.contains({ p.pid, p.port }); });
    return picked;
}

void ExpandedViewModel::stopOrphans()
{
    if (!m_state)
        return;
    // One process may hold several orphaned ports, say 3000 and 3001; the set makes that one
    // signal.
    QSet<qint32> pids;
    for (const DevPort &p : stoppable([](const DevPort &p) { return p.orphan; }))
        pids.insert(p.pid);
    stop(pids);
}

void ExpandedViewModel::copyText(const QString &text)
{
    // Copying an empty text would wipe what the clipboard holds.
    if (!text.isEmpty())
        m_desktop.copy(text);
}
