#pragma once
// Atoms and window properties read synchronously over one xcb connection.

#include <QByteArray>
#include <QHash>
#include <QList>

#include <xcb/xcb.h>

#include <optional>

class X11Properties {
public:
    explicit X11Properties(xcb_connection_t *connection)
        : m_connection(connection)
    {
    }

    xcb_connection_t *connection() const { return m_connection; }

    // The atom of `name`, interned once and cached; XCB_ATOM_NONE when the
    // server cannot answer.
    xcb_atom_t atom(const char *name) const;

    // A 32-bit property as a list of values (CARDINAL, WINDOW, ATOM, …);
    // empty when the window or the property is missing or of another format.
    QList<quint32> values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type = XCB_ATOM_ANY) const;
    QList<quint32> values(xcb_window_t window, const char *property, xcb_atom_t type = XCB_ATOM_ANY) const
    {
        return values(window, atom(property), type);
    }
    std::optional<quint32> value(xcb_window_t window, const char *property, xcb_atom_t type = XCB_ATOM_ANY) const;
    // An 8-bit property (STRING, UTF8_STRING) as its bytes.
    QByteArray bytes(xcb_window_t window, const char *property) const;
    QByteArray bytes(xcb_window_t window, xcb_atom_t property) const;

    // Sends an EWMH client message about `window` to the root, as pagers and
    // task bars do.
    void sendToRoot(
        xcb_window_t root, xcb_window_t window, const char *type, std::initializer_list<quint32> data) const;

private:
    xcb_get_property_reply_t *get(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, quint8 format) const;

    xcb_connection_t *m_connection;
    mutable QHash<QByteArray, xcb_atom_t> m_atoms;
};
