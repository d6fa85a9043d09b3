#include "App/DesktopShell.h"

#include "App/AppDelegate.h"
#include "App/DesktopControls.h"
#include "Integrations/Ports/PortScanner.h"
#include "Platform/Linux/AppTerminalWindows.h"
#include "Platform/Linux/DesktopSettings.h"
#include "Platform/Wayland/GnomeShellWindows.h"
#include "Platform/Wayland/KWinScriptWindows.h"
#include "Platform/Wayland/WlrToplevels.h"
#include "Platform/X11/X11Overlay.h"
#include "Platform/X11/X11Windows.h"
#include "Support/AwayWatcher.h"
#include "Support/Prefs.h"

#include <QDBusConnection>
#include <QGuiApplication>

#include <cstdio>

const QString DesktopShell::blindWaylandNotice = QStringLiteral(
    "On this Wayland desktop Tarnwick cannot see the active window: full screen does not hide the brell, and Go "
    "to terminal reaches only X11 windows");
const QString DesktopShell::gnomeWithoutExtensionNotice = QStringLiteral(
    "On GNOME Tarnwick sees the active window through its GNOME Shell extension, which does not answer: full "
    "screen does not hide the brell, and Go to terminal reaches only X11 windows. Settings > General turns it "
    "on");

namespace {

// GNOME's extension tells windows apart by application only where X11 does
// not see them: while it answers, the pane is selected as on other
// compositors; without it, X11's exact windows as before.
class GnomeTerminalWindows final : public TerminalWindows {
public:
    GnomeTerminalWindows(GnomeShellWindows &shell, std::unique_ptr<TerminalWindows> withShell,
        std::unique_ptr<TerminalWindows> withoutShell)
        : m_shell(shell)
        , m_withShell(std::move(withShell))
        , m_withoutShell(std::move(withoutShell))
    {
    }
    void isActive(const Sender &sender, QObject *context, std::function<void(bool)> done) override
    {
        current().isActive(sender, context, std::move(done));
    }
    bool activate(const Sender &sender) override { return current().activate(sender); }

private:
    TerminalWindows &current() { return m_shell.answering() ? *m_withShell : *m_withoutShell; }

    GnomeShellWindows &m_shell;
    std::unique_ptr<TerminalWindows> m_withShell;
    std::unique_ptr<TerminalWindows> m_withoutShell;
};

} // namespace

