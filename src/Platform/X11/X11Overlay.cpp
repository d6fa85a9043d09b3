/*
 * Changes a QWindow's X attributes, properties, input shape and input focus directly, over the xcb
 * connection Qt itself uses. The functions keep no state between calls: they fetch the connection
 * anew and refuse when it, the window or its platform handle is missing. The handle is tested
 * before winId() because winId() would otherwise create the native window as a side effect. The
 * requests are flushed before returning, so they do not wait for Qt's next write. What takeFocus()
 * returns is meant to be passed to giveFocusBack() later.
 */
#include "Platform/X11/X11Overlay.h"

#include "Platform/X11/X11Properties.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/shape.h>

#include <cstdlib>

namespace {

xcb_connection_t *qtConnection()
{
    // The native interface is null when Qt runs on another platform plugin, such as Wayland, so
    // callers see a null connection there.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// WM_HINTS is nine CARD32 fields; the first is the flags word, the second the
// input field that InputHint (bit 0) makes valid.
void setNoInputHint(const X11Properties &properties, xcb_window_t window)
{
    // Starts from the present hints so that the other fields, such as icon and initial state,
    // survive the replace.
    QList<quint32> hints = properties.values(window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    // A missing property reads as an empty list and is padded to nine zeros; the result is then
    // flags 1, input 0 and seven zeros. The padding also makes the two index writes below valid.
    while (hints.size() < 9)
        hints.append(0);
    hints[0] |= 1u;
    hints[1] = 0;
    xcb_change_property(properties.connection(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
        32, static_cast<quint32>(hints.size()), hints.constData());
}

// Must be asked before a SHAPE request is sent, because xcb shuts the whole connection down on a
// request for an extension the server lacks. The reply belongs to xcb's cache and must not be
// freed.
bool shapeAvailable(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    return shape && shape->present;
}

} // namespace

namespace X11Overlay {

bool apply(QWindow *window)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window || !window->handle())
        return false;
    // Done before the properties are written, since a change of flags makes Qt rewrite the window
    // type.
    if ((window->flags() & windowFlags) != windowFlags)
        window->setFlags(window->flags() | windowFlags);

    const auto id = static_cast<xcb_window_t>(window->winId());
    const X11Properties properties(connection);

    // Qt sets override-redirect from the flag; set it here too, so the window
    // is unmanaged even if a later Qt stops doing so.
    const quint32 overrideRedirect = 1;
    xcb_change_window_attributes(connection, id, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);

    const xcb_atom_t type = properties.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
    xcb_change_property(
        connection, XCB_PROP_MODE_REPLACE, id, properties.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);

    const quint32 allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, properties.atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL,
        32, 1, &allDesktops);

    // Qt merges its own states into this list when it maps the window.
    QList<quint32> states = properties.values(id, "_NET_WM_STATE", XCB_ATOM_ATOM);
    // Appends to the list already there instead of replacing it, and skips states it holds, so a
    // repeated apply() adds no duplicates. A list of one other state grows to four on the first
    // call and stays at four on the second.
    for (const char *name : { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY" }) {
        const xcb_atom_t state = properties.atom(name);
        if (!states.contains(state))
            states.append(state);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, properties.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
        static_cast<quint32>(states.size()), states.constData());

    setNoInputHint(properties, id);
    xcb_flush(connection);
    return true;
}

// With the default bit gravity the server may discard the contents on a resize. Static gravity
// keeps them at the same place on the screen: if the window moves 10 pixels left while growing 20
// wider, the old pixels shift 10 to the right inside it.
bool keepPixelsOnResize(QWindow *window)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window || !window->handle())
        return false;
    const quint32 gravity = XCB_GRAVITY_STATIC;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window->winId()), XCB_CW_BIT_GRAVITY, &gravity);
    xcb_flush(connection);
    return true;
}

