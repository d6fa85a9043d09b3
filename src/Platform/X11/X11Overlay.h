#pragma once
// Turns a QWindow into an unmanaged notification surface on X11: override-redirect,
// never focused, on every workspace, with an input shape of its own.

#include <QRegion>

#include <optional>

class QWindow;

namespace X11Overlay {

// The window flags an overlay needs from Qt itself. Give them to the window
// before create(): Qt's xcb plugin maps BypassWindowManagerHint to
// override-redirect, and both it and WindowDoesNotAcceptFocus keep Qt from
// asking for focus when the window is clicked.
constexpr Qt::WindowFlags windowFlags = Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
    | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;

// Makes `window` an overlay: call after create() and before show(). Adds
// windowFlags if the window lacks some of them, then sets what Qt has no flag
// for: the window type _NET_WM_WINDOW_TYPE_NOTIFICATION, every workspace
// (_NET_WM_DESKTOP 0xFFFFFFFF, sticky), out of the task bar and pager, and
// WM_HINTS input false. Changing the window's flags later makes Qt rewrite the
// type: call this again after. False (and nothing done) off X11 or before
// create().
bool apply(QWindow *window);

// Sets the window's X input shape to `deviceRegion` (window-local device
// pixels): pointer events anywhere else go to the windows beneath. An empty
// region takes no input at all; resetInputShape() takes input everywhere again.
// X intersects the input shape with the bounding shape, which
// QWindow::setMask() sets (in device-independent pixels). False off X11, before
// create(), or without the SHAPE extension.
bool setInputShape(QWindow *window, const QRegion &deviceRegion);
bool resetInputShape(QWindow *window);

// The keyboard for an overlay the user opened by a key: no window manager
// focuses an override-redirect window, so it sets the input focus itself and
// returns the window that had it (0 for none or the root), to give back later.
// With `onlyFromWindow` (XWayland) it does nothing and returns nullopt unless
// a window has the focus now: X11 gets keys there only while the compositor
// focuses one of XWayland's windows, and it moves the X focus to none when it
// focuses a Wayland window. Nullopt off X11, before the window is mapped.
std::optional<quint32> takeFocus(QWindow *window, bool onlyFromWindow);
// Gives the focus back to `previous` (0: to the pointer's window), but only
// while `window` still has it: a click elsewhere has moved it on already.
void giveFocusBack(QWindow *window, quint32 previous);

} // namespace X11Overlay
