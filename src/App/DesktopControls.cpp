/*
 * Turns input from outside the panel (tray menu, grabbed keys, desktop-delivered shortcuts, clicks
 * elsewhere) into calls on the delegate and its BrellState. State flows back through
 * BrellState::changed into followState, which updates the pause mark and decides whether the
 * approval keys are wanted. grabKeys is the one place that registers or releases keys, working
 * from m_requestWaiting and the triggers m_shortcuts reports, so whoever changes either must call
 * it afterwards. Key and shortcut actions run from zero-length timers, after the event that caused
 * them. The delegate must outlive this object, whose destructor still writes to its state.
 */
#include "App/DesktopControls.h"

#include "App/AppDelegate.h"
#include "Platform/DesktopShortcuts.h"
#include "Platform/Linux/LibsecretStore.h"
#include "Platform/Wayland/GnomeKeybindings.h"
#include "Platform/Wayland/PortalShortcuts.h"
#include "Platform/X11/XcbActivation.h"
#include "Platform/X11/XcbClickMonitor.h"
#include "Platform/X11/XcbHotKeys.h"
#include "Settings/CLIInstaller.h"
#include "Settings/GeneralTab.h"
#include "Settings/SettingsWindow.h"

#include <QAction>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {

// Latin-1 keysyms are their characters' codes.
constexpr quint32 keySpace = 0x20;
constexpr quint32 keyY = 0x79;
constexpr quint32 keyN = 0x6e;
constexpr quint32 keyA = 0x61;
constexpr quint16 controlAlt = XcbHotKeys::control | XcbHotKeys::alt;

// Qt's native interface of the platform plugin. Its class is a QObject (its
// only base), declared in a header Qt keeps private.
QObject *platformNative()
{
    return reinterpret_cast<QObject *>(QGuiApplication::platformNativeInterface());
}

// The handle is tested first because winId() would create a native window for a QWindow that has
// none yet.
bool isQtTopLevel(quint32 xWindow)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow *window : windows)
        if (window->handle() && quint32(window->winId()) == xWindow)
            return true;
    return false;
}

} // namespace

DesktopControls::DesktopControls(
    AppDelegate &delegate, std::function<bool(quint32 xWindow)> isOwnWindow, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    watchTray();

    // Made before chooseShortcuts and followState, since both can reach grabKeys, which uses
    // m_hotKeys without a null check.
    m_hotKeys = new XcbHotKeys(this);
    connect(m_hotKeys, &XcbHotKeys::activated, this, &DesktopControls::onHotKey);
    // No approval is known yet (m_requestWaiting is false), so this first call registers the panel
    // key alone.
    grabKeys();
    chooseShortcuts();

    // The predicate is moved into the monitor's filter and may be empty, in which case Qt's own
    // top levels are the only windows recognised.
    m_clicks = new XcbClickMonitor(
        [isOwnWindow = std::move(isOwnWindow)](
            quint32 window) { return isQtTopLevel(window) || (isOwnWindow && isOwnWindow(window)); },
        this);
    connect(m_clicks, &XcbClickMonitor::pressed, this, [this] {
        if (m_delegate.state().isExpanded())
            m_delegate.state().setExpanded(false);
    });

    connect(&m_delegate.state(), &BrellState::changed, this, &DesktopControls::followState);
    // Catches up with approvals that were already waiting before the connection was made; with
    // none, it changes no keys.
    followState();

    // The callback is stored in the state and can be copied from there, so it holds a guarded
    // pointer instead of this. The timer lets the caller return before the window is built, and
    // having this object as its receiver drops the call if it is destroyed in between.
    QPointer<DesktopControls> self(this);
    m_delegate.state().actions.openSettings = [self] {
        if (self)
            QTimer::singleShot(0, self.data(), &DesktopControls::openSettings);
    };
}

DesktopControls::~DesktopControls()
{
    // An empty lambda, not a null function: calling an empty std::function would throw.
    m_delegate.state().actions.openSettings = [] {};
    // Neither object has a parent, and setContextMenu does not take ownership, so both are deleted
    // here; the icon goes first because it still refers to the menu.
    delete m_tray;
    delete m_menu;
}

