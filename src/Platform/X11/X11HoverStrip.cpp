/*
 * Creates one override-redirect X window in the constructor, input-only or transparent and drawn,
 * and turns the raw X events for it into entered, left and moved signals. Events arrive through a
 * native event filter on the application object, so a QCoreApplication must exist before a strip
 * does. The filter and hide() both report crossings through setInside(), which drops repeats, so
 * entered and left alternate. Geometry, visibility and pointer state are cached here, and calls
 * that would change none of them return before sending a request.
 */
#include "Platform/X11/X11HoverStrip.h"

#include "Platform/X11/X11Desktop.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// A 32-bit TrueColor visual of the screen, for a window that is transparent
// under a compositor; 0 when the server has none.
xcb_visualid_t argbVisual(xcb_connection_t *connection, xcb_window_t root)
{
    // Visuals are listed per screen and depth, so the walk finds the screen that owns this root,
    // then its depth 32, and takes the first TrueColor visual there.
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem; xcb_screen_next(&screens)) {
        if (screens.data->root != root)
            continue;
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
            if (depths.data->depth != 32)
                continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                    return visuals.data->visual_id;
            }
        }
    }
    // Zero sends the constructor down its input-only branch even when a drawn strip was asked for,
    // and isDrawn() then stays false.
    return 0;
}

} // namespace

X11HoverStrip::X11HoverStrip(X11Desktop &desktop, bool drawn, QObject *parent)
    : QObject(parent)
    , m_desktop(&desktop)
    , m_connection(desktop.connection())
    , m_window(xcb_generate_id(m_connection))
{
    const quint32 events = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_POINTER_MOTION;
    const xcb_visualid_t visual = drawn ? argbVisual(m_connection, desktop.root()) : 0;
    if (visual) {
        // Background and border pixel 0 are transparent black in a 32-bit
        // visual; the server fills the window with it and nothing else draws.
        m_drawn = true;
        // A window whose visual differs from its parent's cannot inherit the parent's colormap or
        // border; creating it without its own of both fails with BadMatch.
        m_colormap = xcb_generate_id(m_connection);
        xcb_create_colormap(m_connection, XCB_COLORMAP_ALLOC_NONE, m_colormap, desktop.root(), visual);
        // The values must stand in ascending order of their mask bits: back pixel, border pixel,
        // override-redirect, events, colormap.
        const quint32 values[] = { 0, 0, 1, events, m_colormap };
        xcb_create_window(m_connection, 32, m_window, desktop.root(), m_geometry.x(), m_geometry.y(),
            static_cast<quint16>(m_geometry.width()), static_cast<quint16>(m_geometry.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
            XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
            values);
    } else {
        // An input-only window accepts few attributes: a background, border or colormap here would
        // be a BadMatch, as would a border width or depth other than 0.
        const quint32 values[] = { 1, events };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, desktop.root(), m_geometry.x(), m_geometry.y(),
            static_cast<quint16>(m_geometry.width()), static_cast<quint16>(m_geometry.height()), 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }
    const QByteArray title("Tarnwick hover strip");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        static_cast<quint32>(title.size()), title.constData());
    xcb_flush(m_connection);
    desktop.keepOnTop(m_window);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HoverStrip::~X11HoverStrip()
{
    // During shutdown the application object may be gone before the strip.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (m_desktop)
        m_desktop->stopKeepingOnTop(m_window);
    if (!xcb_connection_has_error(m_connection)) {
        xcb_destroy_window(m_connection, m_window);
        // An input-only strip made no colormap, so the id is still 0.
        if (m_colormap)
            xcb_free_colormap(m_connection, m_colormap);
        xcb_flush(m_connection);
    }
}

void X11HoverStrip::setGeometry(const QRect &deviceRect)
{
    // An empty rectangle keeps the previous geometry, since X rejects a width or height of 0 with
    // BadValue.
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
    // Cleared before setInside() so that slots on left() already see a hidden strip, and an enter
    // event still queued is not taken as the pointer coming back.
    m_visible = false;
    xcb_unmap_window(m_connection, m_window);
    xcb_flush(m_connection);
    // Reports the leave at once; a LeaveNotify that arrives later finds the state already false
    // and emits nothing.
    setInside(false);
}

void X11HoverStrip::setInside(bool inside)
{
    if (inside == m_inside)
        return;
    // Stored before the signal, so a slot that asks containsPointer() gets the new answer.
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
    // The top bit marks events sent by another client: 0x87 & 0x7f gives 7, EnterNotify.
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MOTION_NOTIFY) {
        if (reinterpret_cast<const xcb_motion_notify_event_t *>(event)->event != m_window)
            return false;
        // Motion still queued after hide() is swallowed without a signal.
        if (m_inside)
            Q_EMIT moved();
        return true;
    }
    if (type != XCB_ENTER_NOTIFY && type != XCB_LEAVE_NOTIFY)
        return false;
    // Enter and leave events share one layout.
    const auto *crossing = reinterpret_cast<const xcb_enter_notify_event_t *>(event);
    if (crossing->event != m_window)
        return false;
    // An enter event counts while the strip is shown; one that arrives after hide() becomes
    // setInside(false), which changes nothing.
    setInside(type == XCB_ENTER_NOTIFY && m_visible);
    return true;
}
