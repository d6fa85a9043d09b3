/*
 * Watches the X11 desktop on Qt's own xcb connection and keeps a few facts about it cached. The
 * constructor selects the events it needs, takes first readings and installs the native event
 * filter last. From then on the filter sorts incoming events: some update state at once, others
 * start one of three single-shot timers, so a burst of events leads to one check. Stacking and
 * full-screen checks ask the server again instead of relying on what the event said. Signals for
 * compositing, full screen and the active window go out when the stored value differs from the new
 * one.
 */
#include "Platform/X11/X11Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr int fullScreenSettleMs = 400;
// Substructure events bring the map, unmap, configure and circulate notices of the root's direct
// children; property changes bring the root's _NET_ properties. The event filter's cases depend on
// both.
constexpr quint32 rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

// Whether a request without a reply succeeded; its error, if any, is dropped
// here instead of reaching Qt's error log (foreign windows vanish at any time).
bool succeeded(xcb_connection_t *connection, xcb_void_cookie_t cookie)
{
    // This waits for the server's answer, and it needs the cookie of a _checked request.
    xcb_generic_error_t *error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
}

// A window's own geometry is relative to its parent, which under a reparenting window manager is
// the frame. The origin therefore comes from translating the window's 0,0 to the root: a client at
// 4,24 in a borderless frame at 100,50 gives 104,74. Both requests go out before either reply is
// read, which costs one round trip instead of two. The result is empty when either reply fails, as
// for a window already gone.
std::optional<QRect> rootGeometry(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window)
{
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, window);
    const xcb_translate_coordinates_cookie_t positionCookie = xcb_translate_coordinates(connection, window, root, 0, 0);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
    xcb_translate_coordinates_reply_t *position = xcb_translate_coordinates_reply(connection, positionCookie, nullptr);
    std::optional<QRect> result;
    if (geometry && position)
        result = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(position);
    return result;
}

} // namespace

std::unique_ptr<X11Desktop> X11Desktop::create(QObject *parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // A broken xcb connection is still a non-null pointer, so its error state needs a test of its
    // own.
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    // Qt connects to $DISPLAY and uses the screen it names.
    int screenNumber = 0;
    // A display string of ":0.1" yields screen 1. The parser allocates the host name, which has to
    // be freed here although nothing uses it.
    char *host = nullptr;
    int display = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screenNumber))
        screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screens.rem)
        return nullptr;
    xcb_window_t root = screens.data->root;
    // Stops at the last screen if the number is too high: with two screens, number 5 ends on the
    // second one's root.
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
        root = screens.data->root;
    }
    return std::unique_ptr<X11Desktop>(new X11Desktop(connection, root, screenNumber, parent));
}

