#pragma once
// Turns a QWindow into an unmanaged notification surface on X11: override-redirect,
// never focused, on every workspace, with an input shape of its own.

#include <QRegion>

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

// A resize keeps the window's pixels where they are on the screen (static bit
// gravity) instead of at its top left, which moves with the window. False off
// X11 or before create().
bool keepPixelsOnResize(QWindow *window);

// Sets the window's X input shape to `deviceRegion` (window-local device
// pixels): pointer events anywhere else go to the windows beneath. An empty
// region takes no input at all; resetInputShape() takes input everywhere again.
// X intersects the input shape with the bounding shape, which
// QWindow::setMask() sets (in device-independent pixels). False off X11, before
// create(), or without the SHAPE extension.
bool setInputShape(QWindow *window, const QRegion &deviceRegion);
bool resetInputShape(QWindow *window);

} // namespace X11Overlay
