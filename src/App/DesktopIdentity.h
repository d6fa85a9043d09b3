#pragma once
// The names the application shows the desktop: window titles, the tray item,
// the accessibility tree and the window class.

namespace DesktopIdentity {

// Names the running QGuiApplication "Tarnwick". No separate display name is
// set: Qt appends one to every window title ("Tarnwick Settings — Tarnwick"),
// and the tray item reads its Title and Id from the application name.
void apply();

} // namespace DesktopIdentity
