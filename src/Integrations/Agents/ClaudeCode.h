#pragma once
// ClaudeCode: reads the hook callbacks of Claude Code and Codex (session events,
// subagents, plans, pushes, permission requests, edit previews) and writes
// Claude Code's settings file. Stateless functions; readers never fail and give
// no result for input that does not fit.

#include "Model/BrellEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ClaudeCode {

// --- hook bodies ------------------------------------------------------------
// Every reader that takes a raw body parses it; a body that is not a JSON
// object gives no result. The object forms serve callers that parse once.

// The top-level object of a hook body, or none.
std::optional<QJsonObject> parseBody(const QByteArray &body);

// The session's event for a hook (id agent + "-" + session id), or none for a
// hook to ignore. agent is the source word, "claude" or "codex".
std::optional<EventPayload> payload(const QByteArray &body, const QString &agent);
std::optional<EventPayload> payload(const QJsonObject &hook, const QString &agent);

// One line on what a tool call does; asking phrases edits as a question.
QString describeTool(const std::optional<QString> &tool, const std::optional<QJsonObject> &input, bool asking);
// The shell command of a tool input (a string, or an array of strings joined
// with blanks); empty when there is none.
QString command(const std::optional<QJsonObject> &input);
// A one-line digest of the agent's Markdown answer, or none when nothing is left.
std::optional<QString> replyLine(const QString &message);

struct SubagentReport {
    QString agent;
    QString type;
    std::optional<QString> activity;
    bool done = false;
    bool operator==(const SubagentReport &) const = default;
};
// Activity of a subagent, for hooks that come from inside one.
std::optional<SubagentReport> subagent(const QByteArray &body);
std::optional<SubagentReport> subagent(const QJsonObject &hook);

// A change of the agent's to-do list carried by a tool call.
std::optional<AgentPlan::Update> planUpdate(const QByteArray &body);
std::optional<AgentPlan::Update> planUpdate(const QJsonObject &hook);

// The working folder of a `git push` the agent is about to run.
std::optional<QString> pushDirectory(const QByteArray &body);
std::optional<QString> pushDirectory(const QJsonObject &hook);

// --- permission requests ----------------------------------------------------

bool isPermissionRequest(const QByteArray &body);
bool isPermissionRequest(const QJsonObject &hook);

// The first suggestion of type "addRules" or "addDirectories", unchanged: what
// "always" would add.
std::optional<QJsonObject> alwaysRule(const QByteArray &body);
std::optional<QJsonObject> alwaysRule(const QJsonObject &hook);

// Why a tool call is dangerous ("sudo", ".env file", …), or none.
std::optional<QString> risk(const QByteArray &body);
std::optional<QString> risk(const QJsonObject &hook);
std::optional<QString> risk(const std::optional<QString> &tool, const std::optional<QJsonObject> &input);

// The session transcript a hook names (Claude Code's transcript_path).
std::optional<QString> transcriptPath(const QJsonObject &hook);

// Whether a line of Claude Code's session transcript records that the tool of
// the permission request `hook` has started: the user allowed it in Claude
// Code's own dialog.
bool startsRequestedTool(QByteArrayView line, const QJsonObject &hook);

// The hook's reply for the user's answer.
QJsonObject decision(ApprovalAnswer answer, const std::optional<QJsonObject> &rule);

// --- edit previews (ClaudeCodeDiff.cpp) ---------------------------------------

// Lines of a text: tabs become four blanks, cut at line feeds, a final empty
// piece dropped.
QStringList split(const QString &text);
// The changed middle of two texts with at most one line of context each side,
// common indentation removed.
FileDiff lineDiff(const QString &oldText, const QString &newText);
// The preview of a file-changing tool call (Edit, MultiEdit, Write, apply_patch).
std::optional<FileDiff> diff(const QByteArray &body);
std::optional<FileDiff> diff(const QJsonObject &hook);
std::optional<FileDiff> diff(const std::optional<QString> &tool, const std::optional<QJsonObject> &input);

// --- settings file and status line (ClaudeCodeSettings.cpp) -------------------

} // namespace ClaudeCode
