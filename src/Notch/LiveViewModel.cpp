/*
 * Turns one event, its context and the store's state into the values that QML binds to. follow()
 * keeps the event and context and calls evaluate(), which the timer also calls so that texts built
 * from the current time move on. evaluate() passes each value to assign() with one shared flag,
 * sets the timer to suit what is now shown, and emits changed() at most once. After freeze()
 * neither route alters a value.
 */
#include "Notch/LiveViewModel.h"

#include "Model/BrellState.h"
#include "Notch/NotchText.h"
#include "Notch/Style.h"
#include "Support/Text.h"

LiveViewModel::LiveViewModel(BrellState &state, const QString &eventId, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_eventId(eventId)
{
    connect(&m_tick, &QTimer::timeout, this, &LiveViewModel::evaluate);
}

void LiveViewModel::follow(const BrellEvent &event, const Context &context)
{
    if (m_frozen)
        return;
    m_event = event;
    m_context = context;
    evaluate();
}

void LiveViewModel::freeze()
{
    // The flag alone blocks follow() and evaluate(); stopping the timer also ends wake-ups that
    // would do nothing.
    m_frozen = true;
    m_tick.stop();
}

void LiveViewModel::answer(Answer answer)
{
    // The QPointer turns null when the store is destroyed, so a click that comes after that is
    // ignored.
    if (!m_state)
        return;
    switch (answer) {
    case Answer::Deny:
        m_state->answer(m_eventId, ApprovalAnswer::deny);
        break;
    case Answer::Always:
        m_state->answer(m_eventId, ApprovalAnswer::always);
        break;
    case Answer::Allow:
        m_state->answer(m_eventId, ApprovalAnswer::allow);
        break;
    }
}

void LiveViewModel::evaluate()
{
    if (!m_state || m_frozen)
        return;
    const BrellState &state = *m_state;
    const BrellEvent &e = m_event;
    // Read once, so that all the texts of this pass are worked out for the same moment.
    const QDateTime now = state.now();
    bool dirty = false;

    assign(m_title, Text::shown(e.title), dirty);
    assign(m_source, e.source, dirty);
    const StatusLook look = statusLook(e.status, e.source);
    const Icon icon = e.status == EventStatus::running ? Icon::Spinner
        : e.status == EventStatus::waiting             ? Icon::Pulse
                                                       : Icon::Symbol;
    assign(m_icon, icon, dirty);
    assign(m_iconSymbol, look.symbol, dirty);
    assign(m_iconColor, look.color, dirty);

    // The trailing indicator.
    Trailing trailing = Trailing::Text;
    // These start out empty and each status fills in only its own. A running event that turns to
    // success thus loses its subagent count, ring and running text in the same pass.
    QString text;
    QColor color;
    QString symbol;
    int subagents = 0;
    QString subagentsTip;
    // Starts from the current value, so a status other than running leaves the mode as it was.
    Running running = m_running;
    double ring = 0;
    QString runningText;
    QString runningTip;
    switch (e.status) {
    case EventStatus::running: {
        trailing = Trailing::Running;
        subagents = static_cast<int>(state.activeSubagents(e.id, now).size());
        if (subagents > 0)
            subagentsTip = NotchText::subagentsTooltip(subagents);
        // A plan takes precedence over the event's own progress, and elapsed time is shown when
        // there is neither.
        if (const auto plan = state.plans().constFind(e.id); plan != state.plans().cend()) {
            const qsizetype live = plan->live().size();
            const qsizetype done = plan->done();
            running = Running::Plan;
            // With 2 of 5 live steps done the ring is at 0.4 and the text reads "2/5". A plan with
            // no live steps gives 0 rather than a division by zero.
            ring = live > 0 ? double(done) / double(live) : 0;
            runningText = QString::number(done) + u'/' + QString::number(live);
            runningTip = NotchText::planTooltip();
        } else if (!e.progress) {
            running = Running::Elapsed;
            runningText = NotchText::elapsed(e.createdAt, now);
        } else {
            running = Running::Progress;
            ring = *e.progress;
            runningText = NotchText::percent(*e.progress);
        }
        break;
    }
    case EventStatus::waiting:
        // The question is a fixed text, while the waiting text depends on the clock.
        text = m_context.asking ? QStringLiteral("Allow?") : NotchText::waiting(e.updatedAt, now);
        color = Brand::brell;
        break;
    case EventStatus::success:
        text = QStringLiteral("Done");
        color = Brand::ok;
        break;
    case EventStatus::failure:
        text = QStringLiteral("Failed");
        color = Brand::bad;
        break;
    case EventStatus::warning:
        text = QStringLiteral("Warning");
        color = Brand::warn;
        break;
    case EventStatus::info:
        trailing = Trailing::Symbol;
        symbol = SourceStyle::symbol(e.source);
        color = white(0.6);
        break;
    }
    assign(m_trailing, trailing, dirty);
    assign(m_trailingText, text, dirty);
    assign(m_trailingColor, color, dirty);
    assign(m_trailingSymbol, symbol, dirty);
    assign(m_subagents, subagents, dirty);
    assign(m_subagentsTooltip, subagentsTip, dirty);
    assign(m_running, running, dirty);
    assign(m_ringValue, ring, dirty);
    assign(m_ringColor, SourceStyle::color(e.source), dirty);
    assign(m_runningText, runningText, dirty);
    assign(m_runningTooltip, runningTip, dirty);

    assign(m_lineWidth, m_context.lineWidth, dirty);
    const int others = static_cast<int>(m_context.others);
    assign(m_others, others, dirty);
    assign(m_othersText, others > 0 ? NotchText::othersBadge(others) : QString(), dirty);
    assign(m_othersTooltip, others > 0 ? NotchText::othersTooltip(others) : QString(), dirty);

    assign(m_showsDetail, m_context.showsDetail, dirty);
    assign(m_detail, m_context.showsDetail ? Text::shown(e.subtitle.value_or(QString())) : QString(), dirty);

    // The approval row.
    const auto approval = state.approvals().constFind(e.id);
    const bool pending = approval != state.approvals().cend();
    // Both must hold: the context asks for the row, and the store still has a request for this
    // event. Once the request is gone the row goes at the next evaluation, even if the context
    // still says asking.
    const bool asking = m_context.asking && pending;
    assign(m_asking, asking, dirty);
    // When nothing is pending the iterator is the end one and must not be dereferenced, so every
    // use of it here and below is behind the pending test.
    const std::optional<FileDiff> diff = pending ? approval->diff : std::nullopt;
    // Tests that a risk is present, not that it has text: one set to an empty string still counts
    // as risky.
    const bool risky = pending && approval->risk.has_value();
    // The risk and the diff are filled in whenever a request is pending, but the approval text
    // only while asking.
    assign(m_risk, pending ? Text::shown(approval->risk.value_or(QString())) : QString(), dirty);
    assign(m_approvalText, asking ? Text::shown(e.subtitle.value_or(QString())) : QString(), dirty);
    assign(m_hasDiff, diff.has_value(), dirty);
    assign(m_diffNewFile, diff && diff->newFile, dirty);
    assign(m_diffNewText, diff ? NotchText::diffNewFile(*diff) : QString(), dirty);
    assign(m_diffAddedText, diff ? NotchText::diffAdded(*diff) : QString(), dirty);
    assign(m_diffRemovedText, diff ? NotchText::diffRemoved(*diff) : QString(), dirty);
    // The rows and the text for the cut must be given the same limit, or the two would describe
    // different previews.
    assign(m_diffRows, diff ? NotchText::diffRows(*diff, diffPreviewLines) : QVariantList(), dirty);
    assign(m_diffMore, diff ? NotchText::diffCut(*diff, diffPreviewLines) : QString(), dirty);
    assign(m_canAlways, pending && approval->canAlways, dirty);
    assign(m_risky, risky, dirty);
    assign(m_denyTooltip, NotchText::denyTooltip(e.source, state.shortcutKey(ShortcutActions::Action::deny)), dirty);
    assign(m_alwaysTooltip, NotchText::alwaysTooltip(state.shortcutKey(ShortcutActions::Action::always)), dirty);
    assign(m_allowTooltip, NotchText::allowTooltip(risky, state.shortcutKey(ShortcutActions::Action::allow)), dirty);
    assign(m_allowLabel, NotchText::allowLabel(risky), dirty);

    // Has to follow the assignments above, because it reads the new m_running and m_asking.
    scheduleTicks();
    if (dirty)
        Q_EMIT changed();
}

// Picks a tick only for the displays that show a time: every second for elapsed time, every 15
// seconds for a waiting event that isn't asking. Plans, progress and finished events get none and
// change with the next follow().
void LiveViewModel::scheduleTicks()
{
    int interval = 0;
    if (m_event.status == EventStatus::running && m_running == Running::Elapsed)
        interval = 1000;
    else if (m_event.status == EventStatus::waiting && !m_asking)
        interval = 15000;
    // start() begins the countdown afresh, so a timer already running at the right interval is
    // left alone. If follow() came every half second and restarted it each time, the one-second
    // tick would never fire.
    if (interval == 0) {
        m_tick.stop();
    } else if (!m_tick.isActive() || m_tick.interval() != interval) {
        m_tick.start(interval);
    }
}
