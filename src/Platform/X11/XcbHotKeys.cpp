/*
 * Turns hotkeys into passive key grabs on each root window and signals the handle when one is
 * pressed. add() stores the hotkey and grab() translates its keysym and modifiers into the
 * keycodes and X masks of the current keymap, which readModifierMap() has to have read before.
 * nativeEventFilter() matches key presses against those stored codes. When the keymap changes, it
 * ungrabs everything with the old values, reads the map again and grabs anew, so handles stay
 * valid across layouts.
 */
#include "Platform/X11/XcbHotKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr quint32 keysymNumLock = 0xff7f;
constexpr quint32 keysymAltL = 0xffe9;
constexpr quint32 keysymAltR = 0xffea;
constexpr quint32 keysymMetaL = 0xffe7;
constexpr quint32 keysymSuperL = 0xffeb;
constexpr quint32 keysymSuperR = 0xffec;

xcb_connection_t *applicationConnection()
{
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!gui)
        return nullptr;
    auto *x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

XcbHotKeys::XcbHotKeys(QObject *parent)
    : XcbHotKeys(applicationConnection(), parent)
{
}

XcbHotKeys::XcbHotKeys(xcb_connection_t *connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    if (!m_connection || xcb_connection_has_error(m_connection)) {
        // A null connection is the one sign of being unavailable. Hotkeys can still be added and
        // get handles, but they are never grabbed.
        m_connection = nullptr;
        return;
    }
    m_symbols = xcb_key_symbols_alloc(m_connection);
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
        m_roots.append(it.data->root);
    // Needs m_symbols, and has to run before the first grab, which takes its masks from here.
    readModifierMap();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XcbHotKeys::~XcbHotKeys()
{
    if (!m_connection)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const HotKey &key : std::as_const(m_keys))
        ungrab(key);
    // The connection is not closed here, so the ungrabs would otherwise wait in its output buffer.
    xcb_flush(m_connection);
    xcb_key_symbols_free(m_symbols);
}

// Finds out which of Mod1 to Mod5 carry NumLock, Alt and Super. The server's reply is a table of
// eight rows, one for each modifier, with perModifier keycodes in each. With 4 codes to a row,
// Mod2 is row 4 and its codes are at 16 to 19.
void XcbHotKeys::readModifierMap()
{
    m_numLock = 0;
    m_altMask = 0;
    m_superMask = 0;
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr), &std::free);
    if (!map)
        return;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    auto holds = [&](int modifier, quint32 keysym) {
        Reply<xcb_keycode_t> wanted(xcb_key_symbols_get_keycode(m_symbols, keysym), &std::free);
        if (!wanted)
            return false;
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            // A code of 0 is an unused slot in the row, and the wanted list ends with
            // XCB_NO_SYMBOL, also 0, so empty slots must be skipped rather than compared.
            for (const xcb_keycode_t *w = wanted.get(); code && *w != XCB_NO_SYMBOL; ++w)
                if (*w == code)
                    return true;
        }
        return false;
    };
    // Shift, Lock and Control are fixed; Mod1 to Mod5 carry whatever the keymap says.
    for (int modifier = 3; modifier < 8; ++modifier) {
        // The row number is the bit number in X's modifier state: row 4 gives 0x10, which is Mod2.
        const quint16 mask = quint16(1u << modifier);
        if (holds(modifier, keysymNumLock))
            m_numLock |= mask;
        if (holds(modifier, keysymAltL) || holds(modifier, keysymAltR) || holds(modifier, keysymMetaL))
            m_altMask = m_altMask ? m_altMask : mask;
        if (holds(modifier, keysymSuperL) || holds(modifier, keysymSuperR))
            m_superMask = m_superMask ? m_superMask : mask;
    }
    // The usual places, Mod1 for Alt and Mod4 for Super, when the map names none; a zero mask
    // would drop the modifier and grab the bare key.
    if (!m_altMask)
        m_altMask = XCB_MOD_MASK_1;
    if (!m_superMask)
        m_superMask = XCB_MOD_MASK_4;
}

// A passive grab fires only on an exact modifier state, so each lock state needs its own grab.
// With NumLock on 0x10 the variants are 0, 0x02, 0x10 and 0x12.
QList<quint16> XcbHotKeys::lockVariants() const
{
    QList<quint16> variants { 0, XCB_MOD_MASK_LOCK };
    if (m_numLock)
        variants << m_numLock << quint16(m_numLock | XCB_MOD_MASK_LOCK);
    return variants;
}