X11Desktop::X11Desktop(xcb_connection_t *connection, xcb_window_t root, int screenNumber, QObject *parent)
    : QObject(parent)
    , m_properties(connection)
    , m_root(root)
{
    // Each X screen has its own compositor selection; screen 0 gives _NET_WM_CM_S0.
    m_cmSelection = m_properties.atom(QByteArray("_NET_WM_CM_S" + QByteArray::number(screenNumber)).constData());

    // A window of our own, never mapped: it receives the PropertyNotify events
    // that carry server timestamps, and the selection events of the compositor.
    m_timeWindow = xcb_generate_id(connection);
    // The values follow the order of the mask bits: override-redirect first, then the event mask.
    // Without property events on this window, withTimestamp() would never get an answer.
    const quint32 values[] = { 1, XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_timeWindow, m_root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);

    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // XFixes expects a client to announce its version before it makes other requests. The
        // reply is read only to be freed.
        std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
        m_xfixesFirstEvent = xfixes->first_event;
        xcb_xfixes_select_selection_input(connection, m_timeWindow, m_cmSelection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    // Read after the selection events were requested, so an owner that changes between the two
    // steps still shows up as an event.
    if (xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_cmSelection), nullptr)) {
        m_compositing = owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }

    addEventMask(m_root, rootEvents);

    m_stackingCheck.setSingleShot(true);
    // With 0 ms the check runs when control is back in the event loop, so several events handled
    // in one go share a single query of the window tree.
    m_stackingCheck.setInterval(0);
    connect(&m_stackingCheck, &QTimer::timeout, this, &X11Desktop::checkStacking);
    // Panels start and stop in bursts with other windows: look once.
    m_panelsCheck.setSingleShot(true);
    m_panelsCheck.setInterval(panelCheckMs);
    connect(&m_panelsCheck, &QTimer::timeout, this, &X11Desktop::panelsChanged);
    m_fullScreenDelay.setSingleShot(true);
    m_fullScreenDelay.setInterval(fullScreenSettleMs);
    connect(&m_fullScreenDelay, &QTimer::timeout, this, &X11Desktop::checkFullScreen);

    // Sets the starting window and its event mask. The signal sent here reaches nobody, as nothing
    // can be connected yet.
    followActiveWindow();
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Desktop::~X11Desktop()
{
    // The application object may already be gone when this one is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_has_error(connection()))
        return;
    // The active window is another client's and may have vanished, so the request is a checked one
    // whose error is dropped.
    if (m_activeWindow && m_restoreMask)
        succeeded(connection(),
            xcb_change_window_attributes_checked(connection(), m_activeWindow, XCB_CW_EVENT_MASK, &*m_restoreMask));
    xcb_destroy_window(connection(), m_timeWindow);
    xcb_flush(connection());
}

QRect X11Desktop::deviceGeometry(const QScreen *screen)
{
    if (!screen)
        return {};
    // Qt keeps a screen's native origin and scales only its size.
    const QRect geometry = screen->geometry();
    // A screen of 1280x720 at 1920,0 with ratio 1.5 becomes 1920x1080, still at 1920,0.
    return { geometry.topLeft(), (QSizeF(geometry.size()) * screen->devicePixelRatio()).toSize() };
}

void X11Desktop::addEventMask(xcb_window_t window, quint32 mask)
{
    // The event mask is per client and window, and this client is Qt's: keep
    // what Qt (and anyone else in this process) selected.
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window), nullptr);
    if (!attributes)
        return;
    // Setting an event mask replaces this client's whole mask for the window, so the new bits are
    // merged into the present ones. When nothing would change, no request is sent.
    const quint32 combined = attributes->your_event_mask | mask;
    if (combined != attributes->your_event_mask)
        xcb_change_window_attributes(connection(), window, XCB_CW_EVENT_MASK, &combined);
    std::free(attributes);
}

namespace {

// Sends all queries before it reads the first reply, so the wait is about one round trip however
// many parents there are. Parents that vanished meanwhile add nothing.
QList<xcb_window_t> childrenOf(xcb_connection_t *connection, const QList<xcb_window_t> &parents)
{
    QList<xcb_query_tree_cookie_t> cookies;
    for (const xcb_window_t parent : parents)
        cookies.append(xcb_query_tree(connection, parent));
    QList<xcb_window_t> children;
    for (const xcb_query_tree_cookie_t cookie : std::as_const(cookies)) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, cookie, nullptr);
        if (!tree)
            continue;
        const xcb_window_t *list = xcb_query_tree_children(tree);
        // The child list lies inside the reply, so it is copied before the reply is freed.
        children.append(QList<xcb_window_t>(list, list + xcb_query_tree_children_length(tree)));
        std::free(tree);
    }
    return children;
}

// Viewable means that the window and all its ancestors are mapped. Windows that are unmapped or
// gone drop out; the others keep their order.
QList<xcb_window_t> viewable(xcb_connection_t *connection, const QList<xcb_window_t> &windows)
{
    QList<xcb_get_window_attributes_cookie_t> cookies;
    for (const xcb_window_t window : windows)
        cookies.append(xcb_get_window_attributes(connection, window));
    QList<xcb_window_t> shown;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(connection, cookies[i], nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.append(windows[i]);
        std::free(attributes);
    }
    return shown;
}