DesktopShell::DesktopShell(AppDelegate &delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_desktop(X11Desktop::create())
{
    if (!m_desktop)
        return;
    m_matcher = std::make_unique<X11WindowMatcher>(*m_desktop);
    m_x11Windows = std::make_unique<X11Windows>(*m_desktop, *m_matcher);
    const bool xwayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Under XWayland an input-only window gets no Wayland surface and so no
    // pointer: the strip is a transparent drawn window there.
    m_strip = std::make_unique<X11HoverStrip>(*m_desktop, xwayland);
    // X11 sees only XWayland's windows: a Wayland session's own windows come
    // from the compositor, by the first way it offers. wlroots compositors
    // list their toplevels to any client; KWin runs our script; GNOME Shell
    // our extension, which also moves the clock aside in an X11 session.
    if (xwayland) {
        if (auto toplevels = WlrToplevels::create()) {
            m_windowSource = WindowSource::wlroots;
            // sway also names each window's process: two terminals of one application apart.
            if ((m_sway = SwayIpc::create()))
                toplevels->setFocusByPid([sway = m_sway.get()](const QString &app, const QList<qint64> &pids) {
                    return sway->focus(app, pids);
                });
            m_windows = std::move(toplevels);
        } else if ((m_windows = KWinScriptWindows::create(QDBusConnection::sessionBus())))
            m_windowSource = WindowSource::kwin;
    }
    if (!m_windows) {
        if (auto gnome = GnomeShellWindows::create(QDBusConnection::sessionBus(), *m_x11Windows, xwayland)) {
            m_gnome = gnome.get();
            m_windows = std::move(gnome);
            m_windowSource = WindowSource::gnome;
            m_gnome->setClockAside(Prefs::boolValue(Prefs::Keys::gnomeClockAside, true));
            connect(&m_prefs, &PrefsWatcher::changed, m_gnome,
                [gnome = m_gnome] { gnome->setClockAside(Prefs::boolValue(Prefs::Keys::gnomeClockAside, true)); });
            connect(m_gnome, &GnomeShellWindows::answeringChanged, this, &DesktopShell::desktopNoticeChanged);
        }
    }
    if (!m_windows)
        m_windowSource = xwayland ? WindowSource::x11Only : WindowSource::x11;
    if (!desktopNotice().isEmpty())
        std::fprintf(stderr, "tarnwick: %s\n", qPrintable(desktopNotice()));
    m_delegate.setFrontmost(windows());
    // X11 tells a terminal's windows apart; a compositor's list only its application.
    if (m_windowSource == WindowSource::x11 || m_windowSource == WindowSource::x11Only || (m_gnome && !xwayland))
        m_terminals = std::make_unique<X11TerminalWindows>(*m_desktop, *m_matcher);
    else if (m_gnome)
        m_terminals = std::make_unique<GnomeTerminalWindows>(*m_gnome, std::make_unique<AppTerminalWindows>(*m_gnome),
            std::make_unique<X11TerminalWindows>(*m_desktop, *m_matcher));
    else
        m_terminals = std::make_unique<AppTerminalWindows>(*m_windows);
    m_delegate.setTerminals(m_terminals.get());
}

DesktopWindows *DesktopShell::windows() const
{
    if (m_windows)
        return m_windows.get();
    return m_x11Windows.get();
}

bool DesktopShell::seesCompositorWindows() const
{
    return m_windowSource == WindowSource::wlroots || m_windowSource == WindowSource::kwin
        || (m_gnome && m_gnome->answering() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

QString DesktopShell::desktopNotice() const
{
    if (m_windowSource == WindowSource::x11Only)
        return blindWaylandNotice;
    if (m_gnome && !m_gnome->answering() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return gnomeWithoutExtensionNotice;
    return {};
}

DesktopShell::~DesktopShell()
{
    m_delegate.setFrontmost(nullptr);
    m_delegate.setTerminals(nullptr);
    // The window goes before the desktop that keeps it on top.
    m_notch.reset();
    m_strip.reset();
    m_terminals.reset();
    m_windows.reset();
    m_sway.reset();
    m_x11Windows.reset();
}

void DesktopShell::createNotch()
{
    X11Desktop *desktop = m_desktop.get();
    m_screens = std::make_unique<QtScreenSource>(
        [desktop, areas = m_sway.get(), gnome = m_gnome](QScreen *screen) -> std::optional<qreal> {
            if (!desktop)
                return std::nullopt;
            // GNOME's top bar is on the primary monitor; the shell tells its height.
            if (gnome && screen == QGuiApplication::primaryScreen())
                if (const std::optional<int> bar = gnome->topBarHeight(); bar && *bar > 0)
                    return *bar / screen->devicePixelRatio();
            // Struts are in device pixels; the brell measures in independent ones.
            const QRect device = X11Desktop::deviceGeometry(screen);
            int height = desktop->topPanelHeight(device);
            // A bar the compositor draws itself sets no strut.
            if (const auto inset = areas ? areas->topInset(device) : std::nullopt)
                height = std::max(height, *inset);
            return height / screen->devicePixelRatio();
        },
        [this, desktop, windows = windows()]() -> std::optional<QRect> {
            // A compositor's own windows are invisible to X11; it says where its active one is.
            const std::optional<QRect> device = seesCompositorWindows() ? windows->activeWindowArea()
                : desktop ? desktop->windowGeometry(desktop->activeWindow())
                          : std::nullopt;
            if (!device)
                return std::nullopt;
            // One scale factor for the whole desktop, as Qt's xcb backend has.
            const QScreen *primary = QGuiApplication::primaryScreen();
            const qreal ratio = primary ? primary->devicePixelRatio() : 1.0;
            return QRect(QPoint(int(device->x() / ratio), int(device->y() / ratio)), device->size() / ratio);
        });
    m_notch = std::make_unique<NotchWindowController>(m_delegate.state(), &m_prefs, *m_screens);
    NotchWindowController *notch = m_notch.get();
    const bool waylandSession = DesktopControls::isWaylandSession();
    // The click monitor is blind to clicks in Wayland windows.
    notch->model().setSeesOutsideClicks(!waylandSession);
    // XWayland keeps the pointer's last position over an X11 window: the
    // desktop's word wins where it reports the pointer (GNOME Shell's only
    // while its extension answers).
    DesktopWindows *shownWindows = windows();
    const auto desktopPointer
        = [waylandSession, shownWindows] { return waylandSession && shownWindows && shownWindows->reportsPointer(); };
    const auto choosePointerSource = [notch, waylandSession, desktopPointer] {
        notch->model().setPointerSource(!waylandSession ? NotchViewModel::PointerSource::x11
                : desktopPointer()                      ? NotchViewModel::PointerSource::desktop
                                                        : NotchViewModel::PointerSource::xwayland);
    };
    choosePointerSource();
    if (shownWindows) {
        connect(shownWindows, &DesktopWindows::pointerInsideChanged, notch, [notch, gnome = m_gnome](bool inside) {
            notch->model().desktopPointer(inside && !(gnome && gnome->overviewShown()));
        });
        connect(notch, &NotchWindowController::pointerAreasChanged, shownWindows, &DesktopWindows::watchPointer);
    }
    // "Go to terminal": the sender's own window and pane, else its app's topmost window.
    if (DesktopWindows *windows = this->windows()) {
        TerminalWindows *terminals = m_terminals.get();
        notch->model().expanded()->desktop().activate = [terminals](const QString &app, const QString &window) {
            return terminals->activate({ app, SenderWindow::parse(window) });
        };
        // Seeing only X11 windows, the button shows only where one is there.
        if (m_windowSource == WindowSource::x11Only || m_gnome)
            notch->model().expanded()->desktop().reachable
                = [windows](const QString &app) { return windows->hasWindow(app); };
    }
    // Stop and "Stop all" look again just before they signal: one scan each.
    notch->model().expanded()->desktop().listening = [] {
        QList<std::pair<qint32, qint64>> now;
        for (const DevPort &p : PortScanner::scan().ports)
            now.append({ p.pid, p.port });
        return now;
    };
    // The desktop's Do Not Disturb and reduced motion, followed as they change.
    m_settings = std::make_unique<DesktopSettings>(QDBusConnection::sessionBus());
    const auto followSettings = [this, notch] {
        m_delegate.state().setDesktopQuiet(m_settings->doNotDisturb());
        notch->model().setReducedMotion(m_settings->reducedMotion());
    };
    connect(m_settings.get(), &DesktopSettings::changed, this, followSettings);
    followSettings();
    connect(notch, &NotchWindowController::windowCreated, this, &DesktopShell::prepareWindow);
    // Opened by the shortcut, the panel takes the keyboard; closed, gives it back.
    connect(notch, &NotchWindowController::keyboardWanted, this, [this, waylandSession](QQuickWindow *window) {
        if (const std::optional<quint32> previous = X11Overlay::takeFocus(window, waylandSession))
            m_focusBefore = *previous;
    });
    connect(notch, &NotchWindowController::keyboardDone, this, [this](QQuickWindow *window) {
        X11Overlay::giveFocusBack(window, m_focusBefore);
        m_focusBefore = 0;
    });
    connect(notch, &NotchWindowController::inputShapeChanged, this,
        [](QQuickWindow *window, const QRegion &region) { X11Overlay::setInputShape(window, region); });
    if (m_desktop) {
        notch->setBoundingShape(!waylandSession);
        notch->setCompositing(m_desktop->compositing());
        connect(m_desktop.get(), &X11Desktop::compositingChanged, notch, &NotchWindowController::setCompositing);
        DesktopWindows *windows = this->windows();
        connect(windows, &DesktopWindows::fullScreenChanged, notch, &NotchWindowController::setFullScreen);
        if (m_windowSource == WindowSource::wlroots || m_windowSource == WindowSource::kwin || m_gnome)
            connect(
                windows, &DesktopWindows::activeWindowChanged, m_screens.get(), &QtScreenSource::activeWindowChanged);
        if (!(m_windowSource == WindowSource::wlroots || m_windowSource == WindowSource::kwin))
            connect(m_desktop.get(), &X11Desktop::activeWindowChanged, m_screens.get(),
                &QtScreenSource::activeWindowChanged);
        // Full screen is checked on the screen the brell hangs from.
        connect(notch, &NotchWindowController::windowCreated, this, &DesktopShell::followScreen);
        // A top panel that starts or stops after the brell may change the notch.
        connect(m_desktop.get(), &X11Desktop::panelsChanged, m_screens.get(), &ScreenSource::changed);
        if (m_sway)
            connect(m_sway.get(), &SwayIpc::changed, m_screens.get(), &ScreenSource::changed);
        if (m_gnome)
            connect(m_gnome, &GnomeShellWindows::topBarChanged, m_screens.get(), &ScreenSource::changed);
        followScreen();
        notch->setFullScreen(windows->isFullScreen());
    }
    if (m_strip) {
        X11HoverStrip *strip = m_strip.get();
        // Where the desktop reports the pointer on the strip's area, no window
        // is needed there, and a click on the top edge reaches what lies
        // below (a panel's centred clock).
        connect(notch, &NotchWindowController::hoverStripWanted, strip,
            [strip, desktopPointer](bool wanted, const QRect &rect) {
                if (wanted && !desktopPointer()) {
                    strip->setGeometry(rect);
                    strip->show();
                } else {
                    strip->hide();
                }
            });
        connect(strip, &X11HoverStrip::entered, notch, [notch, desktopPointer] {
            if (!desktopPointer())
                notch->model().hover(true);
        });
        connect(strip, &X11HoverStrip::left, notch, [notch, desktopPointer] {
            if (!desktopPointer())
                notch->model().hover(false);
        });
        connect(strip, &X11HoverStrip::moved, notch, [notch] { notch->model().stripMotion(); });
    }
    if (m_gnome) {
        // GNOME Shell reports the pointer only while its extension answers;
        // its overview, drawn over every window, counts as the pointer gone.
        GnomeShellWindows *gnome = m_gnome;
        connect(gnome, &GnomeShellWindows::answeringChanged, notch, choosePointerSource);
        connect(gnome, &GnomeShellWindows::overviewChanged, notch, [notch, gnome](bool shown) {
            if (shown && gnome->reportsPointer())
                notch->model().desktopPointer(false);
        });
    }
    notch->rebuild();
}

void DesktopShell::prepareWindow(QQuickWindow *window)
{
    X11Overlay::apply(window);
    // XWayland's compositor may show the window at its new place before the
    // picture drawn for it: a resized window keeps its pixels where they are
    // on screen, so that frame shows them in their place.
    if (DesktopControls::isWaylandSession())
        X11Overlay::keepPixelsOnResize(window);
    if (m_desktop)
        m_desktop->keepOnTop(window);
}

void DesktopShell::followScreen()
{
    DesktopWindows *windows = this->windows();
    if (!windows)
        return;
    const auto placement = m_notch ? m_notch->placement() : std::nullopt;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (placement ? screen->geometry() == placement->geometry : screen == QGuiApplication::primaryScreen()) {
            windows->watchScreen(X11Desktop::deviceGeometry(screen));
            return;
        }
    }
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
