#include "Platform/Linux/AppTerminalWindows.h"

#include "Platform/Linux/TerminalPanes.h"

AppTerminalWindows::AppTerminalWindows(DesktopWindows &windows, std::shared_ptr<const ProcessRunner> runner,
                                       QObject *parent)
    : QObject(parent), m_windows(windows), m_runner(std::move(runner))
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
    TerminalPanes::selectPaneInBackground(this, m_runner, sender.where);
    // The terminal's X11 window, where it has one, names the very window.
    const QString hint = sender.where.x11Window ? QString::number(*sender.where.x11Window) : QString();
    const bool window = !sender.app.trimmed().isEmpty() && m_windows.activate(sender.app, hint);
    // A pane of our own tmux server is there to go to even when the
    // compositor lists no window of the terminal.
    return window || (sender.where.tmuxSocket && sender.where.tmuxPane && TerminalPanes::isOwnSocket(*sender.where.tmuxSocket));
}