// A 32-bit property of each window, asked for all at once.
QList<QList<quint32>> cardinals(xcb_connection_t *connection, const QList<xcb_window_t> &windows, xcb_atom_t property)
{
    QList<xcb_get_property_cookie_t> cookies;
    // The length counts 32-bit units: 12 of them hold a complete _NET_WM_STRUT_PARTIAL.
    for (const xcb_window_t window : windows)
        cookies.append(xcb_get_property(connection, false, window, property, XCB_ATOM_CARDINAL, 0, 12));
    QList<QList<quint32>> values;
    for (const xcb_get_property_cookie_t cookie : std::as_const(cookies)) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
        QList<quint32> list;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            // The value length is in bytes, so 48 bytes make 12 numbers.
            list = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        // A missing property or window adds an empty list, which keeps result i matched to window
        // i. topPanelHeight() indexes both of its lists that way.
        values.append(list);
    }
    return values;
}

} // namespace

int X11Desktop::topPanelHeight(const QRect &screenDeviceGeometry) const
{
    xcb_connection_t *c = connection();
    // Every mapped top-level window may hold a strut, whatever its type and
    // whether or not the window manager lists it (i3 leaves its bar out of
    // _NET_CLIENT_LIST, icewm's task bar is no dock): the listed clients, the
    // root's children, and under a reparenting window manager the client
    // inside each frame.
    QList<xcb_window_t> candidates;
    for (const quint32 client : m_properties.values(m_root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
        candidates.append(client);
    const QList<xcb_window_t> topLevel = viewable(c, childrenOf(c, { m_root }));
    candidates += topLevel;
    candidates += childrenOf(c, topLevel);
    // One client can come from both the client list and the tree. Sorting puts equal ids side by
    // side, which std::unique needs to drop them.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    candidates.removeAll(m_timeWindow);
    // Filtered once more because the client list can name minimized windows, and a visible frame
    // can hold unmapped children.
    candidates = viewable(c, candidates);

    const QList<QList<quint32>> partials = cardinals(c, candidates, m_properties.atom("_NET_WM_STRUT_PARTIAL"));
    const QList<QList<quint32>> plains = cardinals(c, candidates, m_properties.atom("_NET_WM_STRUT"));
    QList<TopStrut> struts;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        TopStrut strut;
        // The partial strut wins over the plain one. Entry 2 is the top height, 8 and 9 its first
        // and last column: 30, 1920 and 3839 describe a 30-pixel panel on the right one of two
        // 1920-wide screens.
        if (partials[i].size() >= 12) {
            strut.top = partials[i][2];
            strut.columns = std::pair(static_cast<int>(partials[i][8]), static_cast<int>(partials[i][9]));
        } else if (plains[i].size() >= 4) {
            strut.top = plains[i][2];
            // A plain strut names no columns, so the window's own place decides the screen. If the
            // window is gone, the empty rectangle intersects no screen and the strut is ignored.
            strut.frame = rootGeometry(c, m_root, candidates[i]).value_or(QRect());
        }
        if (strut.top > 0)
            struts.append(strut);
    }

    // The work area of the current desktop, where the window manager sets one.
    std::optional<QRect> workArea;
    const QList<quint32> areas = m_properties.values(m_root, "_NET_WORKAREA", XCB_ATOM_CARDINAL);
    const qsizetype desktop = m_properties.value(m_root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL).value_or(0);
    // Each desktop has four numbers: desktop 1 starts at index 4 and needs at least 8 in the list.
    // With fewer, the work area stays unset.
    if (areas.size() >= 4 * (desktop + 1)) {
        const qsizetype at = 4 * desktop;
        workArea = QRect(static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]), static_cast<int>(areas[at + 2]),
            static_cast<int>(areas[at + 3]));
    }
    QSize rootSize;
    // Asked from the server, since the size in the connection setup dates from connecting. If this
    // fails, the invalid size matches no real screen and the work area is left out.
    if (xcb_get_geometry_reply_t *root = xcb_get_geometry_reply(c, xcb_get_geometry(c, m_root), nullptr)) {
        rootSize = QSize(root->width, root->height);
        std::free(root);
    }
    return topPanelHeight(screenDeviceGeometry, struts, workArea, rootSize);
}

