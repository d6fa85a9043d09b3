// The coding agents' hook routes: each hook call becomes the session's event,
// its subagents and plan; a permission request stays open until the user
// answers it in the brell.

#include "Server/EventRouter.h"

#include "Integrations/Agents/ClaudeCode.h"
#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"
#include "Integrations/Agents/CopilotCli.h"
#include "Integrations/Agents/GeminiCli.h"
#include "Integrations/Agents/OpenCode.h"
#include "Integrations/Agents/TranscriptWatch.h"
#include "Model/Api.h"
#include "Model/BrellState.h"
#include "Platform/TerminalWindows.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Claude Code and opencode show their own permission dialog while the hook
// waits; Codex and Copilot ask in their terminal only once it has answered nothing.
bool asksAfterItsHook(const QString &agent)
{
    return agent == u"codex"_s || agent == u"copilot"_s;
}

// Gemini CLI asks in its own dialog, which no hook can answer for it.
bool answersFromTheBrell(const QString &agent)
{
    return agent != u"gemini"_s;
}

QJsonObject reply(const QString &agent, ApprovalAnswer answer, const std::optional<QJsonObject> &rule)
{
    if (agent == u"copilot"_s)
        return CopilotCli::decision(answer);
    if (agent == u"opencode"_s)
        return OpenCode::decision(answer);
    return ClaudeCode::decision(answer, rule);
}

} // namespace

void EventRouter::hook(EventExchange *exchange, const QString &agent)
{
    const std::optional<QJsonObject> body = ClaudeCode::parseBody(exchange->request().body);
    if (!body) {
        exchange->respond(json(200, {}));
        return;
    }
    hook(exchange, agent, *body);
}

void EventRouter::translatedHook(EventExchange *exchange, const QString &agent,
    const std::function<std::optional<QJsonObject>(const QJsonObject &)> &translate)
{
    const std::optional<QJsonObject> body = ClaudeCode::parseBody(exchange->request().body);
    const std::optional<QJsonObject> hook = body ? translate(*body) : std::nullopt;
    if (!hook) {
        exchange->respond(json(200, {}));
        return;
    }
    this->hook(exchange, agent, *hook);
}

void EventRouter::copilotHook(EventExchange *exchange)
{
    // Copilot's bodies do not name their event; the hook's URL does.
    const QString event = exchange->request().path.mid(Api::Route::hooksCopilot.size() + 1);
    translatedHook(
        exchange, u"copilot"_s, [&event](const QJsonObject &body) { return CopilotCli::asClaudeHook(body, event); });
}

void EventRouter::geminiHook(EventExchange *exchange)
{
    translatedHook(exchange, u"gemini"_s, &GeminiCli::asClaudeHook);
}

void EventRouter::opencodeHook(EventExchange *exchange)
{
    const std::optional<QJsonObject> body = ClaudeCode::parseBody(exchange->request().body);
    if (body && OpenCode::isPresence(*body)) {
        // Never answered: when opencode's process ends, so does the connection and the session.
        const QString session = body->value(u"sessionID"_s).toString();
        QObject::connect(exchange, &EventExchange::cancelled, exchange, [this, session] {
            const QJsonObject end { { u"hook_event_name"_s, u"SessionEnd"_s }, { u"session_id"_s, session } };
            if (const auto payload = ClaudeCode::payload(end, u"opencode"_s))
                m_state.ingest(*payload);
        });
        return;
    }
    translatedHook(exchange, u"opencode"_s, &OpenCode::asClaudeHook);
}

