/*
 * Generates a JavaScript plugin that runs inside opencode, and translates the JSON bodies it posts
 * into Claude Code hook fields. Both halves share the `type` words: what the plugin sends as
 * "prompt", "tool", "permission", "idle" or "end" is read by asClaudeHook(), "alive" by
 * isPresence(), and the `response` it expects back comes from decision(). In the plugin, reports
 * run one after another on a promise queue. A permission request waits for the reports before it
 * but is not added to the queue, so a slow answer doesn't hold back later reports.
 */
#include "Integrations/Agents/OpenCode.h"

#include "Integrations/Agents/OwnedFile.h"
#include "Integrations/Agents/ToolNames.h"
#include "Support/SenderApp.h"
#include "Support/SenderWindow.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace OpenCode {

namespace {

// The plugin. It runs inside opencode, so it only forwards: which events
// matter, and what they mean, is decided in Tarnwick. @ENDPOINT@, @SOCKET@ (or
// null) and @SENDER@ are filled in as JSON.
constexpr QLatin1StringView pluginTemplate
    = R"js(// Tarnwick: reports this opencode's sessions to the brell and lets the brell
// answer their permission requests. Written by `brell opencode connect`;
// `brell opencode disconnect` removes it.
import { execFileSync } from "node:child_process";

const endpoint = @ENDPOINT@;
// Tarnwick's Unix socket, when the connect named one (opencode's fetch reaches it).
const socket = @SOCKET@;

// Only printable text goes into a header.
const clean = (text) => String(text ?? "").replace(/[\u0000-\u001f\u007f]/g, "").slice(0, 512);

// The terminal and window opencode runs in, found as brell finds them.
const sender = (() => {
  try {
    const [app, window] = execFileSync("/bin/sh", ["-c", @SENDER@], { encoding: "utf8", timeout: 2000 }).split("\n");
    return { app: clean(app), window: clean(window) };
  } catch {
    return { app: "", window: "" };
  }
})();
// One connection a request: Tarnwick closes each after its answer, and a POST
// sent on a pooled connection that it closed meanwhile would be lost.
const headers = { "Content-Type": "application/json", "X-Brell-App": sender.app, "X-Brell-Window": sender.window,
  "Connection": "close" };

async function post(body, signal) {
  const response = await fetch(endpoint, { method: "POST", headers, body: JSON.stringify(body), signal,
    keepalive: false, ...(socket ? { unix: socket } : {}) });
  return response.ok ? response.json() : {};
}

// Reports go one after another, in opencode's order (a running tool before the
// request it asks); Tarnwick not running never holds opencode up.
let queue = Promise.resolve();
const report = (body) => (queue = queue.then(() => post(body, AbortSignal.timeout(1000)).catch(() => {})));

export const Tarnwick = async ({ client, directory }) => {
  const userMessages = new Set();
  const runningTools = new Set();
  const sessions = new Set();
  const asked = new Map();

  // Nothing tells a plugin that opencode quits. A request that Tarnwick never
  // answers stays open while this process lives: when it closes, the session ended.
  const watch = async (sessionID) => {
    while (sessions.has(sessionID)) {
      await post({ type: "alive", sessionID, directory }).catch(() => {});
      await new Promise((resolve) => setTimeout(resolve, 5000));
    }
  };

  return {
    event: async ({ event }) => {
      const p = event.properties ?? {};
      const base = { sessionID: p.sessionID, directory };
      if (event.type === "message.updated" && p.info?.role === "user") {
        userMessages.add(p.info.id);
        if (userMessages.size > 64) userMessages.delete(userMessages.values().next().value);
      } else if (event.type === "message.part.updated") {
        const part = p.part ?? {};
        if (part.type === "text" && userMessages.delete(part.messageID) && !part.synthetic) {
          if (!sessions.has(p.sessionID)) {
            sessions.add(p.sessionID);
            watch(p.sessionID);
          }
          report({ ...base, type: "prompt", text: part.text });
        } else if (part.type === "tool" && part.state?.status === "running" && !runningTools.has(part.callID)) {
          // Once a call: a later report of the same call would read, in the brell, as its
          // permission request answered in opencode.
          runningTools.add(part.callID);
          if (runningTools.size > 64) runningTools.delete(runningTools.values().next().value);
          report({ ...base, type: "tool", tool: part.tool, input: part.state.input });
        }
      } else if (event.type === "permission.asked") {
        // Held until the brell answers; answered in opencode itself, it is let go.
        // The call it asks for may report running after the request: not again.
        if (p.tool?.callID) runningTools.add(p.tool.callID);
        const abort = new AbortController();
        asked.set(p.id, abort);
        queue
          .then(() => post({ ...base, type: "permission", permission: p.permission, patterns: p.patterns,
            always: p.always, metadata: p.metadata }, abort.signal))
          .then((reply) => reply.response && client.postSessionIdPermissionsPermissionId({
            path: { id: p.sessionID, permissionID: p.id }, body: { response: reply.response } }))
          .catch(() => {})
          .finally(() => asked.delete(p.id));
      } else if (event.type === "permission.replied") {
        asked.get(p.requestID ?? p.permissionID)?.abort();
      } else if (event.type === "session.idle") {
        report({ ...base, type: "idle" });
      } else if (event.type === "session.deleted") {
        sessions.delete(p.info?.id);
        report({ sessionID: p.info?.id, type: "end" });
      }
    },
  };
};
)js"_L1;

