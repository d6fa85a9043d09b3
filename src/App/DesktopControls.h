#pragma once
// The desktop's ways into the application besides the brell: the tray icon
// and its menu, the global hotkeys (Ctrl+Alt+Space always; Ctrl+Alt+Y, N and
// A while an approval waits) and the click monitor that collapses the panel.
// Needs a QApplication; main thread only.

#include <QObject>

#include <functional>
#include <memory>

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
    DesktopControls(AppDelegate &delegate, std::function<bool(quint32 xWindow)> isOwnWindow,
                    QObject *parent = nullptr);
    ~DesktopControls() override;

    // The tray icon, its menu and the menu's pause entry: made once a tray
    // host is there (at start or later), null until then.
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *menu() const { return m_menu; }
    QAction *pauseAction() const { return m_pause; }
    XcbHotKeys *hotKeys() const { return m_hotKeys; }
    // Whether the approval keys are registered (one approval or more waits).
    bool approvalKeysActive() const { return !m_approvalKeys.isEmpty(); }
    // The handles of Ctrl+Alt+Space and of the approval keys (Y, N, A).
    int panelKey() const { return m_panelKey; }
    QList<int> approvalKeys() const { return m_approvalKeys; }

    // The menu's actions.
    void toggleBrell();
    void togglePause();
    // Shows the settings window (made on first use), collapses the brell and
    // brings the window to the front.
    void openSettings();
    // What the desktop does not let the brell do, for the General tab.
    void setDesktopNotice(const QString &text);
    // The settings window; null before the first openSettings().
    SettingsWindow *settingsWindow() const { return m_settingsWindow.get(); }

private Q_SLOTS:
    void trayWindowChanged();

private:
    void watchTray();
    void buildTray();
    void followState();
    void onHotKey(int handle);

    AppDelegate &m_delegate;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    QString m_desktopNotice;
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QAction *m_pause = nullptr;
    XcbHotKeys *m_hotKeys = nullptr;
    XcbClickMonitor *m_clicks = nullptr;
    int m_panelKey = 0;
    QList<int> m_approvalKeys;
};
