#pragma once
// The sender's window on X11: the exact top-level window named by WINDOWID, or
// inside tmux the terminal of the client attached to the pane's session; the
// window class when neither can be found or the window now belongs to another
// application.

#include "Platform/TerminalWindows.h"
#include "Platform/X11/X11WindowMatcher.h"
#include "Support/ProcessRunner.h"

#include <QObject>

#include <memory>

class X11Desktop;

class X11TerminalWindows final : public QObject, public TerminalWindows {
    Q_OBJECT
public:
    // `desktop` and `matcher` must outlive this object. Without a runner, tmux,
    // kitty and wezterm run as child processes with a short time limit.
    X11TerminalWindows(X11Desktop &desktop, X11WindowMatcher &matcher, std::shared_ptr<const ProcessRunner> runner = {},
        QObject *parent = nullptr);

    void isActive(const Sender &sender, QObject *context, std::function<void(bool)> done) override;
    bool activate(const Sender &sender) override;

    // The sender's own top-level window when it still exists and belongs to
    // `app` (any application when `app` is empty): by window id, else by the
    // _NET_WM_PID of one of `pids`. XCB_WINDOW_NONE otherwise.
    xcb_window_t exactWindow(const QString &app, std::optional<quint32> window, const QList<qint64> &pids = {}) const;

private:
    struct Resolved {
        SenderWindow::Location terminal;
        QList<qint64> pids;
    };
    // Where a tmux pane is shown, found off the main thread.
    void resolveTmux(const Sender &sender, QObject *context, std::function<void(xcb_window_t)> done);
    bool belongs(xcb_window_t window, const QString &app) const;
    // The exact window, else the class's topmost; brought forward. False when none.
    bool bringForward(const QString &app, xcb_window_t exact);

    X11Desktop &m_desktop;
    X11WindowMatcher &m_matcher;
    std::shared_ptr<const ProcessRunner> m_runner;
};
