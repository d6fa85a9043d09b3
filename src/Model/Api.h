#pragma once
// The wire shapes of the local event API, shared by the server's router and the
// brell client: port, routes, header names, JSON keys and error texts.

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace Api {

inline constexpr int defaultPort = 7777;
inline constexpr int minPort = 1024;
inline constexpr int maxPort = 65535;

// The port the application listens on for a stored "serverPort" value: the
// value when it lies in 1024 to 65535, otherwise 7777.
constexpr int effectivePort(qint64 stored)
{
    return stored >= minPort && stored <= maxPort ? static_cast<int>(stored) : defaultPort;
}
// The same for the value stored in the preferences right now.
int effectivePort();

inline constexpr QLatin1StringView appName { "Tarnwick" };
inline constexpr QLatin1StringView jsonContentType { "application/json" };

// Whether a Content-Type value names JSON: its media type (before any
// parameter) is application/json in any letter case.
bool isJsonContentType(QStringView value);

// The Unix socket the application also serves the API on:
// $XDG_RUNTIME_DIR/tarnwick/brell.sock, or /tmp/tarnwick-UID/brell.sock
// without a runtime folder. Read anew on every call.
QString localSocketPath();
// The environment variable that points the brell client and the hooks at a
// Unix socket instead of the TCP port.
inline constexpr const char *socketVariable = "BRELL_SOCKET";

namespace Route {
inline constexpr QLatin1StringView root { "/" };
inline constexpr QLatin1StringView health { "/health" };
inline constexpr QLatin1StringView events { "/events" };
inline constexpr QLatin1StringView event { "/event" };
inline constexpr QLatin1StringView open { "/open" };
inline constexpr QLatin1StringView close { "/close" };
inline constexpr QLatin1StringView clear { "/clear" };
inline constexpr QLatin1StringView toggle { "/toggle" };
inline constexpr QLatin1StringView answer { "/answer" };
inline constexpr QLatin1StringView hooksClaude { "/hooks/claude" };
inline constexpr QLatin1StringView hooksCodex { "/hooks/codex" };
inline constexpr QLatin1StringView hooksClaudeStatus { "/hooks/claude/status" };
// Followed by "/" and the agent's own name of the hook event, which its hook
// bodies do not carry.
inline constexpr QLatin1StringView hooksCopilot { "/hooks/copilot" };
inline constexpr QLatin1StringView hooksGemini { "/hooks/gemini" };
inline constexpr QLatin1StringView hooksOpencode { "/hooks/opencode" };
} // namespace Route

// Header names as the server hands them over: lower-cased.
namespace Header {
inline constexpr QLatin1StringView origin { "origin" };
inline constexpr QLatin1StringView host { "host" };
inline constexpr QLatin1StringView contentType { "content-type" };
inline constexpr QLatin1StringView contentLength { "content-length" };
inline constexpr QLatin1StringView brellApp { "x-brell-app" };
inline constexpr QLatin1StringView brellWindow { "x-brell-window" };
} // namespace Header

// Members of the JSON answers and of the /open body. The event payload's own
// keys are EventPayload's (Model/BrellEvent.h).
namespace Key {
inline constexpr QLatin1StringView ok { "ok" };
inline constexpr QLatin1StringView id { "id" };
inline constexpr QLatin1StringView app { "app" };
inline constexpr QLatin1StringView version { "version" };
inline constexpr QLatin1StringView events { "events" };
inline constexpr QLatin1StringView error { "error" };
inline constexpr QLatin1StringView tab { "tab" };
inline constexpr QLatin1StringView answer { "answer" };
inline constexpr QLatin1StringView source { "source" };
inline constexpr QLatin1StringView title { "title" };
inline constexpr QLatin1StringView subtitle { "subtitle" };
inline constexpr QLatin1StringView status { "status" };
inline constexpr QLatin1StringView progress { "progress" };
inline constexpr QLatin1StringView url { "url" };
inline constexpr QLatin1StringView project { "project" };
} // namespace Key

// The texts of {"error": …} answers.
namespace Error {
inline constexpr QStringView notReady { u"not ready" };
inline constexpr QStringView browser { u"browser requests are not allowed" };
inline constexpr QStringView otherUser { u"requests from other users are not allowed" };
inline constexpr QStringView contentType { u"send Content-Type: application/json" };
inline constexpr QStringView conflictingLength { u"conflicting Content-Length headers" };
inline constexpr QStringView notFound { u"not found" };
inline constexpr QStringView invalidEvent { u"invalid JSON; expected at least {\"title\": \"\u2026\"}" };
inline constexpr QStringView unknownTab { u"unknown tab; use activity, agents, ci or ports" };
inline constexpr QStringView unknownAnswer { u"unknown answer; use allow, deny or always" };
inline constexpr QStringView notThisClient { u"allow and always are accepted only from the brell command" };
// 409 answers of "/answer": the guards of an answer given from the keyboard.
inline constexpr QStringView nothingWaiting { u"no permission request is waiting" };
inline constexpr QStringView risky { u"this request is risky: allow it with the pointer in the brell" };
inline constexpr QStringView tooEarly { u"too soon after the request appeared; look at it, then answer again" };
inline constexpr QStringView notOffered { u"\"always\" is not offered for this request" };
} // namespace Error

} // namespace Api