void DesktopControls::watchTray()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        buildTray();
        return;
    }
    // Without a tray host the icon and its menu would only cost memory (the
    // widgets' menu, the SVG renderer): they wait for a tray. On X11 Qt reports
    // a tray that starts later through its native interface, and from then on
    // the icon follows restarts of the tray by itself.
    QObject *native = platformNative();
    // The signal is looked up by name because other platform plugins lack it, and a string-based
    // connect to a missing signal fails only at run time with a warning.
    if (native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0)
        connect(native, SIGNAL(systemTrayWindowChanged(QScreen *)), this, SLOT(trayWindowChanged()));
}

void DesktopControls::trayWindowChanged()
{
    // The signal also comes when a tray goes away, and a second icon must not be built over the
    // first.
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    disconnect(platformNative(), SIGNAL(systemTrayWindowChanged(QScreen *)), this, SLOT(trayWindowChanged()));
    buildTray();
}

void DesktopControls::buildTray()
{
    // A QMenu accepts only a widget as parent, and this class is a plain QObject.
    m_menu = new QMenu;
    m_menu->addAction(QStringLiteral("Open Brell"), this, &DesktopControls::toggleBrell);
    m_pause = m_menu->addAction(QStringLiteral("Pause Notifications"), this, &DesktopControls::togglePause);
    m_pause->setCheckable(true);
    // Sets the mark for a pause that began before the menu existed; later changes arrive through
    // followState.
    m_pause->setChecked(m_delegate.state().paused());
    m_menu->addAction(QStringLiteral("Send Test Event"), &m_delegate, &AppDelegate::sendTest);
    m_menu->addSeparator();
    QAction *settings = m_menu->addAction(QStringLiteral("Settings\u2026"), this, &DesktopControls::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Tarnwick"), &m_delegate, &AppDelegate::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/tarnwick/dev.tarnwick.app.svg")));
    m_tray->setToolTip(QStringLiteral("Tarnwick"));
    m_tray->setContextMenu(m_menu);
    // A left click on the icon; the menu is the context menu.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            toggleBrell();
    });
    // Without a tray host nothing shows, and the application runs on.
    m_tray->show();
}

void DesktopControls::toggleBrell()
{
    BrellState &state = m_delegate.state();
    state.setExpanded(!state.isExpanded());
}

void DesktopControls::togglePause()
{
    BrellState &state = m_delegate.state();
    state.setPaused(!state.paused());
    // A checkable action flips its own mark when clicked. Setting it again from the state makes
    // the mark show what the state holds, also when togglePause is called without the menu.
    if (m_pause)
        m_pause->setChecked(state.paused());
}

void DesktopControls::onHotKey(int handle)
{
    QPointer<DesktopControls> self(this);
    // Act after the key event has been handled.
    QTimer::singleShot(0, this, [self, handle] {
        if (!self)
            return;
        BrellState &state = self->m_delegate.state();
        if (handle == self->m_panelKey) {
            state.toggleByShortcut();
            return;
        }
        // The handle is looked up when the timer fires, not at the key press: if the last approval
        // went away in between, grabKeys has removed the handle and the press does nothing.
        if (const auto answer = self->m_approvalAnswers.constFind(handle); answer != self->m_approvalAnswers.cend())
            state.answerFromKeyboard(*answer);
    });
}

// The first match wins: GNOME's keybindings at once, nothing for a compositor configured by file,
// else the portal, whose answer may come later. Until then the keys grabbed in the constructor
// stay in use.
void DesktopControls::chooseShortcuts()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // The variable can be a colon-separated list, such as "ubuntu:GNOME", so the name is searched
    // for within it.
    if (desktop.contains(QLatin1StringView("GNOME"), Qt::CaseInsensitive) && GnomeKeybindings::isAvailable()) {
        useShortcuts(new GnomeKeybindings(ShortcutActions::brellCommand(), this));
        return;
    }
    if (configFile() || !QDBusConnection::sessionBus().isConnected())
        return;
    // Any desktop whose portal offers global shortcuts (KDE Plasma does).
    // Elsewhere the portal is not started just to ask.
    auto *portal = new PortalShortcuts(QDBusConnection::sessionBus(), this);
    const bool start = desktop.contains(QLatin1StringView("KDE"), Qt::CaseInsensitive);
    // The portal is a child of this object, so a live guard also means that the captured this is
    // still valid.
    QPointer<PortalShortcuts> guard(portal);
    portal->probe(start, [this, guard](bool available) {
        if (!guard)
            return;
        if (!available) {
            // Deleted later because this runs inside the portal's own callback.
            guard->deleteLater();
            return;
        }
        // Connected before start(), so that no change reported while starting is missed.
        useShortcuts(guard.data());
        guard->start();
    });
}

