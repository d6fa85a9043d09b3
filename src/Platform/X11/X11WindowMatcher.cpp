/*
 * Looks up windows by application, process id or inner window, and asks the window manager to
 * activate one. The three lookups fetch the window list anew through stacking() and keep no
 * result, so they answer for the moment of the call and cost round trips to the server.
 * Application matches compare the texts windowIds() reads from a window's properties. activate()
 * sends its messages later, from a callback that brings a server timestamp.
 */
#include "Platform/X11/X11WindowMatcher.h"

#include "Platform/DesktopWindows.h"
#include "Platform/X11/X11Desktop.h"

#include <cstdlib>

namespace {

constexpr quint32 allDesktops = 0xFFFFFFFF;
constexpr quint32 sourcePager = 2;

} // namespace

bool X11WindowMatcher::matches(const WindowIds &ids, const QString &app)
{
    return DesktopWindows::belongsTo({ ids.gtkApplicationId, ids.kdeDesktopFile, ids.instance, ids.windowClass }, app);
}

X11WindowMatcher::WindowIds X11WindowMatcher::windowIds(xcb_window_t window) const
{
    const X11Properties &properties = m_desktop.properties();
    WindowIds ids;
    ids.gtkApplicationId = QString::fromUtf8(properties.bytes(window, "_GTK_APPLICATION_ID"));
    ids.kdeDesktopFile = QString::fromUtf8(properties.bytes(window, "_KDE_NET_WM_DESKTOP_FILE"));
    // Two NUL-terminated strings: instance, then class.
    const QList<QByteArray> wmClass = properties.bytes(window, XCB_ATOM_WM_CLASS).split('\0');
    // "konsole\0Konsole\0" splits into "konsole", "Konsole" and an empty piece. value() yields an
    // empty array for a missing index, so an absent or short WM_CLASS gives empty texts.
    ids.instance = QString::fromLocal8Bit(wmClass.value(0));
    ids.windowClass = QString::fromLocal8Bit(wmClass.value(1));
    return ids;
}

QList<quint32> X11WindowMatcher::stacking() const
{
    QList<quint32> stacking
        = m_desktop.properties().values(m_desktop.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    // The root's children also come bottom to top, so callers can treat both lists alike.
    if (stacking.isEmpty()) {
        xcb_connection_t *connection = m_desktop.connection();
        if (xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, m_desktop.root()), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            // The children lie inside the reply, so they are copied before it is freed.
            stacking = QList<quint32>(children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
    }
    return stacking;
}

xcb_window_t X11WindowMatcher::findWindow(const QString &app) const
{
    const QList<quint32> windows = stacking();
    // Walks from the end, so the topmost match wins.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if (matches(windowIds(*it), app))
            return *it;
    }
    return XCB_WINDOW_NONE;
}

xcb_window_t X11WindowMatcher::topLevel(xcb_window_t window) const
{
    const QList<quint32> windows = stacking();
    xcb_connection_t *connection = m_desktop.connection();
    // Window managers reparent clients into frames: walk up until a listed
    // client, never past the root.
    for (int depth = 0; window != XCB_WINDOW_NONE && depth < 16; ++depth) {
        // For an inner widget 0x30 in client 0x20 in frame 0x10, the first step finds 0x30
        // unlisted and moves up, and the second returns 0x20. The query comes before the list test
        // so that a window destroyed since the list was read yields none.
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (window == m_desktop.root())
            return XCB_WINDOW_NONE;
        if (windows.contains(window))
            return window;
        window = parent;
    }
    return XCB_WINDOW_NONE;
}

xcb_window_t X11WindowMatcher::windowOfPid(qint64 pid) const
{
    // Rejected before the cast below, which would turn -1 into 4294967295.
    if (pid <= 0)
        return XCB_WINDOW_NONE;
    const QList<quint32> windows = stacking();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        // value() is an optional, and an empty one equals no number, so windows without a process
        // id are skipped.
        if (m_desktop.properties().value(*it, "_NET_WM_PID", XCB_ATOM_CARDINAL) == quint32(pid))
            return *it;
    }
    return XCB_WINDOW_NONE;
}

bool X11WindowMatcher::activeWindowMatches(const QString &app) const
{
    const xcb_window_t active = m_desktop.activeWindow();
    return active != XCB_WINDOW_NONE && matches(windowIds(active), app);
}

bool X11WindowMatcher::activate(xcb_window_t window)
{
    if (window == XCB_WINDOW_NONE)
        return false;
    m_desktop.withTimestamp(&m_context, [this, window](xcb_timestamp_t time) {
        const X11Properties &properties = m_desktop.properties();
        const xcb_window_t root = m_desktop.root();
        const auto desktop = properties.value(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        const auto current = properties.value(root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
        // The switch is sent ahead of the activation and needs both desktops known: a window on 2
        // with 0 current sends 2, while one on all desktops sends nothing.
        if (desktop && current && *desktop != allDesktops && *desktop != *current)
            properties.sendToRoot(root, root, "_NET_CURRENT_DESKTOP", { *desktop, time });
        // The third value is for the requestor's own active window, and none is named.
        properties.sendToRoot(root, window, "_NET_ACTIVE_WINDOW", { sourcePager, time, XCB_WINDOW_NONE });
    });
    // True means that the request was handed over, not that the window has become active.
    return true;
}
