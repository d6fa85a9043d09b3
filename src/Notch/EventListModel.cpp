/*
 * Works out everything an event row shows and serves the rows as a flat list model. setEvents()
 * calls row() for each event, which gathers the event, its plan, usage, approval and subagents
 * from the store into plain values, then takes back "Go to terminal" where the window can't be
 * reached. applyRows() receives the finished list, and data() only reads from it. Nothing in a row
 * follows the store or the clock by itself: both need another setEvents() call.
 */
#include "Notch/EventListModel.h"

#include "Model/BrellState.h"
#include "Notch/NotchText.h"
#include "Notch/Style.h"
#include "Support/SenderWindow.h"
#include "Support/Text.h"

#include <QVariantMap>

#include <cmath>

namespace {

LiveViewModel::Icon iconOf(EventStatus status)
{
    switch (status) {
    case EventStatus::running:
        return LiveViewModel::Icon::Spinner;
    case EventStatus::waiting:
        return LiveViewModel::Icon::Pulse;
    default:
        return LiveViewModel::Icon::Symbol;
    }
}

QString planTooltip(const AgentPlan &plan)
{
    // One line per live step, with a tick for completed, an arrow for in progress and a dot for
    // any other status.
    QStringList lines;
    for (const AgentPlan::Step &step : plan.live()) {
        const QString mark = step.status == u"completed" ? QStringLiteral("✓ ")
            : step.status == u"in_progress"              ? QStringLiteral("▸ ")
                                                         : QStringLiteral("· ");
        lines.append(mark + Text::shown(step.title));
    }
    return lines.join(u'\n');
}

} // namespace

EventListModel::Row EventListModel::row(
    const BrellState &state, const BrellEvent &e, const QDateTime &now, const QSet<QString> &muted)
{
    Row r;
    r.id = e.id;
    r.title = Text::shown(e.title);
    r.subtitle = Text::shown(e.subtitle.value_or(QString()));
    r.subtitleWraps = e.status == EventStatus::success && e.isAgent();
    r.icon = iconOf(e.status);
    const StatusLook look = statusLook(e.status, e.source);
    r.iconSymbol = look.symbol;
    r.iconColor = look.color;

    // An empty project counts as none: no chip, no muting.
    const bool hasProject = e.project && !e.project->isEmpty();
    if (hasProject) {
        r.project = *e.project;
        r.projectText = Text::shown(*e.project);
        // No chip when the project would only repeat the title. This and the mute lookup compare
        // the project as sent, not the text made for display.
        r.projectChip = *e.project != e.title;
        r.muted = muted.contains(*e.project);
        if (r.muted)
            r.mutedTooltip = r.projectText + QStringLiteral(" is muted");
    }
    if (const auto plan = state.plans().constFind(e.id); plan != state.plans().cend()) {
        // With 3 of 5 live steps done the chip reads "3/5"; planDone turns true at "5/5".
        const qsizetype done = plan->done();
        const qsizetype total = plan->live().size();
        r.planText = QString::number(done) + u'/' + QString::number(total);
        r.planDone = done == total;
        r.planTooltip = planTooltip(*plan);
    }
    if (const auto usage = state.usage().constFind(e.id); usage != state.usage().cend() && usage->context) {
        const double context = *usage->context;
        // Cut, not rounded, so that the number agrees with the warning: 79.9 reads "ctx 79%"
        // without a warning, where rounding would show 80%.
        r.contextText = QStringLiteral("ctx ") + QString::number(static_cast<qint64>(std::trunc(context))) + u'%';
        r.contextWarn = context >= 80;
    }
    // The ring needs both a running event and a reported progress; a progress left on a finished
    // event is ignored.
    if (e.status == EventStatus::running && e.progress) {
        r.ring = true;
        r.ringValue = *e.progress;
        r.ringColor = SourceStyle::color(e.source);
    }

    if (const auto approval = state.approvals().constFind(e.id); approval != state.approvals().cend()) {
        r.asking = true;
        r.risk = Text::shown(approval->risk.value_or(QString()));
        // Having a risk at all makes the request risky, whatever its text says. The allow tooltip
        // and label below depend on this, so it must be set before them.
        r.risky = approval->risk.has_value();
        r.canAlways = approval->canAlways;
        if (approval->diff) {
            const FileDiff &diff = *approval->diff;
            r.hasDiff = true;
            r.diffNewFile = diff.newFile;
            r.diffNewText = NotchText::diffNewFile(diff);
            r.diffAddedText = NotchText::diffAdded(diff);
            r.diffRemovedText = NotchText::diffRemoved(diff);
            // The rows and the note on what was cut take the same limit, so that they describe the
            // same preview.
            r.diffRows = NotchText::diffRows(diff, diffPreviewLines);
            r.diffMore = NotchText::diffCut(diff, diffPreviewLines);
        }
    }
    // These are filled in even when nothing is being asked; `asking` is what tells the two kinds
    // of row apart.
    r.denyTooltip = NotchText::denyTooltip(e.source, state.shortcutKey(ShortcutActions::Action::deny));
    r.alwaysTooltip = NotchText::alwaysTooltip(state.shortcutKey(ShortcutActions::Action::always));
    r.allowTooltip = NotchText::allowTooltip(r.risky, state.shortcutKey(ShortcutActions::Action::allow));
    r.allowLabel = NotchText::allowLabel(r.risky);

    // Stale is tested first, so a running event that has gone quiet shows the time since its last
    // update instead of a run time that keeps growing. Otherwise running events count from their
    // creation and the rest from their last update.
    r.stale = BrellState::isStale(e, now);
    if (r.stale)
        r.timeText = QStringLiteral("quiet ") + NotchText::shortAgo(e.updatedAt, now);
    else if (e.status == EventStatus::running)
        r.timeText = NotchText::elapsed(e.createdAt, now);
    else
        r.timeText = NotchText::shortAgo(e.updatedAt, now);

    // A web address wins over a terminal when an event has both; ExpandedViewModel::openEvent()
    // chooses in the same order, so the help text matches what happens.
    const bool web = e.url && isWebUrl(*e.url);
    r.canOpen = web || EventListModel::hasTerminal(e);
    if (r.canOpen)
        r.openHelp = web ? QStringLiteral("Open") : QStringLiteral("Go to terminal");
    if (e.url && !web)
        r.urlText = Text::shown(e.url->toString(QUrl::FullyEncoded));
    r.canMute = hasProject;
    if (hasProject) {
        // Symbol and help name what a click will do, not the present state: a muted project gets
        // the sounding speaker and "Unmute". The explanation after the colon belongs to the "Mute"
        // text alone.
        r.muteSymbol = r.muted ? QStringLiteral("speaker.wave.2") : QStringLiteral("speaker.slash");
        r.muteHelp = r.muted ? QStringLiteral("Unmute ") + r.projectText
                             : QStringLiteral("Mute ") + r.projectText
                + QStringLiteral(": no sounds or pop-ups, and it stays out of the notch");
    }

    const QList<Subagent> subagents = state.activeSubagents(e.id, now);
    // Lists the first subagentLines and counts the rest: with 6 active, 4 are listed and the line
    // below reads "+2 more".
    for (qsizetype i = 0; i < subagents.size() && i < subagentLines; ++i) {
        const Subagent &s = subagents.at(i);
        r.subagents.append(QVariantMap {
            { QStringLiteral("type"), Text::shown(s.type) },
            { QStringLiteral("activity"), Text::shown(s.activity.value_or(QStringLiteral("Starting…"))) },
            { QStringLiteral("duration"), NotchText::elapsed(s.startedAt, now) },
        });
    }
    if (subagents.size() > subagentLines)
        r.subagentsMore = u'+' + QString::number(subagents.size() - subagentLines) + QStringLiteral(" more");
    return r;
}