// Gives the text as a quoted and escaped literal that can stand directly in the plugin's source,
// which is why the placeholders in the template have no quotes of their own. The array is there
// because a document cannot hold a bare string; its brackets are cut off again.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// opencode's tools as Claude Code's.
const ToolNames::Tool tools[] = {
    { "bash"_L1, "Bash"_L1 },
    { "edit"_L1, "Edit"_L1,
        { { "filePath"_L1, "file_path"_L1 }, { "oldString"_L1, "old_string"_L1 },
            { "newString"_L1, "new_string"_L1 } } },
    { "write"_L1, "Write"_L1, { { "filePath"_L1, "file_path"_L1 } } },
    { "read"_L1, "Read"_L1, { { "filePath"_L1, "file_path"_L1 } } },
    { "grep"_L1, "Grep"_L1 },
    { "glob"_L1, "Glob"_L1 },
    { "webfetch"_L1, "WebFetch"_L1 },
    { "task"_L1, "Task"_L1 },
};

// Tool reports and permission requests both come through here, so the two get their names and
// arguments from the same table.
void readTool(const QString &name, const QJsonObject &input, QJsonObject &claude)
{
    ToolNames::write(tools, name, input, claude);
}

} // namespace

QString configFolder()
{
    // An empty XDG_CONFIG_HOME counts as unset. cleanPath drops a trailing slash, so "/x/" leads
    // to "/x/opencode".
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = configured.isEmpty() ? QDir::homePath() + u"/.config"_s : QDir::cleanPath(configured);
    return base + u"/opencode"_s;
}

QString pluginPath()
{
    return configFolder() + u"/plugin/tarnwick.js"_s;
}

bool isInstalled()
{
    return OwnedFile::isOurs(pluginPath(), marker);
}

QByteArray plugin(int port)
{
    // The choice between socket and port is made when the plugin is written, and the plugin keeps
    // it until the next install.
    const std::optional<QString> socket = ClaudeCode::hookSocket();
    // With a socket the URL has no port: the connection goes through the socket, and "localhost"
    // only completes the URL. The text is then the same for every `port`. Nothing stands between
    // the port and the marker, so the marker has to begin with a slash.
    const QString endpoint = socket ? u"http://localhost"_s + marker : u"http://127.0.0.1:%1%2"_s.arg(port).arg(marker);
    // A shell command that sets two variables and prints each on its own line. The plugin splits
    // the output at newlines and reads the app first and the window second, so the order here must
    // match. The \\n reaches printf as \n: jsonString() doubles the backslash for the JavaScript
    // source, and JavaScript undoes that.
    const QString sender = SenderApp::shellAssignment("brell_app"_L1) + u"; "_s
        + SenderWindow::shellAssignment("brell_window"_L1)
        + u"; printf '%s\\n%s\\n' \"$brell_app\" \"$brell_window\""_s;
    QString text = pluginTemplate;
    text.replace(u"@ENDPOINT@"_s, jsonString(endpoint));
    // Without a socket the bare word null goes in, which the plugin tests as false and so leaves
    // the `unix` option out of its fetch; a quoted "null" would count as a socket path.
    text.replace(u"@SOCKET@"_s, socket ? jsonString(*socket) : u"null"_s);
    text.replace(u"@SENDER@"_s, jsonString(sender));
    return text.toUtf8();
}

std::optional<ClaudeCode::WriteError> install(int port)
{
    // The range is checked even when a socket will be used and the port never reaches the plugin;
    // 0 and 65536 both fail before the file is touched.
    if (port < 1 || port > 65535)
        return ClaudeCode::WriteError { ClaudeCode::WriteError::Kind::badPort,
            u"port %1 is out of range (1-65535)"_s.arg(port) };
    // The marker gets into the file through the endpoint URL, whose slashes jsonString() leaves
    // unescaped. isInstalled() and uninstall() look for the same marker, so a change to how the
    // endpoint is written must keep it readable there.
    return OwnedFile::write(pluginPath(), plugin(port), marker);
}

