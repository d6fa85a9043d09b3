#pragma once
// Turns a QWindow into an unmanaged notification surface on X11: override-redirect,
// never focused, on every workspace, with an input shape of its own.

#include <QByteArray>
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

// Sets the window's X input shape to `deviceRegion` (window-local device
// pixels): pointer events anywhere else go to the windows beneath. An empty
// region takes no input at all; resetInputShape() takes input everywhere again.
// X intersects the input shape with the bounding shape, which
// QWindow::setMask() sets (in device-independent pixels). False off X11, before
// create(), or without the SHAPE extension.
bool setInputShape(QWindow *window, const QRegion &deviceRegion);
bool resetInputShape(QWindow *window);

// Names the desktop file of the application that owns `window`
// (_KDE_NET_WM_DESKTOP_FILE, _GTK_APPLICATION_ID), so that task bars and
// window decorations find its icon and name; Qt 6.4's xcb plugin sets
// neither. Call before the window is mapped. False off X11 or before create().
bool setDesktopFile(QWindow *window, const QByteArray &desktopFile);

} // namespace X11Overlay