EventListModel::EventListModel(QObject *parent)
    : RowListModel(parent)
{
}

// A named application is enough by itself. Without one, both the tmux socket and the pane must be
// found in the window text, since one of them alone does not count.
bool EventListModel::hasTerminal(const BrellEvent &event)
{
    if (event.app && !event.app->isEmpty())
        return true;
    // Inside tmux nothing may name the terminal; the terminal showing the
    // pane is found when the user goes there.
    const SenderWindow::Location where = SenderWindow::parse(event.window.value_or(QString()));
    return where.tmuxSocket && where.tmuxPane;
}

// Builds the rows afresh and applies them in one go. Reachability is settled here because row() is
// static and has no access to m_reachable.
void EventListModel::setEvents(
    const BrellState &state, const QList<BrellEvent> &events, const QDateTime &now, const QSet<QString> &muted)
{
    QList<Row> next;
    next.reserve(events.size());
    for (const BrellEvent &e : events) {
        Row r = row(state, e, now, muted);
        // "Go to terminal" only where the desktop can reach that window.
        if (r.canOpen && !(e.url && isWebUrl(*e.url)) && m_reachable && e.app && !e.app->isEmpty()
            && !m_reachable(*e.app)) {
            // Reached only by rows that would go to a terminal and name an application. Web rows
            // keep their button, and so do tmux rows without an application, as there is no name
            // to ask about.
            r.canOpen = false;
            r.openHelp.clear();
        }
        next.append(std::move(r));
    }
    applyRows(m_rows, std::move(next));
}

int EventListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EventListModel::data(const QModelIndex &index, int role) const
{
    // Refuses an invalid index, one from another model and one past the end, so at() below stays
    // in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case IdRole:
        return r.id;
    case SubtitleRole:
        return r.subtitle;
    case SubtitleWrapsRole:
        return r.subtitleWraps;
    case IconRole:
        // Passed as a plain number, which a view can compare with the values of
        // LiveViewModel::Icon.
        return static_cast<int>(r.icon);
    case IconSymbolRole:
        return r.iconSymbol;
    case IconColorRole:
        return r.iconColor;
    case ProjectRole:
        return r.project;
    case ProjectTextRole:
        return r.projectText;
    case ProjectChipRole:
        return r.projectChip;
    case MutedRole:
        return r.muted;
    case MutedTooltipRole:
        return r.mutedTooltip;
    case PlanTextRole:
        return r.planText;
    case PlanDoneRole:
        return r.planDone;
    case PlanTooltipRole:
        return r.planTooltip;
    case ContextTextRole:
        return r.contextText;
    case ContextWarnRole:
        return r.contextWarn;
    case RingRole:
        return r.ring;
    case RingValueRole:
        return r.ringValue;
    case RingColorRole:
        return r.ringColor;
    case AskingRole:
        return r.asking;
    case RiskRole:
        return r.risk;
    case CanAlwaysRole:
        return r.canAlways;
    case RiskyRole:
        return r.risky;
    case DenyTooltipRole:
        return r.denyTooltip;
    case AlwaysTooltipRole:
        return r.alwaysTooltip;
    case AllowTooltipRole:
        return r.allowTooltip;
    case AllowLabelRole:
        return r.allowLabel;
    case HasDiffRole:
        return r.hasDiff;
    case DiffNewFileRole:
        return r.diffNewFile;
    case DiffNewTextRole:
        return r.diffNewText;
    case DiffAddedTextRole:
        return r.diffAddedText;
    case DiffRemovedTextRole:
        return r.diffRemovedText;
    case DiffRowsRole:
        return r.diffRows;
    case DiffMoreRole:
        return r.diffMore;
    case TimeTextRole:
        return r.timeText;
    case StaleRole:
        return r.stale;
    case CanOpenRole:
        return r.canOpen;
    case OpenHelpRole:
        return r.openHelp;
    case UrlTextRole:
        return r.urlText;
    case CanMuteRole:
        return r.canMute;
    case MuteSymbolRole:
        return r.muteSymbol;
    case MuteHelpRole:
        return r.muteHelp;
    case SubagentsRole:
        return r.subagents;
    case SubagentsMoreRole:
        return r.subagentsMore;
    default:
        return {};
    }
}

QHash<int, QByteArray> EventListModel::roleNames() const
{
    // The names by which QML delegates reach the roles. A new role needs an entry here as well as
    // a case in data(). Qt::DisplayRole has no entry, so it answers only callers that ask by
    // number.
    return {
        { IdRole, "eventId" },
        { TitleRole, "title" },
        { SubtitleRole, "subtitle" },
        { SubtitleWrapsRole, "subtitleWraps" },
        { IconRole, "icon" },
        { IconSymbolRole, "iconSymbol" },
        { IconColorRole, "iconColor" },
        { ProjectRole, "project" },
        { ProjectTextRole, "projectText" },
        { ProjectChipRole, "projectChip" },
        { MutedRole, "muted" },
        { MutedTooltipRole, "mutedTooltip" },
        { PlanTextRole, "planText" },
        { PlanDoneRole, "planDone" },
        { PlanTooltipRole, "planTooltip" },
        { ContextTextRole, "contextText" },
        { ContextWarnRole, "contextWarn" },
        { RingRole, "ring" },
        { RingValueRole, "ringValue" },
        { RingColorRole, "ringColor" },
        { AskingRole, "asking" },
        { RiskRole, "risk" },
        { CanAlwaysRole, "canAlways" },
        { RiskyRole, "risky" },
        { DenyTooltipRole, "denyTooltip" },
        { AlwaysTooltipRole, "alwaysTooltip" },
        { AllowTooltipRole, "allowTooltip" },
        { AllowLabelRole, "allowLabel" },
        { HasDiffRole, "hasDiff" },
        { DiffNewFileRole, "diffNewFile" },
        { DiffNewTextRole, "diffNewText" },
        { DiffAddedTextRole, "diffAddedText" },
        { DiffRemovedTextRole, "diffRemovedText" },
        { DiffRowsRole, "diffRows" },
        { DiffMoreRole, "diffMore" },
        { TimeTextRole, "timeText" },
        { StaleRole, "stale" },
        { CanOpenRole, "canOpen" },
        { OpenHelpRole, "openHelp" },
        { UrlTextRole, "urlText" },
        { CanMuteRole, "canMute" },
        { MuteSymbolRole, "muteSymbol" },
        { MuteHelpRole, "muteHelp" },
        { SubagentsRole, "subagents" },
        { SubagentsMoreRole, "subagentsMore" },
    };
}