std::optional<ClaudeCode::WriteError> uninstall()
{
    return OwnedFile::remove(pluginPath(), marker);
}

// Has to be asked separately from asClaudeHook(), which gives none for "alive" and so cannot tell
// it from an unknown event. Without a session id as text the request doesn't count, since no
// session could be tied to it.
bool isPresence(const QJsonObject &event)
{
    return event.value("type"_L1) == u"alive"_s && event.value("sessionID"_L1).isString();
}

std::optional<QJsonObject> asClaudeHook(const QJsonObject &event)
{
    const QString type = event.value("type"_L1).toString();
    QJsonObject claude;
    // The plugin's JSON.stringify drops undefined members, so an event without a session id
    // arrives without the key, and the result has no session_id either.
    if (const QJsonValue session = event.value("sessionID"_L1); session.isString())
        claude.insert(u"session_id"_s, session);
    // An "end" report carries no directory, so its result has no cwd.
    if (const QJsonValue folder = event.value("directory"_L1); folder.isString())
        claude.insert(u"cwd"_s, folder);

    if (type == u"prompt"_s) {
        claude.insert(u"hook_event_name"_s, u"UserPromptSubmit"_s);
        // Inserting an undefined value adds no key, so a report without text gives a call without
        // `prompt`.
        claude.insert(u"prompt"_s, event.value("text"_L1));
    } else if (type == u"tool"_s) {
        claude.insert(u"hook_event_name"_s, u"PreToolUse"_s);
        readTool(event.value("tool"_L1).toString(), event.value("input"_L1).toObject(), claude);
    } else if (type == u"permission"_s) {
        claude.insert(u"hook_event_name"_s, u"PermissionRequest"_s);
        const QJsonObject metadata = event.value("metadata"_L1).toObject();
        const QString permission = event.value("permission"_L1).toString();
        // The metadata of a request is named differently from a tool's input: the path is
        // "filepath" there but "filePath" in the tool table. It is put under the table's name so
        // that it comes out as file_path. For bash and edit the other metadata is dropped; other
        // permissions pass theirs whole.
        if (permission == u"bash"_s)
            readTool(permission, { { u"command"_s, metadata.value("command"_L1) } }, claude);
        else if (permission == u"edit"_s)
            readTool(permission, { { u"filePath"_s, metadata.value("filepath"_L1) } }, claude);
        else
            readTool(permission, metadata, claude);
        // What "always" adds in opencode: its own patterns, offered as they are.
        const QJsonArray always = event.value("always"_L1).toArray();
        // For permission "bash" and always ["git *"], the one suggestion holds the rule
        // {"toolName": "bash", "ruleContent": "git *"}. The rule keeps opencode's own name, not
        // "Bash". An empty or missing list adds no suggestion.
        if (!always.isEmpty()) {
            QJsonArray rules;
            for (const QJsonValue &pattern : always)
                rules.append(QJsonObject { { u"toolName"_s, permission }, { u"ruleContent"_s, pattern } });
            claude.insert(u"permission_suggestions"_s,
                QJsonArray { QJsonObject {
                    { u"type"_s, u"addRules"_s }, { u"rules"_s, rules }, { u"behavior"_s, u"allow"_s } } });
        }
    } else if (type == u"idle"_s) {
        claude.insert(u"hook_event_name"_s, u"Stop"_s);
    } else if (type == u"end"_s) {
        claude.insert(u"hook_event_name"_s, u"SessionEnd"_s);
    } else {
        // Also reached when `type` is missing or not text, as it then reads as an empty string;
        // the fields gathered so far are discarded.
        return std::nullopt;
    }
    return claude;
}

QJsonObject decision(ApprovalAnswer answer)
{
    // The plugin passes `response` on to opencode unchanged, so these words must be the ones
    // opencode takes. "always" goes back without the patterns, which opencode already has from its
    // own request. There is no default case, so a compiler that checks enum switches can point out
    // an answer added later; until it gets a case, it would be sent as "reject".
    switch (answer) {
    case ApprovalAnswer::allow:
        return { { u"response"_s, u"once"_s } };
    case ApprovalAnswer::always:
        return { { u"response"_s, u"always"_s } };
    case ApprovalAnswer::deny:
        break;
    }
    return { { u"response"_s, u"reject"_s } };
}

} // namespace OpenCode
