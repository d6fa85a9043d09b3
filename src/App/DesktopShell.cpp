#include "App/DesktopShell.h"

#include "App/AppDelegate.h"
#include "Integrations/Ports/PortScanner.h"
#include "Platform/X11/X11Overlay.h"
#include "Support/AwayWatcher.h"

#include <QGuiApplication>

DesktopShell::DesktopShell(AppDelegate &delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_desktop(X11Desktop::create())
{
    if (m_desktop) {
        m_matcher = std::make_unique<X11WindowMatcher>(*m_desktop);
        m_frontmost = std::make_unique<X11FrontmostApp>(*m_matcher);
        m_delegate.setFrontmost(m_frontmost.get());
        m_strip = std::make_unique<X11HoverStrip>(*m_desktop);
    }
}

DesktopShell::~DesktopShell()
{
    m_delegate.setFrontmost(nullptr);
    // The window goes before the desktop that keeps it on top.
    m_notch.reset();
    m_strip.reset();
}

void DesktopShell::createNotch()
{
    X11Desktop *desktop = m_desktop.get();
    m_screens = std::make_unique<QtScreenSource>([desktop](QScreen *screen) -> std::optional<qreal> {
        if (!desktop)
            return std::nullopt;
        // Struts are in device pixels; the brell measures in independent ones.
        return desktop->topPanelHeight(X11Desktop::deviceGeometry(screen)) / screen->devicePixelRatio();
    });
    m_notch = std::make_unique<NotchWindowController>(m_delegate.state(), &m_prefs, *m_screens);
    NotchWindowController *notch = m_notch.get();
    // "Go to terminal": the topmost window the matcher finds for the event's app.
    if (X11WindowMatcher *matcher = m_matcher.get()) {
        notch->model().expanded()->desktop().activate = [matcher](const QString &app) {
            const xcb_window_t window = matcher->findWindow(app);
            return window != XCB_WINDOW_NONE && matcher->activate(window);
        };
    }
    // Stop and "Stop all" look again just before they signal: one scan each.
    notch->model().expanded()->desktop().listening = [] {
        QList<std::pair<qint32, qint64>> now;
        for (const DevPort &p : PortScanner::scan().ports)
            now.append({p.pid, p.port});
        return now;
    };
    connect(notch, &NotchWindowController::windowCreated, this, &DesktopShell::prepareWindow);
    connect(notch, &NotchWindowController::inputShapeChanged, this,
            [](QQuickWindow *window, const QRegion &region) { X11Overlay::setInputShape(window, region); });
    if (m_desktop) {
        notch->setCompositing(m_desktop->compositing());
        connect(m_desktop.get(), &X11Desktop::compositingChanged, notch, &NotchWindowController::setCompositing);
        connect(m_desktop.get(), &X11Desktop::fullScreenChanged, notch, &NotchWindowController::setFullScreen);
        connect(m_screens.get(), &ScreenSource::changed, this, &DesktopShell::followScreen);
        // A top panel that starts or stops after the brell may change the notch.
        connect(m_desktop.get(), &X11Desktop::panelsChanged, m_screens.get(), &ScreenSource::changed);
        followScreen();
    }
    if (m_strip) {
        X11HoverStrip *strip = m_strip.get();
        connect(notch, &NotchWindowController::hoverStripWanted, strip, [strip](bool wanted, const QRect &rect) {
            if (wanted) {
                strip->setGeometry(rect);
                strip->show();
            } else {
                strip->hide();
            }
        });
        connect(strip, &X11HoverStrip::entered, notch, [notch] { notch->model().hover(true); });
        connect(strip, &X11HoverStrip::left, notch, [notch] { notch->model().hover(false); });
    }
    notch->rebuild();
}

void DesktopShell::prepareWindow(QQuickWindow *window)
{
    X11Overlay::apply(window);
    if (m_desktop)
        m_desktop->keepOnTop(window);
}

void DesktopShell::followScreen()
{
    if (!m_desktop)
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_desktop->watchFullScreen(X11Desktop::deviceGeometry(screen));
}

void DesktopShell::watchLock()
{
    AwayWatcher *away = m_delegate.away();
    if (!away || !m_notch)
        return;
    m_notch->setLocked(away->locked());
    connect(away, &AwayWatcher::lockedChanged, m_notch.get(), &NotchWindowController::setLocked);
}

bool DesktopShell::isOwnWindow(quint32 window) const
{
    if (m_strip && m_strip->window() == window)
        return true;
    const QQuickWindow *brell = m_notch ? m_notch->window() : nullptr;
    return brell && brell->winId() == window;
}
