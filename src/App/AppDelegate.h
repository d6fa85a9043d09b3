#pragma once
// AppDelegate: the application's composition root. Owns the store and every
// long-lived service, wires them together at launch and restarts them when the
// settings change. Main thread only.

#include "Integrations/GitHub/GitHubMonitor.h"
#include "Integrations/Ports/PortScanner.h"
#include "Model/BrellState.h"
#include "Platform/FrontmostApp.h"
#include "Platform/Linux/CanberraSoundPlayer.h"
#include "Platform/Linux/DBusSessionEvents.h"
#include "Platform/Linux/X11IdleTime.h"
#include "Server/EventRouter.h"
#include "Server/EventServer.h"
#include "Support/AwayWatcher.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence; call once, with the event loop about to run.
    // createViews, when given, makes the brell's window before the server
    // starts, so that the first events already have somewhere to show.
    void launch(const std::function<void()> &createViews = {});
    // (Re)starts the HTTP server on the effective port.
    void startServer();
    // Applies changed settings (called by the settings window).
    void restartServices();
    // Whether someone can answer an agent's permission request here (true
    // until told otherwise). Without, requests are shown but not held.
    void setInteractive(bool interactive);

    // A demonstration of a live event: a build that fills up in five steps
    // of 0.6 s and ends as a success.
    void sendTest();
    // Ends the application.
    void quit();

    BrellState &state() { return m_state; }
    // The GitHub poller; null before launch().
    GitHubMonitor *github() const { return m_github.get(); }
    // The port the server was last started on; 0 until then.
    int runningPort() const { return m_runningPort; }
    // Who tells which application is in front (the sound rule); it must
    // outlive the delegate, or be reset to null first.
    void setFrontmost(const FrontmostApp *frontmost) { m_frontmost.m_target = frontmost; }
    // Who finds a sender's own window (Codex's requests go back to a terminal
    // in front); it must outlive the delegate, or be reset to null first.
    void setTerminals(TerminalWindows *terminals) { m_router.setTerminals(terminals); }
    // The lock and idle watcher; null before launch().
    AwayWatcher *away() const { return m_away.get(); }

Q_SIGNALS:
    // The server's listener became ready (none) or failed (its message).
    void serverStateChanged(const std::optional<QString> &error);

private:
    void startAwayWatcher();
    void greet();
    // Points installed agent hooks at the current port; says when Codex must
    // trust its rewritten hooks again.
    void refreshAgentHooks();
    // Creates the GitHub monitor, installs the store's refreshCI and starts polling.
    void startGitHub();

    // --- platform services ----------------------------------------------
    // Until a desktop names the window in front, nothing is.
    class Frontmost final : public FrontmostApp {
    public:
        bool isFrontmost(const QString &app) const override { return m_target && m_target->isFrontmost(app); }
        const FrontmostApp *m_target = nullptr;
    };
    CanberraSoundPlayer m_sounds;
    Frontmost m_frontmost;

    // --- the store --------------------------------------------------------
    BrellState m_state;

    // --- local event API --------------------------------------------------
    EventRouter m_router;
    EventServer m_server;
    int m_runningPort = 0;

    // --- watchers ---------------------------------------------------------
    // Made at launch: a missing bus or display leaves them without signals.
    std::unique_ptr<PortScanner> m_ports;
    std::unique_ptr<GitHubMonitor> m_github;
    std::unique_ptr<DBusSessionEvents> m_sessionEvents;
    std::unique_ptr<X11IdleTime> m_idle;
    // Its 15-second tick also drives the reminders of waiting agents.
    std::unique_ptr<AwayWatcher> m_away;
};