int X11Desktop::topPanelHeight(
    const QRect &screen, const QList<TopStrut> &struts, const std::optional<QRect> &workArea, const QSize &rootSize)
{
    int height = 0;
    for (const TopStrut &strut : struts) {
        // Both column ranges include their ends. For a screen over 0 to 1919 and a strut over 1920
        // to 3839, the test is 1920 <= 1919, so the strut does not count.
        const bool onScreen = strut.columns
            ? std::max(strut.columns->first, screen.left()) <= std::min(strut.columns->second, screen.right())
            : strut.frame.intersects(screen);
        if (!onScreen)
            continue;
        // Struts count from the root's top edge; a screen lower in the layout
        // starts further down.
        const int onThisScreen = std::clamp(static_cast<int>(strut.top) - screen.top(), 0, screen.height());
        // The tallest panel counts, not the sum. On a screen whose top is at 1080, a strut of 1110
        // rows leaves 30 and one of 30 rows leaves 0.
        height = std::max(height, onThisScreen);
    }
    // The work area is one rectangle for the whole desktop: it tells this
    // screen's panel only when this screen is the whole desktop.
    if (workArea && !workArea->isEmpty() && screen == QRect(QPoint(0, 0), rootSize))
        height = std::max(height, std::clamp(workArea->top(), 0, screen.height()));
    return height;
}

void X11Desktop::keepOnTop(QWindow *window)
{
    if (!window || m_keptQWindows.contains(window))
        return;
    m_keptQWindows.append(window);
    // A first check, so a window that is already covered is raised without waiting for the next
    // event.
    m_stackingCheck.start();
}

void X11Desktop::keepOnTop(xcb_window_t window)
{
    if (!window || m_keptWindows.contains(window))
        return;
    // The id stays listed until stopKeepingOnTop() removes it.
    m_keptWindows.append(window);
    m_stackingCheck.start();
}

void X11Desktop::stopKeepingOnTop(xcb_window_t window)
{
    m_keptWindows.removeAll(window);
    // Also clears out entries whose QWindow has been deleted. A window without a native handle has
    // no id to compare and stays.
    m_keptQWindows.removeIf([window](const QPointer<QWindow> &kept) {
        return !kept || (kept->handle() && static_cast<xcb_window_t>(kept->winId()) == window);
    });
}

QList<xcb_window_t> X11Desktop::keptWindows() const
{
    QList<xcb_window_t> windows = m_keptWindows;
    for (const QPointer<QWindow> &window : m_keptQWindows) {
        // handle() first: winId() would create a native window that is not there.
        if (window && window->handle())
            windows.append(static_cast<xcb_window_t>(window->winId()));
    }
    return windows;
}

// Raises each visible kept window that has a visible managed window somewhere above it. Take the
// order, bottom to top, kept K1, managed A, kept K2, menu: K1 is raised because of A, while K2
// stays, as the override-redirect menu does not count. Only direct children of the root are
// compared, so a kept window that sits inside a window manager's frame is not found.
void X11Desktop::checkStacking()
{
    const QList<xcb_window_t> kept = keptWindows();
    if (kept.isEmpty())
        return;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection(), xcb_query_tree(connection(), m_root), nullptr);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    // Children come bottom to top; look at what lies above the lowest kept window.
    int lowest = count;
    for (int i = 0; i < count && lowest == count; ++i) {
        if (kept.contains(children[i]))
            lowest = i;
    }
    // If no kept window is in the tree, `lowest` is still `count` and this list is empty. It
    // copies the ids, since the reply is freed next.
    QList<xcb_window_t> above(children + std::min(lowest, count), children + count);
    std::free(tree);
    QList<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(above.size());
    for (const xcb_window_t window : above)
        cookies.append(xcb_get_window_attributes(connection(), window));
    // For each window in `above`: viewable, and whether it is a managed one.
    QList<std::pair<bool, bool>> states;
    for (const auto &cookie : cookies) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(connection(), cookie, nullptr);
        // A window that vanished counts as neither visible nor managed, so it can neither be
        // raised nor cause a raise.
        states.append({ attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE,
            attributes && !attributes->override_redirect });
        std::free(attributes);
    }
    bool raised = false;
    for (int i = 0; i < above.size(); ++i) {
        if (!kept.contains(above[i]) || !states[i].first)
            continue;
        bool covered = false;
        for (int j = i + 1; j < above.size() && !covered; ++j)
            covered = !kept.contains(above[j]) && states[j].first && states[j].second;
        if (covered) {
            // Without a sibling, this mode puts the window on top of the whole stack. Going from
            // bottom to top keeps the raised windows in their order among themselves.
            const quint32 stackMode = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(connection(), above[i], XCB_CONFIG_WINDOW_STACK_MODE, &stackMode);
            raised = true;
        }
    }
    if (raised)
        xcb_flush(connection());
}