// The handle comes back even if the grab fails; isGrabbed() tells. Handles start at 1 and are not
// reused after remove().
int XcbHotKeys::add(quint32 keysym, quint16 modifiers, const QString &label)
{
    const int handle = m_nextHandle++;
    HotKey &key = m_keys[handle];
    key.keysym = keysym;
    key.modifiers = modifiers;
    key.label = label;
    if (m_connection)
        grab(key);
    return handle;
}

void XcbHotKeys::remove(int handle)
{
    const auto it = m_keys.constFind(handle);
    if (it == m_keys.cend())
        return;
    if (m_connection) {
        ungrab(*it);
        xcb_flush(m_connection);
    }
    m_keys.erase(it);
}

bool XcbHotKeys::isGrabbed(int handle) const
{
    const auto it = m_keys.constFind(handle);
    return it != m_keys.cend() && it->grabbed;
}

// Also runs again after a keymap change, so it first resets what the last grab left in the hotkey.
void XcbHotKeys::grab(HotKey &key)
{
    key.keycodes.clear();
    key.grabbed = false;
    key.xModifiers = 0;
    if (key.modifiers & shift)
        key.xModifiers |= XCB_MOD_MASK_SHIFT;
    if (key.modifiers & control)
        key.xModifiers |= XCB_MOD_MASK_CONTROL;
    if (key.modifiers & alt)
        key.xModifiers |= m_altMask;
    if (key.modifiers & super)
        key.xModifiers |= m_superMask;

    // One keysym can sit on several keys, and each of them is grabbed. A duplicate keycode would
    // only repeat the same requests.
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_symbols, key.keysym), &std::free);
    for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
        if (!key.keycodes.contains(*code))
            key.keycodes.append(*code);
    // The keymap has no such key. The hotkey stays in m_keys and gets another try when the keymap
    // changes.
    if (key.keycodes.isEmpty())
        return;

    // Sends all requests first and checks afterwards, so that the server works through them while
    // the rest go out, instead of one round trip for each. Two keycodes on one root with four lock
    // variants make eight requests.
    QList<xcb_void_cookie_t> cookies;
    for (const quint32 root : std::as_const(m_roots))
        for (const quint8 code : std::as_const(key.keycodes))
            for (const quint16 lock : lockVariants())
                cookies.append(xcb_grab_key_checked(m_connection, 0, root, quint16(key.xModifiers | lock), code,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    for (const xcb_void_cookie_t &cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            // BadAccess: another client holds the key. Anything else leaves it unusable too.
            taken = true;
            std::free(error);
        }
    }
    if (!taken) {
        key.grabbed = true;
        return;
    }
    // Half a grab would fire on some lock states only: give back what was had.
    ungrab(key);
    if (!m_toldTaken.contains(key.label)) {
        m_toldTaken.insert(key.label);
        std::fprintf(stderr, "tarnwick: %s is taken by another application; that shortcut will not work\n",
            qPrintable(key.label));
    }
}

void XcbHotKeys::ungrab(const HotKey &key)
{
    // Ungrabbing what another client holds leaves its grab alone.
    for (const quint32 root : std::as_const(m_roots))
        for (const quint8 code : key.keycodes)
            for (const quint16 lock : lockVariants())
                xcb_ungrab_key(m_connection, code, root, quint16(key.xModifiers | lock));
}

bool XcbHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_connection)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
        if (mapping->request == XCB_MAPPING_POINTER)
            return false;
        // Codes and modifiers move with the keymap: give up the old grabs first.
        for (HotKey &key : m_keys)
            ungrab(key);
        // The order matters: the symbol table must be fresh before readModifierMap() looks keysyms
        // up in it, and the masks must be fresh before grab() uses them.
        xcb_refresh_keyboard_mapping(m_symbols, mapping);
        readModifierMap();
        for (HotKey &key : m_keys)
            grab(key);
        xcb_flush(m_connection);
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // A press from a root grab names the root as its event window; presses delivered to the
    // application's own windows are left to Qt.
    if (!m_roots.contains(press->event))
        return false;
    // Drops the locks and the mouse button bits above 0xff. Control and Alt on Mod1 with both
    // locks on arrive as 0x1e; without 0x10 and 0x02 that leaves 0x0c, the stored xModifiers.
    const quint16 state = press->state & quint16(~(m_numLock | XCB_MOD_MASK_LOCK)) & 0xff;
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
        if (it->grabbed && it->keycodes.contains(press->detail) && state == it->xModifiers) {
            // Returns right after the signal without touching the iterator again, since a slot may
            // add or remove hotkeys.
            Q_EMIT activated(it.key());
            return true;
        }
    }
    return false;
}
