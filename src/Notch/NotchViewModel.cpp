#include "Notch/NotchViewModel.h"

#include "Model/BrellState.h"
#include "Notch/Style.h"
#include "Support/Prefs.h"
#include "Support/PrefsWatcher.h"

#include <QLoggingCategory>

#include <algorithm>
#include <limits>

// What the hover rule heard and decided: for a pointer that opens or closes
// the brell when it should not.
Q_LOGGING_CATEGORY(lcHover, "tarnwick.brell.hover", QtWarningMsg)

namespace {

// Long enough for the replacing transition to finish.
constexpr int retireMs = 2000;
// A pointer that leaves the strip or the window and is found in the window
// again this soon is the same pointer, handed over: it keeps its motion.
constexpr int handOverMs = 500;

NotchGeometry::Mode geometryMode(NotchViewModel::Mode mode)
{
    switch (mode) {
    case NotchViewModel::Mode::Idle:
        return NotchGeometry::Mode::idle;
    case NotchViewModel::Mode::Live:
        return NotchGeometry::Mode::live;
    case NotchViewModel::Mode::Expanded:
        return NotchGeometry::Mode::expanded;
    }
    return NotchGeometry::Mode::idle;
}

} // namespace

NotchViewModel::NotchViewModel(BrellState &state, PrefsWatcher *prefs, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_expanded(state, prefs)
{
    connect(&state, &BrellState::changed, this, [this] {
        refresh();
        checkFlash();
        watchUnattended();
    });
    if (prefs)
        connect(prefs, &PrefsWatcher::changed, this, &NotchViewModel::refresh);

    m_hoverTimer.setSingleShot(true);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] {
        if (!m_state)
            return;
        if (!m_hoverInside) {
            // The keyboard's user may have the pointer anywhere.
            if (!m_keyboard)
                m_state->setExpanded(false);
        } else if (Prefs::boolValue(Prefs::Keys::expandOnHover, true) && !m_asking) {
            const bool opens = !m_state->isExpanded();
            m_state->setExpanded(true);
            if (opens) {
                m_openedByHover = true;
                watchUnattended();
            }
        }
    });
    m_still.setSingleShot(true);
    m_still.setInterval(stillCollapseMs);
    connect(&m_still, &QTimer::timeout, this, [this] {
        if (!m_state || !m_state->isExpanded() || !m_state->approvals().isEmpty() || m_keyboard)
            return;
        // XWayland may still place the pointer here long after it left: it
        // counts again only once it moves.
        m_moved = false;
        m_hoverTimer.stop();
        m_hoverInside = false;
        m_state->setExpanded(false);
    });
    m_unattended.setSingleShot(true);
    m_unattended.setInterval(unattendedCollapseMs);
    connect(&m_unattended, &QTimer::timeout, this, [this] {
        if (m_state && m_state->isExpanded() && !m_enteredSinceOpen && !m_keyboard && m_state->approvals().isEmpty())
            m_state->setExpanded(false);
    });
    // An explicit open, close or toggle (the API, the tray, a hotkey, a row's
    // action) decides; a hover decision still pending would undo it.
    connect(&state, &BrellState::expandedSet, this, [this] { m_hoverTimer.stop(); });
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &NotchViewModel::refresh);
    m_reap.setSingleShot(true);
    m_reap.setInterval(retireMs);
    connect(&m_reap, &QTimer::timeout, this, [this] {
        for (const QPointer<LiveViewModel> &old : std::as_const(m_retired)) {
            if (old)
                old->deleteLater();
        }
        m_retired.clear();
    });

    m_flashId = state.flash() ? std::optional<QString>(state.flash()->id) : std::nullopt;
    refresh();
}

NotchViewModel::~NotchViewModel() = default;

