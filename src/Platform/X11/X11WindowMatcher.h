#pragma once
// Finds, checks and activates the top-level windows of an application, named by
// its application id (org.kde.konsole) or its window class.

#include <QObject>
#include <QString>

#include <xcb/xcb.h>

class X11Desktop;

class X11WindowMatcher {
public:
    // `desktop` must outlive the matcher.
    explicit X11WindowMatcher(X11Desktop &desktop)
        : m_desktop(desktop)
    {
    }

    // What a window says about the application it belongs to.
    struct WindowIds {
        QString gtkApplicationId; // _GTK_APPLICATION_ID
        QString kdeDesktopFile; // _KDE_NET_WM_DESKTOP_FILE
        QString instance; // WM_CLASS, first part
        QString windowClass; // WM_CLASS, second part
    };

    // Whether a window with `ids` belongs to `app`: one of its ids equals,
    // ignoring case, `app` itself or the part of `app` after its last dot
    // (org.kde.konsole matches the class "konsole"). Empty texts match nothing.
    static bool matches(const WindowIds &ids, const QString &app);
    WindowIds windowIds(xcb_window_t window) const;

    // The topmost matching window: the last match in
    // _NET_CLIENT_LIST_STACKING (bottom to top), or among the root's children
    // when no window manager keeps that list. XCB_WINDOW_NONE without a match.
    xcb_window_t findWindow(const QString &app) const;

    // The top-level window that holds `window` (itself, or the ancestor the
    // window manager lists as a client: terminals name an inner widget in
    // WINDOWID). XCB_WINDOW_NONE when `window` no longer exists or lies in
    // no top-level window.
    xcb_window_t topLevel(xcb_window_t window) const;
    // The topmost top-level window whose _NET_WM_PID is `pid`.
    xcb_window_t windowOfPid(qint64 pid) const;

    // Whether the active window (_NET_ACTIVE_WINDOW) matches `app`; false
    // when no window is active.
    bool activeWindowMatches(const QString &app) const;

    // Asks the window manager to activate `window` as a pager would (source
    // indication 2) with a real server timestamp, first switching to the
    // window's desktop (_NET_CURRENT_DESKTOP) when it lies on another. The
    // messages leave once the timestamp arrives, a moment later on the main
    // thread; a matcher destroyed before then sends nothing. False when
    // `window` is none.
    bool activate(xcb_window_t window);

private:
    // Top-level windows, bottom to top.
    QList<quint32> stacking() const;

    X11Desktop &m_desktop;
    // Pending activations end with the matcher.
    QObject m_context;
};