xcb_window_t X11Desktop::activeWindow() const
{
    return m_properties.value(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
}

void X11Desktop::followActiveWindow()
{
    const xcb_window_t active = activeWindow();
    if (active == m_activeWindow)
        return;
    // Has to come before m_activeWindow and m_restoreMask are overwritten, as they are the only
    // record of whose mask was changed and what it was.
    if (m_activeWindow && m_restoreMask)
        succeeded(connection(),
            xcb_change_window_attributes_checked(connection(), m_activeWindow, XCB_CW_EVENT_MASK, &*m_restoreMask));
    m_activeWindow = active;
    m_restoreMask.reset();
    Q_EMIT activeWindowChanged();
    if (!active)
        return;
    // _NET_WM_STATE lives on the client window, which belongs to another
    // client: watch its properties, and give it back its mask once it is no
    // longer active. Our own windows select property changes already.
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), active), nullptr);
    if (!attributes)
        return;
    const quint32 mask = attributes->your_event_mask;
    std::free(attributes);
    // m_restoreMask stays empty here, so this window's mask is left alone later on.
    if (mask & XCB_EVENT_MASK_PROPERTY_CHANGE)
        return;
    const quint32 combined = mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The old mask is remembered only if the change took effect; otherwise there is nothing to
    // give back.
    if (succeeded(
            connection(), xcb_change_window_attributes_checked(connection(), active, XCB_CW_EVENT_MASK, &combined)))
        m_restoreMask = mask;
}

void X11Desktop::watchFullScreen(const QRect &screenDeviceGeometry)
{
    m_fullScreenScreen = screenDeviceGeometry;
    checkFullScreen();
}

std::optional<QRect> X11Desktop::windowGeometry(xcb_window_t window) const
{
    return window == XCB_WINDOW_NONE ? std::nullopt : rootGeometry(connection(), m_root, window);
}

bool X11Desktop::fullScreen(const QRect &screenDeviceGeometry) const
{
    const xcb_window_t active = activeWindow();
    if (!active || screenDeviceGeometry.isEmpty())
        return false;
    // The state alone is not enough: a window can be full screen on another monitor. The geometry
    // test below settles it, and a window of 3840x1080 at 0,0 counts for both 1920-wide screens
    // beneath it.
    if (!m_properties.values(active, "_NET_WM_STATE", XCB_ATOM_ATOM)
             .contains(m_properties.atom("_NET_WM_STATE_FULLSCREEN")))
        return false;
    const std::optional<QRect> geometry = rootGeometry(connection(), m_root, active);
    return geometry && geometry->contains(screenDeviceGeometry);
}

void X11Desktop::checkFullScreen()
{
    // Nothing is tracked until watchFullScreen() has named a screen.
    if (!m_fullScreenScreen)
        return;
    const bool now = fullScreen(*m_fullScreenScreen);
    if (now == m_fullScreen)
        return;
    // Stored before the signal, so a slot that calls isFullScreen() gets the new value.
    m_fullScreen = now;
    Q_EMIT fullScreenChanged(now);
}

