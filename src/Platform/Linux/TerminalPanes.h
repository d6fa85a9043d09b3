#pragma once
// The panes inside a terminal window: tmux (which terminal shows a pane, and
// selecting it), kitty's remote control and WezTerm's command line. Each runs
// the terminal's own program through a process runner: blocking, call it off
// the main thread.

#include "Support/ProcessRunner.h"
#include "Support/SenderWindow.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QObject;

namespace TerminalPanes {

// The terminal that shows a tmux pane: the client attached to the pane's
// session that was used last, as that client's environment and its chain of
// parent processes tell (the pane's own WINDOWID is that of the terminal where
// the server started).
struct TmuxClient {
    qint64 pid = 0;
    SenderWindow::Location terminal; // from the client's environment
    QString app; // the terminal's application id, as the client's environment tells
    QList<qint64> ancestors; // the client's parent, its parent, … (not 1)
};
std::optional<TmuxClient> tmuxClient(const ProcessRunner &runner, const QString &socket, const QString &pane);

// tmux is given only sockets of this user's (OwnSocket), through the folder
// checked: a path from a header is never followed as it stands.

// Makes the pane the current one of its window and that window the current one
// of its session; false when tmux refused or the socket is not one of ours.
bool selectTmuxPane(const ProcessRunner &runner, const QString &socket, const QString &pane);

// Focuses a kitty window over its remote-control socket ("unix:…"), when the
// kitty listening there runs as this user.
bool focusKittyWindow(const ProcessRunner &runner, const QString &socket, qint64 window);

// Activates a WezTerm pane through `wezterm cli`.
bool activateWeztermPane(const ProcessRunner &runner, qint64 pane);

// Selects the sender's pane inside its terminal, whichever the location names
// (a tmux pane, a kitty window over remote control, a WezTerm pane), off the
// main thread; returns at once. The window itself is the desktop's business.
void selectPaneInBackground(
    QObject *context, std::shared_ptr<const ProcessRunner> runner, const SenderWindow::Location &where);

// Whether `path` is a socket of this user's as OwnSocket checks it.
bool isOwnSocket(const QString &path);

// A process's environment, read from /proc; empty when it cannot be read.
SenderWindow::Location environmentLocation(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));
// The application id a process's environment names (SenderApp's rules).
QString environmentApp(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));
// The parent process ids from /proc/<pid>/stat up to (not including) 1.
QList<qint64> ancestors(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));

} // namespace TerminalPanes
