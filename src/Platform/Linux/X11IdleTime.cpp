/*
 * Opens one X connection in the constructor and keeps it, with the chosen screen's root window,
 * for the idle queries. The members are set only after every check has passed, so a null
 * connection means there is no idle time to give.
 */
#include "Platform/Linux/X11IdleTime.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

X11IdleTime::X11IdleTime(const QByteArray &display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty())
        return;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(name.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect() returns an object even when it fails, and that object must still be
        // released.
        xcb_disconnect(connection);
        return;
    }
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The roots can only be walked in order; rem reaches 0 if the number is past the last screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!extension || !extension->present || !screens.rem) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = screens.data->root;
}

X11IdleTime::~X11IdleTime()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::optional<double> X11IdleTime::secondsSinceInput() const
{
    if (!m_connection || xcb_connection_has_error(m_connection))
        return std::nullopt;
    xcb_screensaver_query_info_reply_t *reply
        = xcb_screensaver_query_info_reply(m_connection, xcb_screensaver_query_info(m_connection, m_root), nullptr);
    if (!reply)
        return std::nullopt;
    const double seconds = reply->ms_since_user_input / 1000.0;
    std::free(reply);
    return seconds;
}