void NotchViewModel::setNotch(const QSizeF &notch)
{
    if (notch == m_notch)
        return;
    m_notch = notch;
    refresh();
    // refresh reports only its own values, and a new notch can leave those the same while
    // expanded, so the notch's change is announced here.
    Q_EMIT changed();
}

QSizeF NotchViewModel::expandedContentSize() const
{
    const QSizeF size = NotchGeometry::brellSize({ NotchGeometry::Mode::expanded, m_notch });
    const qreal inset = NotchGeometry::radii(NotchGeometry::Mode::expanded, false).contentInset;
    return { size.width() - 2 * inset, size.height() };
}

void NotchViewModel::setEffects(bool effects)
{
    if (effects == m_effects)
        return;
    m_effects = effects;
    Q_EMIT changed();
}

void NotchViewModel::hover(bool inside)
{
    // A strip that maps under the pointer finds it there: it counts once it
    // moves. Leaving the strip because the window took over keeps the motion.
    if (inside)
        m_moved = false;
    else if (m_moved)
        m_handOver.start();
    m_stripInside = inside;
    judgeHover();
}

void NotchViewModel::stripMotion()
{
    if (!m_stripInside)
        return;
    m_moved = true;
    if (m_still.isActive())
        m_still.start();
    judgeHover();
}

void NotchViewModel::desktopPointer(bool inside)
{
    qCDebug(lcHover, "the desktop says the pointer is %s", inside ? "inside" : "outside");
    m_desktopInside = inside;
    judgeHover();
}

void NotchViewModel::windowMoved(bool shown)
{
    m_freshWindow = true;
    if (!shown) {
        m_pointerInWindow = false;
        m_windowInside = false;
    }
    judgeHover();
}

void NotchViewModel::setPointerSource(PointerSource source)
{
    m_pointerSource = source;
    watchUnattended();
    judgeHover();
}

void NotchViewModel::judgeHover()
{
    const bool overX = m_stripInside || m_windowInside;
    bool inside = overX;
    switch (m_pointerSource) {
    case PointerSource::x11:
        break;
    case PointerSource::xwayland:
        inside = overX && m_moved;
        break;
    case PointerSource::desktop:
        // The desktop watches the outline's box (or the idle brell's strip,
        // which has no window): where XWayland places the pointer in the
        // window too, it says whether that is over the outline. A window
        // just mapped may wait for its first position until the pointer moves.
        inside = m_desktopInside && (!m_pointerInWindow || m_windowInside);
        break;
    }
    if (inside == m_hoverInside)
        return;
    qCDebug(lcHover, "pointer %s (strip %d, in window %d, over the outline %d, moved %d, desktop %d)",
        inside ? "over the brell" : "gone", m_stripInside, m_pointerInWindow, m_windowInside, m_moved, m_desktopInside);
    m_hoverInside = inside;
    m_hoverTimer.start(inside ? hoverEnterMs : hoverLeaveMs);
    if (inside && m_state && m_state->isExpanded()) {
        // From here on the hover rule closes it when the pointer leaves.
        m_enteredSinceOpen = true;
        m_unattended.stop();
    }
}

void NotchViewModel::setKeyboard(bool keyboard)
{
    if (keyboard == m_keyboard)
        return;
    m_keyboard = keyboard;
    Q_EMIT keyboardChanged();
    // Without the keyboard the usual rules apply again, from now.
    if (!keyboard)
        watchUnattended();
}

void NotchViewModel::setReducedMotion(bool reduced)
{
    if (reduced == m_reducedMotion)
        return;
    m_reducedMotion = reduced;
    Q_EMIT changed();
}

void NotchViewModel::close()
{
    if (m_state)
        m_state->setExpanded(false);
}

void NotchViewModel::setSeesOutsideClicks(bool sees)
{
    m_seesOutsideClicks = sees;
    watchUnattended();
}

