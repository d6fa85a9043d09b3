#pragma once
// The names the application shows the desktop: window titles, the tray item,
// the accessibility tree, the window class, the window icon and the desktop
// file every window names.

namespace DesktopIdentity {

// Names the running QGuiApplication "Tarnwick". No separate display name is
// set: Qt appends one to every window title ("Tarnwick Settings — Tarnwick"),
// and the tray item reads its Title and Id from the application name. Every
// window gets the project's icon and, on X11, names the desktop file
// dev.tarnwick.app (task bars and title bars find the icon and name there).
void apply();

} // namespace DesktopIdentity
