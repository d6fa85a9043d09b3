#pragma once
// EventRouter: the routes of the local event API. Turns each request into a
// JSON answer on the store; holds no state of its own. Main thread only.

#include "Model/BrellEvent.h"
#include "Server/EventServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

class BrellState;
class TerminalWindows;

class EventRouter {
public:
    using Request = EventServer::Request;
    using Response = EventServer::Response;

    explicit EventRouter(BrellState &state);

    // Told the working folder of an agent's imminent git push and the agent's source word.
    std::function<void(const QString &folder, const QString &agent)> onPush;

    // The executables whose clients may approve from the keyboard's side
    // ("/answer" with allow or always); this process's own by default.
    void setApprovingExecutables(QList<QByteArray> executables) { m_approvingExecutables = std::move(executables); }

    // Whether permission requests wait for the user's answer (the default).
    // Without anyone to answer them they are shown and answered {} at once.
    void setHoldsApprovals(bool holds) { m_holdsApprovals = holds; }
    // Who tells whether a sender's own window is in front; null (the default)
    // counts as never. It must outlive the router, or be reset to null first.
    void setTerminals(TerminalWindows *terminals) { m_terminals = terminals; }
    // How long a Codex request waits for an answer from the brell before it
    // goes back to the terminal.
    void setHandBackDelay(std::chrono::milliseconds delay) { m_handBackDelay = delay; }

    // Answers the exchange: the event routes at once, routes that wait for the
    // user later (they keep a QPointer and watch EventExchange::cancelled).
    void handle(EventExchange *exchange);

    // Whether a request may come from a web page: it names an origin, or a host
    // other than the loopback names (a page reached through DNS rebinding).
    static bool isFromBrowser(const Request &request);

    static Response json(int status, const QJsonObject &body);
    // The X-Brell-Window header, checked part by part; none when nothing is left.
    static std::optional<QString> senderWindow(const Request &request);
    static Response error(int status, QStringView text);

private:
    void post(EventExchange *exchange);
    Response health() const;
    Response events() const;
    Response event(const Request &request);
    Response open(const Request &request);
    // "/answer": the keyboard's answer to the live request; allow and always
    // only from a client that runs this same program.
    void answer(EventExchange *exchange);
    static Response answerWith(BrellState &state, ApprovalAnswer answer);
    // "/hooks/claude" and "/hooks/codex": one hook call of the agent named by
    // its source word; permission requests are answered when the user decides.
    void hook(EventExchange *exchange, const QString &agent);
    // The same for a hook call already read into Claude Code's shape.
    void hook(EventExchange *exchange, const QString &agent, const QJsonObject &body);
    // "/hooks/copilot/EVENT": a GitHub Copilot CLI hook call.
    void copilotHook(EventExchange *exchange);
    // "/hooks/gemini": a Gemini CLI hook call.
    void geminiHook(EventExchange *exchange);
    // "/hooks/opencode": an event forwarded by Tarnwick's opencode plugin.
    void opencodeHook(EventExchange *exchange);
    // A hook call of an agent whose calls need reading into Claude Code's shape first.
    void translatedHook(EventExchange *exchange, const QString &agent,
        const std::function<std::optional<QJsonObject>(const QJsonObject &)> &translate);
    // Holds a permission request for the user's answer in the brell.
    void holdApproval(
        EventExchange *exchange, const QJsonObject &body, const EventPayload &payload, const QString &agent);
    // "/hooks/claude/status": Claude Code's status-line JSON, read for usage.
    Response claudeStatus(const Request &request);

    BrellState &m_state;
    bool m_holdsApprovals = true;
    QList<QByteArray> m_approvingExecutables;
    TerminalWindows *m_terminals = nullptr;
    std::chrono::milliseconds m_handBackDelay = std::chrono::seconds(30);
};
