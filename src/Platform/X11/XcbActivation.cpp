/*
 * Brings a window to the front by asking the window manager with an EWMH client message, stamped
 * with a time the X server has just given out. activate() first shows and raises the window
 * through Qt, then fetches the time from serverTime(), writes it to the window as its last user
 * interaction and sends the request to the root. Where the connection, the manager or the time is
 * lacking, QWindow::requestActivate() takes over.
 */
#include "Platform/X11/XcbActivation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // xcb replies are allocated with malloc and belong to the caller, hence the free() deleter.
    // The 0 means the atom is created if the server does not know it yet.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(qstrlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Whether a window manager that speaks EWMH runs on the root.
bool hasEwmhManager(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    // The length is in bytes: one 32-bit window id gives 4, an absent property 0.
    return reply && xcb_get_property_value_length(reply.get()) == 4;
}

} // namespace

quint32 XcbActivation::serverTime()
{
    // A private connection, so that waiting for the PropertyNotify takes no
    // event away from Qt's connection.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Nobody sees this 1 by 1 input-only window; it exists to receive property events, so its
    // event mask must be set before the property is touched.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // Appending zero bytes leaves the property's content as it was, yet the server still sends a
    // PropertyNotify with its current time.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    quint32 time = 0;
    // Blocks until the notify arrives. A broken connection yields null, which ends the loop with
    // time still 0.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const bool notify = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (notify)
            time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        std::free(event);
        if (notify)
            break;
    }
    // Closing the connection also makes the server destroy the window.
    xcb_disconnect(connection);
    return time;
}

void XcbActivation::activate(QWindow *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        window->requestActivate();
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const quint32 time = serverTime();
    // Zero means "current time" in X and would tell the manager nothing about how recent the
    // request is, so it takes the fallback too.
    if (!hasEwmhManager(connection, root) || time == 0) {
        window->requestActivate();
        return;
    }
    const xcb_window_t id = xcb_window_t(window->winId());
    // The user's last interaction with the window is now: focus-stealing
    // prevention compares the activation against it.
    const xcb_atom_t userTime = atom(connection, "_NET_WM_USER_TIME");
    // Must go out before the activation message, on the same connection, so that the manager finds
    // the new time when it handles the request.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, userTime, XCB_ATOM_CARDINAL, 32, 1, &time);

    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = atom(connection, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 1; // an application's request
    message.data.data32[1] = time;
    message.data.data32[2] = XCB_WINDOW_NONE;
    // EWMH wants the message sent to the root with these two masks: the window manager is the
    // client that selects substructure redirection there.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}
