#include "Platform/Linux/AppTerminalWindows.h"

#include "Platform/Linux/KonsoleTabs.h"
#include "Platform/Linux/TerminalPanes.h"
#include "Support/Background.h"

AppTerminalWindows::AppTerminalWindows(
    DesktopWindows &windows, std::shared_ptr<const ProcessRunner> runner, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_windows(windows)
    , m_runner(std::move(runner))
    , m_bus(std::move(bus))
{
    // A hung tmux must not hold a click for long.
    if (!m_runner)
        m_runner = std::make_shared<SystemProcessRunner>(std::chrono::seconds(3));
}

void AppTerminalWindows::isActive(const Sender &sender, QObject *, std::function<void(bool)> done)
{
    done(!sender.app.trimmed().isEmpty() && m_windows.isFrontmost(sender.app));
}

bool AppTerminalWindows::activate(const Sender &sender)
{
    const SenderWindow::Location &where = sender.where;
    TerminalPanes::selectPaneInBackground(this, m_runner, where);
    if (where.tmuxSocket && where.tmuxPane) {
        // The terminal is that of the client attached to the pane's session:
        // its application (inside tmux nothing else may name it) and its
        // processes, of which a compositor that tells pids picks the window.
        const bool known = !sender.app.trimmed().isEmpty() && m_windows.hasWindow(sender.app);
        runInBackground(
            this,
            [runner = m_runner, socket = *where.tmuxSocket, pane = *where.tmuxPane] {
                return TerminalPanes::tmuxClient(*runner, socket, pane);
            },
            [this, app = sender.app](const std::optional<TerminalPanes::TmuxClient> &client) {
                const QString terminal = app.trimmed().isEmpty() && client ? client->app : app;
                if (!terminal.trimmed().isEmpty())
                    m_windows.activate(terminal, client ? KonsoleTabs::windowHint(client->ancestors) : QString());
            });
        // A pane of our own tmux server is there to go to even when the
        // compositor lists no window of the terminal.
        return known || TerminalPanes::isOwnSocket(*where.tmuxSocket);
    }
    // Konsole's tab over its bus; its window is the one of the process that owns that bus name.
    QString hint;
    if (const auto konsole = KonsoleTabs::owner(m_bus, where)) {
        KonsoleTabs::selectTab(m_bus, where);
        hint = KonsoleTabs::windowHint({ *konsole });
    } else if (where.x11Window) {
        // The terminal's X11 window, where it has one, names the very window.
        hint = QString::number(*where.x11Window);
    }
    return !sender.app.trimmed().isEmpty() && m_windows.activate(sender.app, hint);
}
