/*
 * Answers the local HTTP server's requests by reading or changing the shared BrellState. handle()
 * turns away what looks like a browser, serves the GET routes and passes JSON POSTs to post(),
 * which picks a handler by path. Handlers that know their answer at once return a Response for the
 * caller to send; those that may have to wait take the exchange and respond themselves. Approving
 * is such a case: the peer process is looked up in the background, and the state is touched only
 * after that.
 */
#include "Server/EventRouter.h"

#include "Model/Api.h"
#include "Model/BrellState.h"
#include "Server/PeerProcess.h"
#include "Support/AppInfo.h"
#include "Support/Background.h"
#include "Support/SenderWindow.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Request = EventServer::Request;

// Accepts a Host value that names this machine, with or without a port. "[::1]:8080" splits into
// "[::1]" and ":8080", while a bare "::1" is refused, because its first colon is taken for the
// start of the port.
bool isLoopbackHost(QStringView host)
{
    // The name, then an optional ":" and port digits.
    qsizetype end = host.size();
    if (host.startsWith(u'[')) {
        // A missing "]" gives -1 + 1 = 0, which is told apart from any real end, as that is at
        // least 2.
        end = host.indexOf(u']') + 1;
        if (end == 0)
            return false;
    } else if (const qsizetype colon = host.indexOf(u':'); colon >= 0) {
        end = colon;
    }
    const QStringView port = host.mid(end);
    if (!port.isEmpty()) {
        if (!port.startsWith(u':'))
            return false;
        for (QChar c : port.mid(1)) {
            if (c < u'0' || c > u'9')
                return false;
        }
    }
    const QString name = host.left(end).toString().toLower();
    return name == u"127.0.0.1" || name == u"localhost" || name == u"[::1]";
}

// Optional fields are left out when unset rather than sent as null, so clients test for the key.
QJsonObject eventObject(const BrellEvent &event)
{
    namespace K = Api::Key;
    QJsonObject object {
        { K::id, event.id },
        { K::source, event.source },
        { K::title, event.title },
        { K::status, rawValue(event.status) },
    };
    if (event.subtitle)
        object.insert(K::subtitle, *event.subtitle);
    if (event.progress)
        object.insert(K::progress, *event.progress);
    if (event.url)
        object.insert(K::url, event.url->toString(QUrl::FullyEncoded));
    if (event.project)
        object.insert(K::project, *event.project);
    return object;
}

} // namespace

EventRouter::EventRouter(BrellState &state)
    : m_state(state)
    , m_approvingExecutables(PeerProcess::ownExecutables())
{
}

EventRouter::Response EventRouter::json(int status, const QJsonObject &body)
{
    return { status, QJsonDocument(body).toJson(QJsonDocument::Compact) };
}

EventRouter::Response EventRouter::error(int status, QStringView text)
{
    return json(status, { { Api::Key::error, text.toString() } });
}

// Browsers add Origin to cross-site POSTs, but not to every GET. The Host check covers a page
// whose own domain name resolves to this machine: its requests still carry that name. A request
// without a Host header passes, as simple clients may omit it.
bool EventRouter::isFromBrowser(const Request &request)
{
    if (request.headers.contains(Api::Header::origin))
        return true;
    const auto host = request.headers.constFind(Api::Header::host);
    return host != request.headers.constEnd() && !isLoopbackHost(*host);
}

void EventRouter::handle(EventExchange *exchange)
{
    const Request &request = exchange->request();
    const bool get = request.method == u"GET";
    // Comes before all routing, so the refusal holds for reads as well as for changes.
    if (isFromBrowser(request))
        exchange->respond(error(403, Api::Error::browser));
    else if (get && (request.path == Api::Route::health || request.path == Api::Route::root))
        exchange->respond(health());
    else if (get && request.path == Api::Route::events)
        exchange->respond(events());
    else if (request.method == u"POST") {
        // Checked before the path, so a POST with another content type gets 415 even on an unknown
        // route. Other methods, and unknown GET paths, end in 404.
        if (Api::isJsonContentType(request.headers.value(Api::Header::contentType)))
            post(exchange);
        else
            exchange->respond(error(415, Api::Error::contentType));
    } else
        exchange->respond(error(404, Api::Error::notFound));
}

// The POST routes, by path. Routes that wait keep the exchange and answer later.
void EventRouter::post(EventExchange *exchange)
{
    const Request &request = exchange->request();
    const QString &path = request.path;
    if (path == Api::Route::event)
        exchange->respond(event(request));
    else if (path == Api::Route::clear) {
        m_state.clear();
        exchange->respond(json(200, { { Api::Key::ok, true } }));
    } else if (path == Api::Route::open)
        exchange->respond(open(request));
    else if (path == Api::Route::close) {
        m_state.setExpanded(false);
        exchange->respond(json(200, { { Api::Key::ok, true } }));
    } else if (path == Api::Route::toggle) {
        m_state.toggleByShortcut();
        exchange->respond(json(200, { { Api::Key::ok, true } }));
    } else if (path == Api::Route::answer)
        answer(exchange);
    else if (path == Api::Route::hooksClaude)
        hook(exchange, QStringLiteral("claude"));
    else if (path == Api::Route::hooksCodex)
        hook(exchange, QStringLiteral("codex"));
    else if (path == Api::Route::hooksClaudeStatus)
        exchange->respond(claudeStatus(request));
    else if (path.startsWith(Api::Route::hooksCopilot + u'/'))
        copilotHook(exchange);
    else if (path == Api::Route::hooksGemini)
        geminiHook(exchange);
    else if (path == Api::Route::hooksOpencode)
        opencodeHook(exchange);
    else
        exchange->respond(error(404, Api::Error::notFound));
}

