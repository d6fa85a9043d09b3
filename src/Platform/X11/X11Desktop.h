#pragma once
// The X11 desktop around the brell: the compositing manager, top panels, stacking
// order, the active window's full-screen state and server timestamps, all read on
// Qt's own xcb connection through one native event filter.

#include "Platform/X11/X11Properties.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWindow;

class X11Desktop final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The desktop of the running QGuiApplication, or null when it does not run
    // on the xcb platform (Wayland, offscreen, no display). Create at most one.
    static std::unique_ptr<X11Desktop> create(QObject *parent = nullptr);
    ~X11Desktop() override;
    X11Desktop(const X11Desktop &) = delete;
    X11Desktop &operator=(const X11Desktop &) = delete;

    xcb_connection_t *connection() const { return m_properties.connection(); }
    xcb_window_t root() const { return m_root; }
    const X11Properties &properties() const { return m_properties; }

    // A screen's rectangle in root-window device pixels (what X11 geometry,
    // struts and shapes use), whatever Qt's scale factor.
    static QRect deviceGeometry(const QScreen *screen);

    // Whether a compositing manager owns _NET_WM_CM_S<n> right now; the
    // selection is watched, so compositingChanged() follows a compositor that
    // starts or stops while the application runs.
    bool compositing() const { return m_compositing; }

    // The height of the top panels on the screen at `screenDeviceGeometry`, in
    // device pixels: the largest top strut (_NET_WM_STRUT_PARTIAL, else
    // _NET_WM_STRUT) of any mapped top-level window that lies on that screen,
    // measured from the screen's top edge (dock or not, listed in
    // _NET_CLIENT_LIST or not: the window tree is read), and the top of
    // _NET_WORKAREA where the window manager sets one and the screen is the
    // whole desktop. 0 without such a panel.
    int topPanelHeight(const QRect &screenDeviceGeometry) const;
    static constexpr int panelCheckMs = 250;

    // One window's top strut as the root window states it: `top` rows from the
    // root's top edge over the columns [startX, endX] (the whole root width for
    // a plain _NET_WM_STRUT, which is then placed by the window's `frame`).
    struct TopStrut {
        quint32 top = 0;
        std::optional<std::pair<int, int>> columns;
        QRect frame;
    };
    // The rule topPanelHeight() applies, apart from reading the windows: the
    // work area, in root coordinates, and the root's size.
    static int topPanelHeight(const QRect &screenDeviceGeometry, const QList<TopStrut> &struts,
        const std::optional<QRect> &workArea = std::nullopt, const QSize &rootSize = {});

    // Keeps `window` above every managed window: whenever another top-level
    // window that is not override-redirect is mapped or restacked while it is
    // visible, or it is shown again, and something managed now lies above
    // it, it is raised again.
    // Our own windows and other override-redirect windows (menus, tooltips,
    // lockers) never cause a raise, so two keepers cannot raise each other in
    // a loop. A QWindow is followed through re-creation of its native window.
    void keepOnTop(QWindow *window);
    void keepOnTop(xcb_window_t window);
    void stopKeepingOnTop(xcb_window_t window);

    // Full-screen tracking for the screen at `screenDeviceGeometry` (call again
    // when that screen changes). The state is checked at once, 0.4 s after the
    // active window changes (window managers settle focus and geometry in that
    // time), and at once when the active window's _NET_WM_STATE changes;
    // fullScreenChanged() reports each change of isFullScreen().
    void watchFullScreen(const QRect &screenDeviceGeometry);
    bool isFullScreen() const { return m_fullScreen; }
    // Checks now: the active window (_NET_ACTIVE_WINDOW) has
    // _NET_WM_STATE_FULLSCREEN and covers the screen at `screenDeviceGeometry`.
    bool fullScreen(const QRect &screenDeviceGeometry) const;

    // The window _NET_ACTIVE_WINDOW names; XCB_WINDOW_NONE without one.
    xcb_window_t activeWindow() const;
    // A window's rectangle in root-window device pixels; none when it is gone.
    std::optional<QRect> windowGeometry(xcb_window_t window) const;

    // Calls `callback` on the main thread with a real server timestamp (from a
    // PropertyNotify round trip), unless `context` is gone by then.
    void withTimestamp(QObject *context, std::function<void(xcb_timestamp_t)> callback);

Q_SIGNALS:
    void compositingChanged(bool compositing);
    void fullScreenChanged(bool fullScreen);
    // _NET_ACTIVE_WINDOW names another window.
    void activeWindowChanged();
    // A window not our own was mapped or unmapped at the top of the tree, or
    // the work area or client list changed: topPanelHeight() may say
    // something else now. At most once per panelCheckMs.
    void panelsChanged();

protected:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    X11Desktop(xcb_connection_t *connection, xcb_window_t root, int screenNumber, QObject *parent);

    void addEventMask(xcb_window_t window, quint32 mask);
    void followActiveWindow();
    void updateCompositing(bool compositing);
    void checkFullScreen();
    void checkStacking();
    QList<xcb_window_t> keptWindows() const;

    X11Properties m_properties;
    xcb_window_t m_root;
    xcb_atom_t m_cmSelection;
    quint8 m_xfixesFirstEvent = 0;
    bool m_compositing = false;

    QList<QPointer<QWindow>> m_keptQWindows;
    QList<xcb_window_t> m_keptWindows;
    QTimer m_stackingCheck;
    QTimer m_panelsCheck;

    std::optional<QRect> m_fullScreenScreen;
    bool m_fullScreen = false;
    xcb_window_t m_activeWindow = XCB_WINDOW_NONE;
    std::optional<quint32> m_restoreMask;
    QTimer m_fullScreenDelay;

    xcb_window_t m_timeWindow = XCB_WINDOW_NONE;
    struct PendingTimestamp {
        QPointer<QObject> context;
        std::function<void(xcb_timestamp_t)> callback;
    };
    QList<PendingTimestamp> m_pendingTimestamps;
};
