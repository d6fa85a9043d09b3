#include "Platform/X11/XcbSendBuffer.h"

#include <QGuiApplication>

#include <sys/socket.h>
#include <xcb/xcb.h>

namespace XcbSendBuffer {

int widen(int bytes)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return 0;
    const int fd = xcb_get_file_descriptor(connection);
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0)
        return 0;
    // The kernel doubles what it is given, for its own bookkeeping.
    if (size < bytes && setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0) {
        length = sizeof size;
        getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length);
    }
    return size;
}

} // namespace XcbSendBuffer
