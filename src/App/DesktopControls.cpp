#include "App/DesktopControls.h"

#include "App/AppDelegate.h"
#include "Platform/X11/XcbClickMonitor.h"
#include "Platform/X11/XcbActivation.h"
#include "Platform/X11/XcbHotKeys.h"
#include "Platform/Linux/LibsecretStore.h"
#include "Settings/CLIInstaller.h"
#include "Settings/GeneralTab.h"
#include "Settings/SettingsWindow.h"

#include <QAction>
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

bool isQtTopLevel(quint32 xWindow)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow *window : windows)
        if (window->handle() && quint32(window->winId()) == xWindow)
            return true;
    return false;
}

} // namespace

DesktopControls::DesktopControls(AppDelegate &delegate, std::function<bool(quint32 xWindow)> isOwnWindow,
                                 QObject *parent)
    : QObject(parent), m_delegate(delegate)
{
    watchTray();

    m_hotKeys = new XcbHotKeys(this);
    m_panelKey = m_hotKeys->add(keySpace, controlAlt, QStringLiteral("Ctrl+Alt+Space"));
    connect(m_hotKeys, &XcbHotKeys::activated, this, &DesktopControls::onHotKey);

    m_clicks = new XcbClickMonitor(
        [isOwnWindow = std::move(isOwnWindow)](quint32 window) {
            return isQtTopLevel(window) || (isOwnWindow && isOwnWindow(window));
        },
        this);
    connect(m_clicks, &XcbClickMonitor::pressed, this, [this] {
        if (m_delegate.state().isExpanded())
            m_delegate.state().setExpanded(false);
    });

    connect(&m_delegate.state(), &BrellState::changed, this, &DesktopControls::followState);
    followState();

    QPointer<DesktopControls> self(this);
    m_delegate.state().actions.openSettings = [self] {
        if (self)
            QTimer::singleShot(0, self.data(), &DesktopControls::openSettings);
    };
}

DesktopControls::~DesktopControls()
{
    m_delegate.state().actions.openSettings = [] {};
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
    if (native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0)
        connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(trayWindowChanged()));
}

void DesktopControls::trayWindowChanged()
{
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    disconnect(platformNative(), SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(trayWindowChanged()));
    buildTray();
}

void DesktopControls::buildTray()
{
    m_menu = new QMenu;
    m_menu->addAction(QStringLiteral("Open Brell"), this, &DesktopControls::toggleBrell);
    m_pause = m_menu->addAction(QStringLiteral("Pause Notifications"), this, &DesktopControls::togglePause);
    m_pause->setCheckable(true);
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
            state.setExpanded(!state.isExpanded());
            return;
        }
        const qsizetype index = self->m_approvalKeys.indexOf(handle);
        static constexpr ApprovalAnswer answers[] = {ApprovalAnswer::allow, ApprovalAnswer::deny,
                                                     ApprovalAnswer::always};
        if (index >= 0)
            state.answerFromKeyboard(answers[index]);
    });
}

void DesktopControls::followState()
{
    const BrellState &state = m_delegate.state();
    // The pause button of the panel changes the store too.
    if (m_pause)
        m_pause->setChecked(state.paused());
    const bool waiting = !state.approvals().isEmpty();
    if (waiting == approvalKeysActive())
        return;
    if (waiting) {
        m_approvalKeys = {m_hotKeys->add(keyY, controlAlt, QStringLiteral("Ctrl+Alt+Y")),
                          m_hotKeys->add(keyN, controlAlt, QStringLiteral("Ctrl+Alt+N")),
                          m_hotKeys->add(keyA, controlAlt, QStringLiteral("Ctrl+Alt+A"))};
        return;
    }
    for (const int key : std::as_const(m_approvalKeys))
        m_hotKeys->remove(key);
    m_approvalKeys.clear();
}

void DesktopControls::setDesktopNotice(const QString &text)
{
    m_desktopNotice = text;
    if (m_settingsWindow)
        m_settingsWindow->general()->setDesktopNotice(text);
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
        m_settingsWindow = std::make_unique<SettingsWindow>(std::move(services));
        m_settingsWindow->general()->setDesktopNotice(m_desktopNotice);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_settingsWindow->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_settingsWindow->move(frame.topLeft());
        }
    }
    m_delegate.state().setExpanded(false);
    m_settingsWindow->show();
    XcbActivation::activate(m_settingsWindow->windowHandle());
}
