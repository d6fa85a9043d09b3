/*
 * Tells whether a sender's window is the active one and brings it forward. Both tasks first look
 * for the exact window, by id and then by process id, and fall back to matching the application's
 * name. For a tmux pane the search needs a child process, so resolveTmux() runs it in the
 * background and the answer comes through a callback; otherwise isActive() calls back before it
 * returns. The background step uses just the runner and copied strings and leaves the X11 lookups
 * to the callback.
 */
#include "Platform/X11/X11TerminalWindows.h"

#include "Platform/Linux/TerminalPanes.h"
#include "Platform/X11/X11Desktop.h"
#include "Support/Background.h"

#include <QPointer>

X11TerminalWindows::X11TerminalWindows(
    X11Desktop &desktop, X11WindowMatcher &matcher, std::shared_ptr<const ProcessRunner> runner, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_matcher(matcher)
    , m_runner(std::move(runner))
{
    // A hung tmux must not hold a request or a click for long.
    if (!m_runner)
        m_runner = std::make_shared<SystemProcessRunner>(std::chrono::seconds(3));
}

// An app of nothing but spaces counts as unnamed and accepts whatever window was found.
bool X11TerminalWindows::belongs(xcb_window_t window, const QString &app) const
{
    return window != XCB_WINDOW_NONE
        && (app.trimmed().isEmpty() || X11WindowMatcher::matches(m_matcher.windowIds(window), app));
}

xcb_window_t X11TerminalWindows::exactWindow(
    const QString &app, std::optional<quint32> window, const QList<qint64> &pids) const
{
    // The id is the most precise clue but may be stale, so a window that fails the app check is
    // passed over and the process ids get their turn.
    if (window) {
        if (const xcb_window_t top = m_matcher.topLevel(*window); belongs(top, app))
            return top;
    }
    // Order matters: resolveTmux() puts the client first and its ancestors after it. With 50, 40,
    // 30, where 40 is a shell without a window, the terminal's window is found through 30.
    for (const qint64 pid : pids) {
        if (const xcb_window_t top = m_matcher.windowOfPid(pid); belongs(top, app))
            return top;
    }
    return XCB_WINDOW_NONE;
}

void X11TerminalWindows::resolveTmux(const Sender &sender, QObject *context, std::function<void(xcb_window_t)> done)
{
    // Both optionals are dereferenced unchecked; callers test them first.
    const QString socket = *sender.where.tmuxSocket;
    const QString pane = *sender.where.tmuxPane;
    const QPointer<QObject> caller(context);
    runInBackground(
        this,
        [runner = m_runner, socket, pane]() -> std::optional<Resolved> {
            const auto client = TerminalPanes::tmuxClient(*runner, socket, pane);
            if (!client)
                return std::nullopt;
            QList<qint64> pids { client->pid };
            pids.append(client->ancestors);
            return Resolved { client->terminal, pids };
        },
        [this, caller, app = sender.app, done = std::move(done)](const std::optional<Resolved> &resolved) {
            // A context destroyed in the meantime means that done is not called.
            if (!caller)
                return;
            // A failed lookup still calls done, with no window, so the caller can fall back to the
            // application.
            done(resolved ? exactWindow(app, resolved->terminal.x11Window, resolved->pids)
                          : xcb_window_t(XCB_WINDOW_NONE));
        });
}

void X11TerminalWindows::isActive(const Sender &sender, QObject *context, std::function<void(bool)> done)
{
    // Holds copies of the app and callback, because it may run after isActive() has returned and
    // the sender is gone.
    const auto decide = [this, app = sender.app, done](xcb_window_t exact) {
        // With an exact window, another window of the same terminal does not count: exact 0xA with
        // 0xB active gives false, while without an exact window the app match may give true.
        if (exact != XCB_WINDOW_NONE)
            done(m_desktop.activeWindow() == exact);
        else
            done(!app.trimmed().isEmpty() && m_matcher.activeWindowMatches(app));
    };
    if (sender.where.tmuxSocket && sender.where.tmuxPane) {
        // Every Codex permission request asks this before anyone clicks: tmux
        // is asked which terminal shows the pane only when the active window
        // can be that terminal at all.
        if (!sender.app.trimmed().isEmpty() && !m_matcher.activeWindowMatches(sender.app)) {
            done(false);
            return;
        }
        resolveTmux(sender, context, decide);
        return;
    }
    decide(exactWindow(sender.app, sender.where.x11Window));
}

bool X11TerminalWindows::bringForward(const QString &app, xcb_window_t exact)
{
    const xcb_window_t window = exact != XCB_WINDOW_NONE
        ? exact
        : (app.trimmed().isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : m_matcher.findWindow(app));
    return m_matcher.activate(window);
}

bool X11TerminalWindows::activate(const Sender &sender)
{
    const SenderWindow::Location &where = sender.where;
    TerminalPanes::selectPaneInBackground(this, m_runner, where);
    if (where.tmuxSocket && where.tmuxPane) {
        // The result is due before the tmux lookup ends, so it is a forecast from what is known
        // now: the app has a window, or the socket passes isOwnSocket(). What bringForward() later
        // returns is dropped.
        const bool known = !sender.app.trimmed().isEmpty() && m_matcher.findWindow(sender.app) != XCB_WINDOW_NONE;
        resolveTmux(sender, this, [this, app = sender.app](xcb_window_t exact) { bringForward(app, exact); });
        return known || TerminalPanes::isOwnSocket(*where.tmuxSocket);
    }
    return bringForward(sender.app, exactWindow(sender.app, where.x11Window));
}
