/*
 * Raises the send buffer of the socket behind the application's X connection to the requested size
 * when it is smaller, and leaves everything alone if that connection is absent or in error.
 */
#include "Platform/X11/XcbSendBuffer.h"

#include <QGuiApplication>

#include <sys/socket.h>
#include <xcb/xcb.h>

namespace XcbSendBuffer {

void widen(int bytes)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return;
    const int fd = xcb_get_file_descriptor(connection);
    int size = 0;
    socklen_t length = sizeof size;
    // Never made smaller than the system's own default.
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size < bytes)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

} // namespace XcbSendBuffer
