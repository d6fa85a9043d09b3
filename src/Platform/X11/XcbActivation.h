#pragma once
// Bringing one of the application's own top-level windows to the front on
// X11 with a real server timestamp, so that a window manager's focus-stealing
// prevention lets it through even when the request came over D-Bus (a tray
// menu) or from a grabbed hotkey, where Qt saw no input event.

#include <QtGlobal>

class QWindow;

namespace XcbActivation {

// Shows, raises and activates the window. Without an X11 connection it falls
// back to QWindow::requestActivate().
void activate(QWindow *window);

// The X server's current time, read from a property change on a private
// connection; 0 when it cannot be had.
quint32 serverTime();

} // namespace XcbActivation
