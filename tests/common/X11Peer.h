#pragma once
// Another X client for screen tests: a connection of its own that holds key
// grabs, maps plain windows and changes the keymap, as other applications do.

#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>

class X11Peer {
public:
    explicit X11Peer(const QByteArray &display)
        : m_connection(xcb_connect(display.constData(), nullptr))
    {
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }
    ~X11Peer() { xcb_disconnect(m_connection); }
    X11Peer(const X11Peer &) = delete;
    X11Peer &operator=(const X11Peer &) = delete;

    bool ok() const { return !xcb_connection_has_error(m_connection); }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_screen->root; }

    // Grabs a key code with these modifiers on the root; true when granted.
    bool grabKey(quint8 keycode, quint16 modifiers)
    {
        xcb_generic_error_t *error = xcb_request_check(m_connection,
            xcb_grab_key_checked(
                m_connection, 0, root(), modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

    // A mapped window of this client filling the given rectangle.
    xcb_window_t window(qint16 x, qint16 y, quint16 width, quint16 height)
    {
        const xcb_window_t id = xcb_generate_id(m_connection);
        const quint32 values[] = { m_screen->white_pixel, 1 };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, root(), x, y, width, height, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, id);
        xcb_aux_sync();
        return id;
    }

    // The key codes that carry the keysym in the first column of the keymap.
    QList<quint8> keycodesOf(quint32 keysym)
    {
        QList<quint8> codes;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const quint8 first = setup->min_keycode;
        const quint8 count = quint8(setup->max_keycode - first + 1);
        auto *reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr);
        if (!reply)
            return codes;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < count; ++i)
            if (syms[i * reply->keysyms_per_keycode] == keysym)
                codes.append(quint8(first + i));
        std::free(reply);
        return codes;
    }

    // Maps one key code to a single keysym (the server tells every client).
    void mapKey(quint8 keycode, quint32 keysym)
    {
        const xcb_keysym_t syms[] = { keysym, keysym };
        xcb_change_keyboard_mapping(m_connection, 1, keycode, 2, syms);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_screen_t *m_screen = nullptr;
};
