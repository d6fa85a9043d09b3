#pragma once
// The desktop's ways into the application besides the brell: the tray icon
// and its menu, the global hotkeys (Ctrl+Alt+Space always; Ctrl+Alt+Y, N and
// A while an approval waits) and the click monitor that collapses the panel.
// Needs a QApplication; main thread only.

#include "Model/BrellEvent.h"
#include "Platform/DesktopShortcuts.h"
#include "Settings/GeneralTab.h"
#include "Support/ShortcutActions.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class QAction;
class QMenu;
class QSystemTrayIcon;
class XcbClickMonitor;
class XcbHotKeys;

class SettingsWindow;

class DesktopControls : public QObject {
    Q_OBJECT
public:
    // isOwnWindow names X windows of the application that Qt does not know as
    // top-level windows (Qt's own top levels are recognised here); presses on
    // them do not collapse the panel.
    DesktopControls(AppDelegate &delegate, std::function<bool(quint32 xWindow)> isOwnWindow, QObject *parent = nullptr);
    ~DesktopControls() override;

    // The tray icon, its menu and the menu's pause entry: made once a tray
    // host is there (at start or later), null until then.
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *menu() const { return m_menu; }
    QAction *pauseAction() const { return m_pause; }
    XcbHotKeys *hotKeys() const { return m_hotKeys; }
    // Whether the approval keys are registered (one approval or more waits).
    bool approvalKeysActive() const { return !m_approvalKeys.isEmpty(); }
    // The handles of Ctrl+Alt+Space and of the approval keys (Y, N, A) that
    // are grabbed on X11; a key the desktop delivers to us is not grabbed too.
    int panelKey() const { return m_panelKey; }
    QList<int> approvalKeys() const { return m_approvalKeys; }

    // The shortcuts the desktop owns (GNOME's keybindings, the portal), once
    // known; null where the desktop offers neither.
    DesktopShortcuts *desktopShortcuts() const { return m_shortcuts; }
    // Uses these desktop shortcuts (the choice made at start, or a test's).
    void useShortcuts(DesktopShortcuts *shortcuts);
    // A compositor configured by file (sway, i3, Hyprland), from the session.
    static std::optional<ShortcutActions::ConfigFile> configFile();
    // Whether this is a Wayland session (the key grabs see only XWayland windows).
    static bool isWaylandSession();

    // The menu's actions.
    void toggleBrell();
    void togglePause();
    // Shows the settings window (made on first use), collapses the brell and
    // brings the window to the front.
    void openSettings();
    // What the desktop does not let the brell do, for the General tab.
    void setDesktopNotice(const QString &text);
    // The GNOME Shell extension's part of Settings ▸ General; and that its
    // state may have changed.
    void setShellExtension(GeneralTab::ShellExtension extension);
    void shellExtensionChanged();
    // The settings window; null before the first openSettings().
    SettingsWindow *settingsWindow() const { return m_settingsWindow.get(); }

private Q_SLOTS:
    void trayWindowChanged();

private:
    void watchTray();
    void buildTray();
    void followState();
    void onHotKey(int handle);
    void chooseShortcuts();
    void shortcutsChanged();
    void runAction(ShortcutActions::Action action);
    // Grabs the keys the desktop does not deliver, releases those it does.
    void grabKeys();

    AppDelegate &m_delegate;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    QString m_desktopNotice;
    GeneralTab::ShellExtension m_shellExtension;
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QAction *m_pause = nullptr;
    XcbHotKeys *m_hotKeys = nullptr;
    XcbClickMonitor *m_clicks = nullptr;
    int m_panelKey = 0;
    QList<int> m_approvalKeys;
    QHash<int, ApprovalAnswer> m_approvalAnswers;
    QPointer<DesktopShortcuts> m_shortcuts;
    bool m_requestWaiting = false;
};
