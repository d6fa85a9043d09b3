#include "Platform/X11/X11HoverStrip.h"

#include "Platform/X11/X11Desktop.h"

#include <QCoreApplication>

#include <algorithm>

X11HoverStrip::X11HoverStrip(X11Desktop &desktop, QObject *parent)
    : QObject(parent)
    , m_desktop(&desktop)
    , m_connection(desktop.connection())
    , m_window(xcb_generate_id(m_connection))
{
    const quint32 values[] = { 1, XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW };
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, desktop.root(), m_geometry.x(), m_geometry.y(),
        static_cast<quint16>(m_geometry.width()), static_cast<quint16>(m_geometry.height()), 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const QByteArray title("Tarnwick hover strip");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        static_cast<quint32>(title.size()), title.constData());
    xcb_flush(m_connection);
    desktop.keepOnTop(m_window);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HoverStrip::~X11HoverStrip()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (m_desktop)
        m_desktop->stopKeepingOnTop(m_window);
    if (!xcb_connection_has_error(m_connection)) {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
}

void X11HoverStrip::setGeometry(const QRect &deviceRect)
{
    if (deviceRect == m_geometry || deviceRect.isEmpty())
        return;
    m_geometry = deviceRect;
    const quint32 values[] = { static_cast<quint32>(deviceRect.x()), static_cast<quint32>(deviceRect.y()),
        static_cast<quint32>(std::max(1, deviceRect.width())), static_cast<quint32>(std::max(1, deviceRect.height())) };
    xcb_configure_window(m_connection, m_window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(m_connection);
}

void X11HoverStrip::show()
{
    if (m_visible)
        return;
    m_visible = true;
    xcb_map_window(m_connection, m_window);
    // Mapped windows go on top of their siblings already; raise anyway for a
    // strip that was stacked below while hidden.
    const quint32 stackMode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &stackMode);
    xcb_flush(m_connection);
}

void X11HoverStrip::hide()
{
    if (!m_visible)
        return;
    m_visible = false;
    xcb_unmap_window(m_connection, m_window);
    xcb_flush(m_connection);
    setInside(false);
}

void X11HoverStrip::setInside(bool inside)
{
    if (inside == m_inside)
        return;
    m_inside = inside;
    if (inside)
        Q_EMIT entered();
    else
        Q_EMIT left();
}

bool X11HoverStrip::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_ENTER_NOTIFY && type != XCB_LEAVE_NOTIFY)
        return false;
    // Enter and leave events share one layout.
    const auto *crossing = reinterpret_cast<const xcb_enter_notify_event_t *>(event);
    if (crossing->event != m_window)
        return false;
    setInside(type == XCB_ENTER_NOTIFY && m_visible);
    return true;
}
