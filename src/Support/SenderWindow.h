#pragma once
// Where exactly the program that reports runs: its terminal's window and, inside
// a multiplexer or a tabbed terminal, its pane, as the environment tells. Sent
// next to the application id in the X-Brell-Window header, so that "Go to
// terminal" reaches that window rather than any window of the terminal.

#include "Support/SenderApp.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

namespace SenderWindow {

struct Location {
    std::optional<quint32> x11Window; // WINDOWID
    std::optional<qint64> kittyWindow; // KITTY_WINDOW_ID
    std::optional<QString> kittySocket; // KITTY_LISTEN_ON, a unix: address only
    std::optional<qint64> weztermPane; // WEZTERM_PANE
    std::optional<QString> tmuxSocket; // the socket path of TMUX
    std::optional<QString> tmuxPane; // TMUX_PANE, "%" and a number
    // Konsole's D-Bus names for the window and tab (Wayland gives it no WINDOWID):
    std::optional<QString> konsoleService; // KONSOLE_DBUS_SERVICE, a bus name
    std::optional<QString> konsoleWindow; // KONSOLE_DBUS_WINDOW, "/Windows/N"
    std::optional<QString> konsoleSession; // KONSOLE_DBUS_SESSION, "/Sessions/N"

    bool operator==(const Location &) const = default;
    bool isEmpty() const { return *this == Location {}; }
};

// What the environment tells; parts that do not read as their kind are left out.
Location fromEnvironment(const SenderApp::Environment &environment);
Location fromEnvironment();

// The header text: "key=value;" for each known part, in a fixed order; empty
// for an empty location.
QString encode(const Location &location);
// Reads a header text (as encode() or the hook's shell writes it). Unknown keys
// and values that do not read as their kind are dropped, so nothing the header
// carries reaches a command line unchecked.
Location parse(QStringView text);

// POSIX sh statements that set the shell variable `variable` to the header
// text for the shell's environment, with parameter expansion only (no child
// process); the receiver checks every part as parse() does.
QString shellAssignment(QLatin1StringView variable);

} // namespace SenderWindow