void NotchViewModel::watchUnattended()
{
    if (!m_state)
        return;
    const bool expanded = m_state->isExpanded();
    if (expanded && !m_wasExpanded)
        m_enteredSinceOpen = m_hoverInside;
    m_wasExpanded = expanded;
    if (!expanded)
        m_openedByHover = false;
    // Nothing says when the pointer leaves: a panel it opened closes once it
    // stood still for a while, unless a request waits.
    if (m_pointerSource == PointerSource::xwayland && m_openedByHover && m_state->approvals().isEmpty()) {
        if (!m_still.isActive())
            m_still.start();
    } else {
        m_still.stop();
    }
    if (m_seesOutsideClicks || !expanded || m_enteredSinceOpen || !m_state->approvals().isEmpty()) {
        m_unattended.stop();
        return;
    }
    // Every change of what the panel shows gives the user the time again.
    m_unattended.start();
}

void NotchViewModel::pointer(bool inWindow, const QPointF &position)
{
    // The first position after entering or after the window moved is where
    // the pointer was found; only a change after it is a motion.
    const bool motion = inWindow && m_pointerInWindow && !m_freshWindow && position != m_pointer;
    if (inWindow && !m_pointerInWindow) {
        // Found in the window: moving counts from here, unless the pointer
        // left the strip that the window replaced, or the window itself (sway
        // re-enters it when it is resized), a moment ago.
        if (!m_handOver.isValid() || m_handOver.hasExpired(handOverMs))
            m_moved = false;
        m_handOver.invalidate();
    } else if (!inWindow && m_pointerInWindow && m_moved) {
        m_handOver.start();
    }
    m_freshWindow = !inWindow;
    m_pointerInWindow = inWindow;
    m_pointer = position;
    if (motion) {
        m_moved = true;
        if (m_still.isActive())
            m_still.start();
    }
    judgePointer();
}

// Centres the resting size at the top of the panel: a live width of 418 starts at x = (720 - 418)
// / 2 = 151. Pointer positions must use the same panel coordinates.
QPainterPath NotchViewModel::restingOutline() const
{
    const QRectF rect((NotchGeometry::panelSize.width() - m_size.width()) / 2, 0, m_size.width(), m_size.height());
    return NotchGeometry::outline(rect, m_radii.top, m_radii.bottom);
}

void NotchViewModel::judgePointer()
{
    m_windowInside = m_pointerInWindow && restingOutline().contains(m_pointer);
    judgeHover();
}

void NotchViewModel::click()
{
    if (m_state && m_mode != Mode::Expanded)
        m_state->setExpanded(true);
}

void NotchViewModel::refresh()
{
    if (!m_state)
        return;
    const BrellState &state = *m_state;
    const std::optional<BrellEvent> live = state.live();

    const Mode mode = state.isExpanded() ? Mode::Expanded : live ? Mode::Live : Mode::Idle;
    const bool showsDetail
        = live && live->subtitle && !live->subtitle->isEmpty() && live->status != EventStatus::running;
    const auto approval = live ? state.approvals().constFind(live->id) : state.approvals().cend();
    const bool asking = live && approval != state.approvals().cend();
    const bool waiting = mode == Mode::Live && live->status == EventStatus::waiting;

    NotchGeometry::Inputs in;
    in.mode = geometryMode(mode);
    in.notch = m_notch;
    in.asking = asking;
    in.showsDetail = showsDetail;
    in.diffLines = asking && approval->diff ? static_cast<int>(approval->diff->lines.size()) : -1;
    const QSizeF size = NotchGeometry::brellSize(in);
    const NotchGeometry::Radii radii = NotchGeometry::radii(in.mode, showsDetail);

    const QString liveId = live ? live->id : QString();
    bool dirty = mode != m_mode || showsDetail != m_showsDetail || asking != m_asking || waiting != m_waiting
        || size != m_size || !(radii == m_radii) || liveId != m_liveId;
    m_mode = mode;
    m_showsDetail = showsDetail;
    m_asking = asking;
    m_waiting = waiting;
    m_size = size;
    m_radii = radii;

    if (liveId != m_liveId || (live && !m_live)) {
        if (m_live) {
            m_live->freeze();
            m_retired.append(m_live);
            m_reap.start();
        }
        m_live = live ? new LiveViewModel(*m_state, live->id, this) : nullptr;
        m_liveId = liveId;
        dirty = true;
    }
    if (live && m_live) {
        // The live brell's width, also while the panel is open over it: the
        // compact view keeps its layout as it fades out and back in.
        NotchGeometry::Inputs liveIn = in;
        liveIn.mode = NotchGeometry::Mode::live;
        const qreal lineWidth = NotchGeometry::brellSize(liveIn).width()
            - 2 * NotchGeometry::radii(NotchGeometry::Mode::live, showsDetail).contentInset;
        m_live->follow(*live, { showsDetail, asking, state.othersActive(), lineWidth });
    }

    scheduleDeadline();
    // The outline at rest moved under a pointer that stayed where it was.
    if (dirty && m_pointerInWindow)
        judgePointer();
    if (dirty)
        Q_EMIT changed();
}