void DesktopControls::useShortcuts(DesktopShortcuts *shortcuts)
{
    // A QPointer is already null when QObject::destroyed is emitted, so shortcutsChanged then
    // finds no delivered keys and grabKeys takes them all back.
    m_shortcuts = shortcuts;
    connect(shortcuts, &DesktopShortcuts::changed, this, &DesktopControls::shortcutsChanged);
    // Gone, the keys are ours to grab again.
    connect(shortcuts, &QObject::destroyed, this, &DesktopControls::shortcutsChanged);
    connect(shortcuts, &DesktopShortcuts::activated, this, [this](ShortcutActions::Action action) {
        // After the signal's own handling, as a key press.
        QTimer::singleShot(0, this, [this, action] { runAction(action); });
    });
    // An approval may have been waiting before these shortcuts were known; followState passes on
    // only later changes.
    shortcuts->setRequestWaiting(m_requestWaiting);
    shortcutsChanged();
}

void DesktopControls::runAction(ShortcutActions::Action action)
{
    BrellState &state = m_delegate.state();
    switch (action) {
    case ShortcutActions::Action::toggle:
        state.toggleByShortcut();
        return;
    case ShortcutActions::Action::allow:
        state.answerFromKeyboard(ApprovalAnswer::allow);
        return;
    case ShortcutActions::Action::deny:
        state.answerFromKeyboard(ApprovalAnswer::deny);
        return;
    case ShortcutActions::Action::always:
        state.answerFromKeyboard(ApprovalAnswer::always);
        return;
    }
}

void DesktopControls::shortcutsChanged()
{
    // Texts name the keys the desktop delivers where they differ from ours.
    QMap<ShortcutActions::Action, QString> keys;
    // An empty map is passed on as well, which clears key names left from earlier shortcuts.
    if (m_shortcuts) {
        const auto triggers = m_shortcuts->triggers();
        for (auto it = triggers.cbegin(); it != triggers.cend(); ++it)
            if (it.value() != ShortcutActions::defaultTrigger(it.key()))
                keys.insert(it.key(), it.value());
    }
    m_delegate.state().setShortcutKeys(keys);
    grabKeys();
}

std::optional<ShortcutActions::ConfigFile> DesktopControls::configFile()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // Hyprland is tested first and so wins if the variables of both kinds are set.
    if (qEnvironmentVariableIsSet("HYPRLAND_INSTANCE_SIGNATURE")
        || desktop.contains(QLatin1StringView("Hyprland"), Qt::CaseInsensitive))
        return ShortcutActions::ConfigFile::hyprland;
    if (qEnvironmentVariableIsSet("SWAYSOCK") || qEnvironmentVariableIsSet("I3SOCK")
        || desktop.contains(QLatin1StringView("sway"), Qt::CaseInsensitive)
        || desktop.compare(QLatin1StringView("i3"), Qt::CaseInsensitive) == 0)
        return ShortcutActions::ConfigFile::sway;
    return std::nullopt;
}

bool DesktopControls::isWaylandSession()
{
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1StringView("wayland"), Qt::CaseInsensitive) == 0;
}

