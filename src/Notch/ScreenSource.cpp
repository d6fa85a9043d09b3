/*
 * Decides which screen the brell hangs from and tells when that answer may have changed.
 * placement() gathers the screens plus whichever position the target needs and passes them to
 * choose(), which falls back step by step. Qt's screen signals are passed straight on as
 * changed(), while pointer and active window moves go through look(), which emits only when the
 * placement differs from m_last.
 */
#include "Notch/ScreenSource.h"

#include <QCursor>
#include <QGuiApplication>

ScreenSource::Target ScreenSource::targetFromRaw(const QString &raw)
{
    if (raw == u"pointer")
        return Target::pointer;
    if (raw == u"activeWindow")
        return Target::activeWindow;
    // Unknown or empty text also ends here, so a bad preference still gives a usable target.
    return Target::primary;
}

QString ScreenSource::rawValue(Target target)
{
    switch (target) {
    case Target::pointer:
        return QStringLiteral("pointer");
    case Target::activeWindow:
        return QStringLiteral("activeWindow");
    case Target::primary:
        break;
    }
    return QStringLiteral("primary");
}

void ScreenSource::setTarget(Target target)
{
    if (target == m_target)
        return;
    m_target = target;
    // Runs before changed() so that a source's polling already fits the new target when listeners
    // react.
    targetChanged();
    Q_EMIT changed();
}

std::optional<ScreenSource::Placement> ScreenSource::placement() const
{
    const QList<Screen> all = screens();
    if (all.isEmpty())
        return std::nullopt;
    return choose(all, m_target, m_target == Target::pointer ? pointer() : std::nullopt,
        m_target == Target::activeWindow ? activeWindow() : std::nullopt);
}

std::optional<ScreenSource::Placement> ScreenSource::choose(
    const QList<Screen> &screens, Target target, std::optional<QPoint> pointer, std::optional<QRect> activeWindow)
{
    if (screens.isEmpty())
        return std::nullopt;
    if (target == Target::pointer && pointer) {
        for (const Screen &screen : screens) {
            if (screen.placement.geometry.contains(*pointer))
                return screen.placement;
        }
    }
    if (target == Target::activeWindow && activeWindow && activeWindow->isValid()) {
        const Screen *best = nullptr;
        qint64 bestArea = 0;
        // The largest overlap wins, and on a tie the earlier screen stays. With two 1920 wide
        // screens side by side, a window 1000 by 800 starting at x 1500 covers 420 * 800 = 336000
        // of the first and 580 * 800 = 464000 of the second, so the second is chosen.
        for (const Screen &screen : screens) {
            const QRect common = screen.placement.geometry.intersected(*activeWindow);
            const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
            if (area > bestArea) {
                best = &screen;
                bestArea = area;
            }
        }
        if (best)
            return best->placement;
    }
    for (const Screen &screen : screens) {
        if (screen.primary)
            return screen.placement;
    }
    return screens.first().placement;
}

QtScreenSource::QtScreenSource(PanelHeight panelHeight, ActiveWindow activeWindow, QObject *parent)
    : ScreenSource(parent)
    , m_panelHeight(std::move(panelHeight))
    , m_activeWindow(std::move(activeWindow))
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        Q_EMIT changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenSource::changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenSource::changed);
    // screenAdded tells only of later screens, so those already present are hooked up here.
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    m_poll.setInterval(500);
    connect(&m_poll, &QTimer::timeout, this, &QtScreenSource::look);
}

void QtScreenSource::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenSource::changed);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenSource::changed);
}

QList<ScreenSource::Screen> QtScreenSource::screens() const
{
    QList<Screen> all;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (QScreen *screen : QGuiApplication::screens()) {
        Screen entry;
        entry.primary = screen == primary;
        entry.placement.geometry = screen->geometry();
        std::optional<qreal> panel = m_panelHeight ? m_panelHeight(screen) : std::nullopt;
        // With the screen's top at 1080 and its available area starting at 1112, this gives a
        // panel height of 32.
        if (!panel)
            panel = screen->availableGeometry().top() - screen->geometry().top();
        entry.placement.topPanel = *panel;
        all.append(entry);
    }
    return all;
}

std::optional<QPoint> QtScreenSource::pointer() const
{
    return QCursor::pos();
}

std::optional<QRect> QtScreenSource::activeWindow() const
{
    return m_activeWindow ? m_activeWindow() : std::nullopt;
}

void QtScreenSource::activeWindowChanged()
{
    // Saves waiting for the next poll tick; with another target the active window has no say in
    // the placement.
    if (target() == Target::activeWindow)
        look();
}

void QtScreenSource::targetChanged()
{
    // Sets the baseline for look(), so the next poll does not report again the switch that
    // setTarget() announces itself.
    m_last = placement();
    if (target() == Target::primary)
        m_poll.stop();
    else
        m_poll.start();
}

void QtScreenSource::look()
{
    const std::optional<Placement> now = placement();
    if (now == m_last)
        return;
    m_last = now;
    Q_EMIT changed();
}
