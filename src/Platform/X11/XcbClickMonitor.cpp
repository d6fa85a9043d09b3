/*
 * Watches raw button presses on each root window and signals the left and right ones that did not
 * land on the application's own windows. A raw press does not say which window it hit, so
 * nativeEventFilter() queues it in m_pending with a first guess from overOwnWindow(). Ordinary
 * press events for this client's windows reach ownPress(), which pairs them with raw ones by
 * server time. When the settle timer runs out, report() emits what is still not marked own and
 * forgets the rest.
 */
#include "Platform/X11/XcbClickMonitor.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The request reads mask_len 32-bit words straight after the header, so bits has to follow head
// directly.
struct RawButtonMask {
    xcb_input_event_mask_t head;
    quint32 bits;
};

} // namespace

XcbClickMonitor::XcbClickMonitor(IsOwnWindow isOwnWindow, QObject *parent)
    : QObject(parent)
    , m_isOwnWindow(std::move(isOwnWindow))
{
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    m_connection = x11 ? x11->connection() : nullptr;
    if (!m_connection)
        return;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_input_id);
    if (!extension || !extension->present)
        return;
    // Raw events need XInput 2.0; asking for 2.2 matches what Qt asks for.
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr),
        &std::free);
    if (!version || version->major_version < 2)
        return;
    // Set only once XInput 2 is confirmed. Zero marks the monitor as off, and the filter, the
    // destructor and isAvailable() go by it.
    m_opcode = extension->major_opcode;
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    // Time in milliseconds for the window's own press event to catch up with the raw one.
    m_settle->setInterval(40);
    connect(m_settle, &QTimer::timeout, this, &XcbClickMonitor::report);

    RawButtonMask mask {};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it)) {
        m_roots.append(it.data->root);
        xcb_input_xi_select_events(m_connection, it.data->root, 1, &mask.head);
    }
    xcb_flush(m_connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XcbClickMonitor::~XcbClickMonitor()
{
    if (!m_opcode)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // An empty mask for the same device ends the selection made in the constructor; the connection
    // is Qt's and stays open.
    RawButtonMask mask {};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    for (const quint32 root : std::as_const(m_roots))
        xcb_input_xi_select_events(m_connection, root, 1, &mask.head);
    xcb_flush(m_connection);
}

bool XcbClickMonitor::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_opcode || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only flags events made by SendEvent, so it is masked off before comparing types.
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_BUTTON_PRESS) {
        ownPress(reinterpret_cast<xcb_button_press_event_t *>(event)->time);
        return false;
    }
    if (type != XCB_GE_GENERIC)
        return false;
    auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
    // Extensions share the generic event type; the opcode tells XInput's apart, and event_type has
    // a meaning only within its extension.
    if (generic->extension != m_opcode)
        return false;
    if (generic->event_type == XCB_INPUT_BUTTON_PRESS) {
        // Qt's own XInput selection on its windows.
        ownPress(reinterpret_cast<xcb_input_button_press_event_t *>(event)->time);
        return false;
    }
    if (generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
    // Raw events carry the physical button: 1 and 3 are left and right either
    // way round, 2 is the middle and 4 to 7 are wheel steps.
    const int button = int(press->detail);
    if (button == 1 || button == 3) {
        // The window's own event may have come first, in which case its time is already noted.
        // Otherwise the pointer's position is asked for now, before it moves on.
        const bool own = m_ownTimes.contains(press->time) || overOwnWindow();
        m_pending.append({ press->time, button, own });
        // Restarts a running timer, so presses in quick succession are reported together: with
        // presses at 0 and 30 ms, both come out at about 70 ms.
        m_settle->start();
    }
    // Qt selected no raw events of its own: nothing else wants this one.
    return true;
}

// Works in either order of arrival: a raw press already queued with this time is marked own, else
// the time is kept for a raw press still to come. For a press at time 5000, the pairing needs
// exactly 5000 on both sides.
void XcbClickMonitor::ownPress(quint32 time)
{
    bool matched = false;
    for (Press &press : m_pending) {
        if (press.time == time) {
            press.own = true;
            matched = true;
        }
    }
    if (!matched) {
        m_ownTimes.append(time);
        // Presses without a raw partner would pile up, as report() clears the list only after a
        // left or right raw press; the oldest go first.
        while (m_ownTimes.size() > 8)
            m_ownTimes.removeFirst();
    }
}

void XcbClickMonitor::report()
{
    // Emptied before any signal goes out, so a slot that lets new events in adds to a fresh list,
    // not to the one being walked.
    const QList<Press> presses = std::exchange(m_pending, {});
    m_ownTimes.clear();
    for (const Press &press : presses)
        if (!press.own)
            Q_EMIT pressed(press.button);
}

bool XcbClickMonitor::overOwnWindow()
{
    if (!m_isOwnWindow)
        return false;
    for (const quint32 root : std::as_const(m_roots)) {
        // Walk from the root down to the deepest window under the pointer:
        // under a window manager the top level is its frame, the client below.
        xcb_window_t window = root;
        // Each step is a round trip to the server, and the limit keeps a changing window tree from
        // holding the thread for long.
        for (int depth = 0; depth < 16; ++depth) {
            Reply<xcb_query_pointer_reply_t> pointer(
                xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, window), nullptr), &std::free);
            // No reply, or a pointer on another screen: go on with the next root.
            if (!pointer || !pointer->same_screen)
                break;
            if (pointer->child == XCB_WINDOW_NONE)
                break;
            window = pointer->child;
            if (m_isOwnWindow(window))
                return true;
        }
    }
    return false;
}