void X11Desktop::updateCompositing(bool compositing)
{
    // One compositor replacing another directly leaves this true and sends no signal.
    if (compositing == m_compositing)
        return;
    m_compositing = compositing;
    Q_EMIT compositingChanged(compositing);
}

void X11Desktop::withTimestamp(QObject *context, std::function<void(xcb_timestamp_t)> callback)
{
    // Queued before the request goes out. `context` must not be null: the filter drops requests
    // whose context is null, just as it does those whose context was deleted.
    m_pendingTimestamps.append({ context, std::move(callback) });
    // Appending nothing changes nothing, yet the server reports the change
    // with its current time.
    xcb_change_property(connection(), XCB_PROP_MODE_APPEND, m_timeWindow, m_properties.atom("_TARNWICK_TIMESTAMP"),
        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection());
}

// Returns false on every path, so Qt still handles each event itself.
bool X11Desktop::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client with SendEvent; the type is in the lower
    // seven.
    const quint8 type = event->response_type & 0x7f;
    // The server assigns the extension's event numbers at run time, so this cannot be a switch
    // case. A first event of 0 means there is no XFixes; without that test, errors, which have
    // type 0, would match.
    if (m_xfixesFirstEvent && type == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->window == m_timeWindow && notify->selection == m_cmSelection)
            updateCompositing(notify->owner != XCB_WINDOW_NONE);
        return false;
    }
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == m_timeWindow) {
            // The list is emptied before the callbacks run, so one that calls withTimestamp()
            // again waits for its own event instead of changing the list during the loop. One
            // event answers all requests waiting at that moment.
            const QList<PendingTimestamp> pending = std::exchange(m_pendingTimestamps, {});
            for (const PendingTimestamp &request : pending) {
                if (request.context)
                    request.callback(notify->time);
            }
        } else if (notify->window == m_root && notify->atom == m_properties.atom("_NET_ACTIVE_WINDOW")) {
            followActiveWindow();
            // Starting a running timer restarts it, so the delay counts from the last change:
            // switches at 0 and 300 ms lead to one check at 700 ms.
            if (m_fullScreenScreen)
                m_fullScreenDelay.start();
        } else if (notify->window == m_activeWindow && notify->atom == m_properties.atom("_NET_WM_STATE")) {
            checkFullScreen();
        } else if (notify->window == m_root
            && (notify->atom == m_properties.atom("_NET_WORKAREA")
                || notify->atom == m_properties.atom("_NET_CLIENT_LIST"))
            && !m_panelsCheck.isActive()) {
            // Unlike the full-screen delay, this timer is not restarted while it runs, so a steady
            // stream of events cannot put the signal off for ever.
            m_panelsCheck.start();
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        // A kept window shown again keeps the place it had while hidden.
        const auto *notify = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        // The same notice can also arrive through the window itself; only the copy reported to the
        // root counts. A kept window is included because checkStacking() skips it while it is
        // hidden.
        if (notify->event == m_root && (!notify->override_redirect || keptWindows().contains(notify->window)))
            m_stackingCheck.start();
        if (notify->event == m_root && !keptWindows().contains(notify->window) && !m_panelsCheck.isActive())
            m_panelsCheck.start();
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        // No stacking check here: a window that disappears cannot cover a kept one.
        if (notify->event == m_root && !keptWindows().contains(notify->window) && !m_panelsCheck.isActive())
            m_panelsCheck.start();
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        // Raising a kept window causes such an event too. Leaving kept windows out stops a raise
        // from starting the next check.
        if (notify->event == m_root && !notify->override_redirect && !keptWindows().contains(notify->window))
            m_stackingCheck.start();
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_circulate_notify_event_t *>(event);
        // This event does not tell whether the window is override-redirect, so any window that is
        // not kept starts the check, and checkStacking() looks up the attribute.
        if (notify->event == m_root && !keptWindows().contains(notify->window))
            m_stackingCheck.start();
        break;
    }
    default:
        break;
    }
    return false;
}