void NotchViewModel::checkFlash()
{
    if (!m_state)
        return;
    const std::optional<BrellEvent> &flash = m_state->flash();
    const std::optional<QString> id = flash ? std::optional<QString>(flash->id) : std::nullopt;
    // A flash is announced once however often the state changes. When the flash is cleared the
    // stored id is cleared too, so the same id can be announced again later.
    if (id == m_flashId)
        return;
    m_flashId = id;
    if (!flash)
        return;
    switch (flash->status) {
    case EventStatus::waiting:
        Q_EMIT flashed(Brand::brell);
        break;
    case EventStatus::success:
        Q_EMIT flashed(Brand::ok);
        break;
    case EventStatus::failure:
        Q_EMIT flashed(Brand::bad);
        break;
    case EventStatus::warning:
        Q_EMIT flashed(Brand::warn);
        break;
    case EventStatus::info:
    case EventStatus::running:
        break;
    }
}

std::optional<QDateTime> NotchViewModel::nextDeadline() const
{
    if (!m_state)
        return std::nullopt;
    const BrellState &state = *m_state;
    const QDateTime now = state.now();
    std::optional<QDateTime> next;
    // Keeps the earliest moment still ahead. One already reached is left out, since its zero wait
    // would call refresh, which schedules again, without end.
    const auto consider = [&](const QDateTime &when) {
        if (when > now && (!next || when < *next))
            next = when;
    };
    for (const BrellEvent &e : state.events()) {
        // The extra millisecond puts the wake-up just past the stale limit instead of on it.
        if (e.status == EventStatus::running && e.isAgent())
            consider(e.updatedAt.addMSecs(BrellState::staleAfterMs + 1));
    }
    for (const QList<Subagent> &session : state.subagents()) {
        for (const Subagent &s : session)
            consider(s.updatedAt.addMSecs(BrellState::subagentQuietMs));
    }
    if (Prefs::boolValue(Prefs::Keys::quietHours, false)) {
        // Aims at the next full local hour, so at 14:25 the candidate is 15:00.
        const QDateTime local = now.toLocalTime();
        const QDateTime hour(local.date(), QTime(local.time().hour(), 0));
        consider(hour.addSecs(3600));
    }
    return next;
}

void NotchViewModel::scheduleDeadline()
{
    const std::optional<QDateTime> next = nextDeadline();
    if (!next) {
        m_deadline.stop();
        return;
    }
    // m_state is set here, because nextDeadline gives no value without it. The timer takes its
    // milliseconds as an int, so a longer wait is cut short and the refresh it triggers schedules
    // the rest.
    const qint64 wait = std::clamp<qint64>(m_state->now().msecsTo(*next), 0, std::numeric_limits<int>::max());
    m_deadline.start(static_cast<int>(wait));
}
