/*
 * Reads and writes X properties and atoms with blocking round trips on a connection it does not
 * own. The property readers go through get(), which checks the reply, and then copy the data into
 * Qt containers and free the reply. Failures come back as empty results, not errors. Only atoms
 * are cached; property values are fetched anew on each call.
 */
#include "Platform/X11/X11Properties.h"

#include <cstdlib>
#include <cstring>

namespace {
// Enough for any list a desktop keeps (clients, states, types), in 32-bit units.
constexpr quint32 maxLength = 65536;
} // namespace

xcb_atom_t X11Properties::atom(const char *name) const
{
    const QByteArray key(name);
    if (const auto it = m_atoms.constFind(key); it != m_atoms.cend())
        return *it;
    // The 0 means the atom is created if it does not exist yet, so a null reply is a failure. That
    // is not cached, and the next call asks again.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<quint16>(key.size()), key.constData()), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    m_atoms.insert(key, result);
    return result;
}

// Returns a reply the caller must release with std::free, or null.
xcb_get_property_reply_t *X11Properties::get(
    xcb_window_t window, xcb_atom_t property, xcb_atom_t type, quint8 format) const
{
    if (!window || property == XCB_ATOM_NONE)
        return nullptr;
    // The 0 after the connection keeps the property instead of deleting it on read. The length
    // counts 32-bit units, so 65536 allows 262144 bytes; anything longer is cut off.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, maxLength), nullptr);
    // A missing property is answered with type None and format 0. One of another type than
    // requested comes back without data, which ends as an empty list or text.
    if (reply && (reply->format != format || reply->type == XCB_ATOM_NONE)) {
        std::free(reply);
        return nullptr;
    }
    return reply;
}

QList<quint32> X11Properties::values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    xcb_get_property_reply_t *reply = get(window, property, type, 32);
    if (!reply)
        return {};
    // The length is in bytes: 12 bytes give 3 values.
    const int count = xcb_get_property_value_length(reply) / 4;
    QList<quint32> result(count);
    std::memcpy(result.data(), xcb_get_property_value(reply), static_cast<size_t>(count) * 4);
    std::free(reply);
    return result;
}

// An empty optional tells a missing property from one whose value is 0.
std::optional<quint32> X11Properties::value(xcb_window_t window, const char *property, xcb_atom_t type) const
{
    const QList<quint32> list = values(window, property, type);
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

QByteArray X11Properties::bytes(xcb_window_t window, xcb_atom_t property) const
{
    xcb_get_property_reply_t *reply = get(window, property, XCB_ATOM_ANY, 8);
    if (!reply)
        return {};
    // The explicit length keeps embedded NUL bytes, which WM_CLASS uses as separators.
    QByteArray result(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return result;
}

QByteArray X11Properties::bytes(xcb_window_t window, const char *property) const
{
    return bytes(window, atom(property));
}

void X11Properties::sendToRoot(
    xcb_window_t root, xcb_window_t window, const char *type, std::initializer_list<quint32> data) const
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    int i = 0;
    for (const quint32 item : data) {
        // A format 32 message has five slots. Further items are dropped, and unused slots stay 0
        // from the memset.
        if (i < 5)
            event.data.data32[i++] = item;
    }
    // Window managers select these event masks on the root, so the message reaches them.
    xcb_send_event(m_connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}
