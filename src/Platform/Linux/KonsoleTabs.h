#pragma once
// Konsole's windows and tabs over its D-Bus interface, named by the
// KONSOLE_DBUS_SERVICE, _WINDOW and _SESSION variables of its shells (on
// Wayland Konsole's WINDOWID means nothing). The names come from the sender:
// the bus name is used only while a Konsole of this user owns it.

#include "Support/SenderWindow.h"

#include <QDBusConnection>

#include <optional>

namespace KonsoleTabs {

// The process of the Konsole that owns the location's bus name: none when
// the location names no Konsole, the name has no owner, or its owner runs as
// another user or is another program. Asks the bus daemon (blocking, quick).
std::optional<qint64> owner(
    const QDBusConnection &bus, const SenderWindow::Location &where, const QString &procRoot = QStringLiteral("/proc"));

// Makes the location's session the current tab of its window; returns at
// once. False when the location names no Konsole window and session or
// `owner` found none.
bool selectTab(const QDBusConnection &bus, const SenderWindow::Location &where);

// The hint DesktopWindows::activate takes for a window of the first of
// `pids` that has one.
QString windowHint(const QList<qint64> &pids);

} // namespace KonsoleTabs