EventRouter::Response EventRouter::health() const
{
    return json(
        200, { { Api::Key::ok, true }, { Api::Key::app, Api::appName }, { Api::Key::version, AppInfo::version() } });
}

EventRouter::Response EventRouter::events() const
{
    QJsonArray list;
    for (const BrellEvent &event : m_state.events())
        list.append(eventObject(event));
    return json(200, { { Api::Key::events, list } });
}

std::optional<QString> EventRouter::senderWindow(const Request &request)
{
    // Only what reads as a window or pane is kept, in the one spelling.
    const QString text = SenderWindow::encode(SenderWindow::parse(request.headers.value(Api::Header::brellWindow)));
    // A missing or unreadable header gives no window, never an empty string.
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

EventRouter::Response EventRouter::event(const Request &request)
{
    std::optional<EventPayload> payload = EventPayload::decode(request.body);
    if (!payload)
        return error(400, Api::Error::invalidEvent);
    // The window comes from the request's header and replaces whatever the decoded body held, even
    // when the header names none.
    payload->window = senderWindow(request);
    const std::optional<BrellEvent> event = m_state.ingest(*payload);
    // ingest() may give back no event. The request still counts as accepted, and the sender gets
    // its own id back, or an empty one if it sent none.
    const QString id = event ? event->id : payload->id.value_or(QString());
    return json(200, { { Api::Key::ok, true }, { Api::Key::id, id } });
}

EventRouter::Response EventRouter::open(const Request &request)
{
    // A body that is empty or not an object with a text "tab" just expands.
    const QJsonValue tab = QJsonDocument::fromJson(request.body).object().value(Api::Key::tab);
    if (tab.isString()) {
        const QString wanted = tab.toString().toLower();
        const QList<BrellState::Tab> tabs = BrellState::allTabs();
        // Compares without regard to case, as both sides are lowered.
        const auto match = std::find_if(
            tabs.begin(), tabs.end(), [&](BrellState::Tab t) { return BrellState::rawValue(t).toLower() == wanted; });
        // Returns before anything has changed, so an unknown tab neither switches nor expands.
        if (match == tabs.end())
            return error(400, Api::Error::unknownTab);
        m_state.setTab(*match);
    }
    m_state.setExpanded(true);
    return json(200, { { Api::Key::ok, true } });
}

// Denying is answered at once for any client, as it grants nothing. Every other answer waits for
// the check of the peer process and gets 403 if that is not one of our executables.
void EventRouter::answer(EventExchange *exchange)
{
    const QJsonValue word = QJsonDocument::fromJson(exchange->request().body).object().value(Api::Key::answer);
    const std::optional<ApprovalAnswer> given = word.isString() ? approvalAnswer(word.toString()) : std::nullopt;
    if (!given)
        return exchange->respond(error(400, Api::Error::unknownAnswer));
    if (*given == ApprovalAnswer::deny)
        return exchange->respond(answerWith(m_state, *given));
    // Approving needs our own client: a script with curl, or an agent whose
    // requests come through a tunnel (the peer is then sshd), must not be
    // able to approve its own requests. Finding the peer reads /proc, which
    // stays off the main thread.
    const quint64 socket = exchange->request().peerSocket;
    const qint64 pid = exchange->request().peerPid;
    runInBackground(
        exchange,
        [socket, pid, executables = m_approvingExecutables] {
            // A known pid is checked directly; without one, the process has to be found through
            // the socket.
            return pid > 0 ? PeerProcess::processRunsExecutable(pid_t(pid), executables)
                           : PeerProcess::runsExecutable(socket, executables);
        },
        [state = QPointer<BrellState>(&m_state), exchange = QPointer<EventExchange>(exchange), answer = *given](
            bool ours) {
            // The state or the exchange may be gone, or the client may have hung up, by the time
            // the check ends. The approval is then dropped, not carried out unseen.
            if (!state || !exchange || exchange->isCancelled())
                return;
            exchange->respond(ours ? answerWith(*state, answer) : error(403, Api::Error::notThisClient));
        });
}

// Gets the state as an argument, so the delayed reply works without holding on to the router.
// Every outcome but answered becomes 409, with the error text telling them apart.
EventRouter::Response EventRouter::answerWith(BrellState &state, ApprovalAnswer answer)
{
    switch (state.answerFromKeyboard(answer)) {
    case BrellState::AnswerOutcome::answered:
        return json(200, { { Api::Key::ok, true } });
    case BrellState::AnswerOutcome::nothingWaiting:
        return error(409, Api::Error::nothingWaiting);
    case BrellState::AnswerOutcome::risky:
        return error(409, Api::Error::risky);
    case BrellState::AnswerOutcome::tooEarly:
        return error(409, Api::Error::tooEarly);
    case BrellState::AnswerOutcome::notOffered:
        return error(409, Api::Error::notOffered);
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new outcome is not handled above.
    return error(409, Api::Error::nothingWaiting);
}
