#pragma once
// DesktopShell: the application's face on a desktop — the brell's window and
// what it follows on X11 (screens and their top panels, the compositor, a
// full-screen window in front, the screen lock, windows stacked over it), the
// hover strip of the idle brell and the other applications' windows (the one
// in front for the sound rule and full screen, "Go to terminal"), seen through
// X11 or, on a Wayland desktop, through the compositor where it lets us.
// Made only when there is a display; the headless application has none of it.

#include "Notch/NotchWindowController.h"
#include "Notch/ScreenSource.h"
#include "Platform/DesktopWindows.h"
#include "Platform/Wayland/SwayIpc.h"
#include "Platform/X11/X11Desktop.h"
#include "Platform/X11/X11HoverStrip.h"
#include "Platform/X11/X11TerminalWindows.h"
#include "Platform/X11/X11WindowMatcher.h"
#include "Platform/X11/X11Windows.h"
#include "Support/PrefsWatcher.h"

#include <QObject>

#include <memory>

class AppDelegate;
class GnomeShellWindows;
class DesktopSettings;

class DesktopShell : public QObject {
    Q_OBJECT
public:
    explicit DesktopShell(AppDelegate &delegate, QObject *parent = nullptr);
    ~DesktopShell() override;

    // Makes and shows the brell's window (start-up step 3).
    void createNotch();
    // Follows the away watcher once it exists (after launch).
    void watchLock();

    NotchWindowController *notch() const { return m_notch.get(); }
    // The window matcher; null off X11.
    X11WindowMatcher *matcher() const { return m_matcher.get(); }
    // The other applications' windows as this desktop shows them; null off X11.
    DesktopWindows *windows() const;
    // Which way the windows are seen.
    enum class WindowSource { none, x11, wlroots, kwin, gnome, x11Only };
    WindowSource windowSource() const { return m_windowSource; }
    // Whether the compositor reports its own windows (wlroots, KWin, GNOME
    // Shell while Tarnwick's extension answers).
    bool seesCompositorWindows() const;
    // Tarnwick's GNOME Shell extension, on GNOME; null elsewhere.
    GnomeShellWindows *gnomeShell() const { return m_gnome; }
    // What this desktop does not let the brell see, for the settings; empty
    // where nothing is missing.
    QString desktopNotice() const;
    static const QString blindWaylandNotice;
    static const QString gnomeWithoutExtensionNotice;

Q_SIGNALS:
    // desktopNotice() has changed (GNOME's extension came or went).
    void desktopNoticeChanged();

public:
    // Whether an X window is the brell's or its hover strip.
    bool isOwnWindow(quint32 window) const;

private:
    void prepareWindow(QQuickWindow *window);
    void followScreen();

    AppDelegate &m_delegate;
    PrefsWatcher m_prefs;
    std::unique_ptr<X11Desktop> m_desktop;
    std::unique_ptr<X11WindowMatcher> m_matcher;
    std::unique_ptr<X11Windows> m_x11Windows;
    std::unique_ptr<DesktopWindows> m_windows;
    // sway's usable areas (its layer-shell bars set no strut XWayland could
    // see) and its windows' processes.
    std::unique_ptr<SwayIpc> m_sway;
    GnomeShellWindows *m_gnome = nullptr;
    WindowSource m_windowSource = WindowSource::none;
    std::unique_ptr<TerminalWindows> m_terminals;
    std::unique_ptr<X11HoverStrip> m_strip;
    std::unique_ptr<QtScreenSource> m_screens;
    std::unique_ptr<NotchWindowController> m_notch;
    std::unique_ptr<DesktopSettings> m_settings;
    // The window that had the keyboard before the panel took it.
    quint32 m_focusBefore = 0;
};