bool setInputShape(QWindow *window, const QRegion &deviceRegion)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window || !window->handle() || !shapeAvailable(connection))
        return false;
    QList<xcb_rectangle_t> rectangles;
    rectangles.reserve(deviceRegion.rectCount());
    for (const QRect &rect : deviceRegion) {
        // The protocol carries 16-bit numbers, so positions must lie within -32768 to 32767 and
        // sizes within 65535; larger values would wrap in these casts.
        rectangles.append({ static_cast<qint16>(rect.x()), static_cast<qint16>(rect.y()),
            static_cast<quint16>(rect.width()), static_cast<quint16>(rect.height()) });
    }
    // Replaces the earlier input shape as a whole. Zero rectangles are a valid request and leave a
    // shape that contains nothing. Unsorted promises the server no particular order of the
    // rectangles.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
        static_cast<xcb_window_t>(window->winId()), 0, 0, static_cast<quint32>(rectangles.size()),
        rectangles.constData());
    xcb_flush(connection);
    return true;
}

bool resetInputShape(QWindow *window)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window || !window->handle() || !shapeAvailable(connection))
        return false;
    // A mask of None removes the input shape itself, unlike an empty rectangle list, which sets
    // one that takes nothing.
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, static_cast<xcb_window_t>(window->winId()), 0, 0,
        XCB_PIXMAP_NONE);
    xcb_flush(connection);
    return true;
}

std::optional<quint32> takeFocus(QWindow *window, bool onlyFromWindow)
{
    xcb_connection_t *connection = qtConnection();
    // X refuses the focus to a window that is not viewable (BadMatch), hence the visibility test
    // beside the usual ones.
    if (!connection || !window || !window->handle() || !window->isVisible())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Stays none when the server gives no reply, which then counts as no window having the focus.
    xcb_window_t previous = XCB_NONE;
    if (xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) {
        previous = focus->focus;
        std::free(focus);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // None (0), PointerRoot (1) and the root are focus states without an application window to
    // return to, so they are reported as 0 further down.
    const bool fromWindow = previous != XCB_NONE && previous != XCB_INPUT_FOCUS_POINTER_ROOT && previous != root;
    if (onlyFromWindow && !fromWindow)
        return std::nullopt;
    // The overlay has the focus already. Returning its own id would make giveFocusBack() hand the
    // focus to the same window again; 0 sends it to the pointer's window.
    if (previous == id)
        return 0;
    // Focus falls back to the parent (the root) if the window goes away first.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(connection);
    return fromWindow ? previous : 0;
}

void giveFocusBack(QWindow *window, quint32 previous)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window || !window->handle())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    // Without a reply the owner is unknown, and the focus is left where it is. free() accepts the
    // null pointer.
    const bool ours = focus && focus->focus == id;
    std::free(focus);
    if (!ours)
        return;
    // Zero is turned into PointerRoot because a focus of None would make the server discard key
    // presses.
    const xcb_window_t to = previous ? static_cast<xcb_window_t>(previous) : xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT);
    // The window that had it may be gone or unmapped meanwhile (BadWindow,
    // BadMatch): the pointer's window takes the keys then.
    if (xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT, to, XCB_CURRENT_TIME))) {
        // The checked request waits for the server's verdict, so the failure is known here and the
        // fallback can follow at once.
        std::free(error);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    }
    xcb_flush(connection);
}

} // namespace X11Overlay

// Writes the same bytes to both properties, the two that X11WindowMatcher::windowIds() reads as
// application ids. The length excludes the terminating NUL, as X strings carry their own size.
bool X11Overlay::setDesktopFile(QWindow *window, const QByteArray &desktopFile)
{
    xcb_connection_t *connection = qtConnection();
    if (!connection || !window || !window->handle())
        return false;
    const X11Properties properties(connection);
    const xcb_atom_t utf8 = properties.atom("UTF8_STRING");
    for (const char *name : { "_KDE_NET_WM_DESKTOP_FILE", "_GTK_APPLICATION_ID" })
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), properties.atom(name),
            utf8, 8, quint32(desktopFile.size()), desktopFile.constData());
    xcb_flush(connection);
    return true;
}