void EventRouter::hook(EventExchange *exchange, const QString &agent, const QJsonObject &body)
{
    const Request &request = exchange->request();
    // A hook never holds up its agent: whatever cannot be read is answered {}.
    const auto nothing = [exchange] { exchange->respond(json(200, {})); };

    std::optional<EventPayload> payload = ClaudeCode::payload(body, agent);
    if (!payload) {
        nothing();
        return;
    }
    const QString app = request.headers.value(Api::Header::brellApp);
    payload->app = app.isEmpty() ? std::nullopt : std::optional(app);
    payload->window = senderWindow(request);

    // Codex's usage (read from its session log) is recorded here, before the
    // session's own report.
    if (agent == u"codex"_s) {
        if (const auto usage = Codex::usageFromHook(body, m_state.now()))
            m_state.updateUsage(usage->session, usage->usage, usage->quota, u"Codex"_s);
    }

    const std::optional<ClaudeCode::SubagentReport> report = ClaudeCode::subagent(body);
    if (payload->id) {
        const QString &sid = *payload->id;
        if (report) {
            m_state.reportSubagent(sid, report->agent, report->type, report->activity, report->done);
        } else {
            const auto update = ClaudeCode::planUpdate(body);
            if (update)
                m_state.applyPlan(sid, *update);
            const auto plan = m_state.plans().constFind(sid);
            if (plan != m_state.plans().cend()) {
                if (const auto step = update ? plan->current() : std::nullopt)
                    payload->subtitle = step->title;
                if (payload->status == u"running"_s) {
                    const qsizetype live = plan->live().size();
                    payload->progress = live == 0 ? 0.0 : static_cast<double>(plan->done()) / static_cast<double>(live);
                }
            }
        }
    }

    if (const auto folder = ClaudeCode::pushDirectory(body); folder && onPush)
        onPush(*folder, agent);

    if (ClaudeCode::isPermissionRequest(body) && !answersFromTheBrell(agent)) {
        // The agent's dialog is up in its terminal: the brell shows where to answer.
        EventPayload asked = *payload;
        asked.subtitle = BrellState::handBackSubtitle(asked.subtitle);
        m_state.ingest(asked);
        nothing();
        return;
    }

    if (ClaudeCode::isPermissionRequest(body) && !m_holdsApprovals) {
        // Nobody here can answer: show the request, and let the agent ask in
        // its own way at once instead of waiting for a click that cannot come.
        m_state.ingest(*payload);
        nothing();
        return;
    }

    if (ClaudeCode::isPermissionRequest(body)) {
        if (!asksAfterItsHook(agent) || !m_terminals) {
            holdApproval(exchange, body, *payload, agent);
            return;
        }
        // Codex and Copilot run this hook before their own prompt, so while the
        // brell holds the request their terminal cannot be answered: when the
        // user is at that terminal already, the question goes straight back there.
        const QPointer<EventExchange> open(exchange);
        const TerminalWindows::Sender sender { payload->app.value_or(QString()),
            SenderWindow::parse(payload->window.value_or(QString())) };
        m_terminals->isActive(sender, exchange, [this, open, hookBody = body, held = *payload, agent](bool active) {
            if (!open || open->isAnswered() || open->isCancelled())
                return;
            if (!active) {
                holdApproval(open, hookBody, held, agent);
                return;
            }
            EventPayload back = held;
            back.subtitle = BrellState::handBackSubtitle(back.subtitle);
            m_state.ingest(back);
            open->respond(json(200, {}));
        });
        return;
    }

    if (report) {
        // A subagent's activity never brings back a session that has finished.
        const QList<BrellEvent> &events = m_state.events();
        const bool running = std::any_of(events.begin(), events.end(),
            [&](const BrellEvent &e) { return e.id == payload->id && e.status == EventStatus::running; });
        if (running)
            m_state.ingest(*payload);
        nothing();
        return;
    }

    m_state.ingest(*payload);
    nothing();
}

void EventRouter::holdApproval(
    EventExchange *exchange, const QJsonObject &body, const EventPayload &payload, const QString &agent)
{
    const std::optional<QJsonObject> rule = ClaudeCode::alwaysRule(body);
    const std::optional<QString> risk = ClaudeCode::risk(body);
    const QPointer<EventExchange> open(exchange);
    const BrellState::ApprovalCancel cancel = m_state.askApproval(payload, risk, rule && !risk, ClaudeCode::diff(body),
        [open, rule, agent](std::optional<ApprovalAnswer> answer) {
            if (open)
                open->respond(json(200, answer ? reply(agent, *answer, rule) : QJsonObject()));
        });
    // A client that gives up first releases its request.
    if (!open || open->isAnswered())
        return;
    if (open->isCancelled()) {
        cancel();
        return;
    }
    QObject::connect(exchange, &EventExchange::cancelled, exchange, [cancel] { cancel(); });
    // Claude Code also asks in its own dialog and, when the user allows the
    // call there, runs it without ending this hook: its transcript then
    // records the call's start, which releases the request.
    if (const auto transcript = agent == u"claude"_s ? ClaudeCode::transcriptPath(body) : std::nullopt) {
        auto *watch = new TranscriptWatch(
            *transcript, [hook = body](QByteArrayView line) { return ClaudeCode::startsRequestedTool(line, hook); },
            exchange);
        QObject::connect(watch, &TranscriptWatch::matched, exchange, [cancel] { cancel(); });
    }
    // Codex and Copilot cannot be answered in their terminal while we hold
    // their request: after a while without an answer here, it goes back there.
    if (asksAfterItsHook(agent) && payload.id) {
        QTimer::singleShot(m_handBackDelay, exchange, [this, open, id = *payload.id] {
            if (open && !open->isAnswered())
                m_state.handBackApproval(id);
        });
    }
}

EventRouter::Response EventRouter::claudeStatus(const Request &request)
{
    if (const auto usage = ClaudeCode::usage(request.body))
        m_state.updateUsage(usage->session, usage->usage, usage->quota, u"Claude"_s);
    return json(200, {});
}
