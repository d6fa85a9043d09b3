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
    return DesktopWindows::belongsTo({ids.gtkApplicationId, ids.kdeDesktopFile, ids.instance, ids.windowClass}, app);
}

X11WindowMatcher::WindowIds X11WindowMatcher::windowIds(xcb_window_t window) const
{
    const X11Properties &properties = m_desktop.properties();
    WindowIds ids;
    ids.gtkApplicationId = QString::fromUtf8(properties.bytes(window, "_GTK_APPLICATION_ID"));
    ids.kdeDesktopFile = QString::fromUtf8(properties.bytes(window, "_KDE_NET_WM_DESKTOP_FILE"));
    // Two NUL-terminated strings: instance, then class.
    const QList<QByteArray> wmClass = properties.bytes(window, XCB_ATOM_WM_CLASS).split('\0');
    ids.instance = QString::fromLocal8Bit(wmClass.value(0));
    ids.windowClass = QString::fromLocal8Bit(wmClass.value(1));
    return ids;
}

xcb_window_t X11WindowMatcher::findWindow(const QString &app) const
{
    QList<quint32> stacking
        = m_desktop.properties().values(m_desktop.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    if (stacking.isEmpty()) {
        xcb_connection_t *connection = m_desktop.connection();
        if (xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, m_desktop.root()), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            stacking = QList<quint32>(children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
    }
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        if (matches(windowIds(*it), app))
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
        if (desktop && current && *desktop != allDesktops && *desktop != *current)
            properties.sendToRoot(root, root, "_NET_CURRENT_DESKTOP", { *desktop, time });
        properties.sendToRoot(root, window, "_NET_ACTIVE_WINDOW", { sourcePager, time, XCB_WINDOW_NONE });
    });
    return true;
}
