#pragma once
// The sender's window where the desktop tells windows apart only by their
// application (a Wayland compositor's window list): the pane is selected
// through the terminal or multiplexer itself, the window by application id.

#include "Platform/DesktopWindows.h"
#include "Platform/TerminalWindows.h"
#include "Support/ProcessRunner.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class AppTerminalWindows final : public QObject, public TerminalWindows {
    Q_OBJECT
public:
    // `windows` must outlive this object. Without a runner, tmux, kitty and
    // wezterm run as child processes with a short time limit. Konsole's tabs
    // are reached over `bus`.
    explicit AppTerminalWindows(DesktopWindows &windows, std::shared_ptr<const ProcessRunner> runner = {},
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void isActive(const Sender &sender, QObject *context, std::function<void(bool)> done) override;
    bool activate(const Sender &sender) override;

private:
    DesktopWindows &m_windows;
    std::shared_ptr<const ProcessRunner> m_runner;
    QDBusConnection m_bus;
};