// Compares what should be grabbed with what is and changes only the difference, so it can be
// called at any time and repeatedly. Handle 0 stands for "not registered". For example, with an
// approval waiting and a desktop that delivers only allow, Y is left alone while N, A and the
// panel key are grabbed.
void DesktopControls::grabKeys()
{
    // A key the desktop delivers is not grabbed too: in an X11 session of that
    // desktop it would fire twice, or read as taken.
    const auto delivered = m_shortcuts ? m_shortcuts->triggers() : QMap<ShortcutActions::Action, QString>();
    const bool panelWanted = !delivered.contains(ShortcutActions::Action::toggle);
    if (panelWanted && m_panelKey == 0)
        m_panelKey = m_hotKeys->add(keySpace, controlAlt, QStringLiteral("Ctrl+Alt+Space"));
    else if (!panelWanted && m_panelKey != 0) {
        m_hotKeys->remove(m_panelKey);
        m_panelKey = 0;
    }

    struct Key {
        ShortcutActions::Action action;
        ApprovalAnswer answer;
        quint32 keysym;
    };
    static constexpr Key keys[] = { { ShortcutActions::Action::allow, ApprovalAnswer::allow, keyY },
        { ShortcutActions::Action::deny, ApprovalAnswer::deny, keyN },
        { ShortcutActions::Action::always, ApprovalAnswer::always, keyA } };
    for (const Key &key : keys) {
        const bool wanted = m_requestWaiting && !delivered.contains(key.action);
        // A search by value, giving 0 when the answer has no key; it is unambiguous because an
        // answer is added only while it has no handle.
        const int handle = m_approvalAnswers.key(key.answer, 0);
        if (wanted && handle == 0) {
            const int added = m_hotKeys->add(key.keysym, controlAlt, ShortcutActions::defaultTrigger(key.action));
            // The list and the hash hold the same handles and must change together:
            // approvalKeysActive() reads the list, onHotKey the hash.
            m_approvalKeys.append(added);
            m_approvalAnswers.insert(added, key.answer);
        } else if (!wanted && handle != 0) {
            m_hotKeys->remove(handle);
            m_approvalKeys.removeAll(handle);
            m_approvalAnswers.remove(handle);
        }
    }
}

void DesktopControls::followState()
{
    const BrellState &state = m_delegate.state();
    // The pause button of the panel changes the store too.
    if (m_pause)
        m_pause->setChecked(state.paused());
    // Only the step between none and some matters: going from one approval to two leaves the keys
    // as they are, going from one to none releases them.
    const bool waiting = !state.approvals().isEmpty();
    if (waiting == m_requestWaiting)
        return;
    // Stored before the shortcuts are told, because a changed signal sent from that call would run
    // grabKeys, which reads it.
    m_requestWaiting = waiting;
    // GNOME's answer keys are written now; grabKeys then leaves them to GNOME.
    if (m_shortcuts)
        m_shortcuts->setRequestWaiting(waiting);
    grabKeys();
}

void DesktopControls::setDesktopNotice(const QString &text)
{
    // Kept even without a window, so that openSettings can hand it to one made later.
    m_desktopNotice = text;
    if (m_settingsWindow)
        m_settingsWindow->general()->setDesktopNotice(text);
}

void DesktopControls::setShellExtension(GeneralTab::ShellExtension extension)
{
    m_shellExtension = std::move(extension);
    if (m_settingsWindow)
        m_settingsWindow->general()->setShellExtension(m_shellExtension);
}

void DesktopControls::shellExtensionChanged()
{
    if (m_settingsWindow)
        m_settingsWindow->general()->showShellExtension();
}

void DesktopControls::openSettings()
{
    if (!m_settingsWindow) {
        SettingsWindow::Services services;
        QPointer<AppDelegate> delegate(&m_delegate);
        services.onServicesChanged = [delegate] {
            if (delegate)
                delegate->restartServices();
        };
        services.secrets = std::make_shared<LibsecretStore>();
        services.executable = QCoreApplication::applicationFilePath();
        services.runner = CLIInstaller::processRunner();
        QPointer<DesktopControls> self(this);
        // Asked at each call instead of captured once: the portal may answer after the window is
        // made, and the shortcuts may be destroyed while it exists.
        services.shortcuts.desktop = [self]() -> DesktopShortcuts * { return self ? self->m_shortcuts : nullptr; };
        services.shortcuts.configFile = configFile();
        services.shortcuts.wayland = isWaylandSession();
        m_settingsWindow = std::make_unique<SettingsWindow>(std::move(services));
        m_settingsWindow->general()->setDesktopNotice(m_desktopNotice);
        // An empty state function means that setShellExtension was never given a usable extension,
        // so the General tab is not told of one.
        if (m_shellExtension.state)
            m_settingsWindow->general()->setShellExtension(m_shellExtension);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // Centred within the area panels leave free, and only when first made, so a later
            // opening does not undo the user's move. A 600x400 frame in a free area of 1920x1040
            // at 0,0 gets its top left corner at 660,320.
            QRect frame = m_settingsWindow->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_settingsWindow->move(frame.topLeft());
        }
    }
    m_delegate.state().setExpanded(false);
    m_settingsWindow->show();
    // Comes after show(), since windowHandle() is null until the widget has its native window.
    XcbActivation::activate(m_settingsWindow->windowHandle());
}
