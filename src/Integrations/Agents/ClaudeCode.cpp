/*
 * Turns the JSON of an agent's hook callback into session events, subagent reports, plan changes,
 * the folder of a push, risk reasons and the reply to a permission request. The overloads that
 * take raw bytes parse them with parseBody and pass the object on, so a caller that needs several
 * answers can parse once. Members are read through typed helpers that treat a missing member like
 * one of the wrong type, and a reader answers such input with a fallback text or with nothing. The
 * wording of a tool call comes from describeTool for events and subagent reports alike. No state
 * is kept between calls, so they can come in any order.
 */
#include "Integrations/Agents/ClaudeCode.h"

#include "Support/Numbers.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::Literals::StringLiterals;

namespace ClaudeCode {

namespace {

// A missing key, a null and a number all give none, while an empty string is a result. Comparing
// the result with a text is therefore false for a missing member, which the callers rely on.
std::optional<QString> stringMember(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QJsonObject> objectMember(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

// The members' array when every element is an object; none otherwise.
std::optional<QList<QJsonObject>> objectArrayMember(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return std::nullopt;
    // One element that is not an object voids the whole array, so callers never work on part of a
    // list. An empty array gives an empty list, not none.
    QList<QJsonObject> result;
    for (const QJsonValue &element : v.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        result.append(element.toObject());
    }
    return result;
}

QString hookEvent(const QJsonObject &hook)
{
    // A missing name becomes the empty text, which equals none of the event names compared against
    // it.
    return stringMember(hook, "hook_event_name"_L1).value_or(QString());
}

// Some agent versions send an empty agent_type; it reads as missing.
QString agentType(const QJsonObject &hook)
{
    const QString type = stringMember(hook, "agent_type"_L1).value_or(QString());
    return type.isEmpty() ? u"Subagent"_s : type;
}

// The last component of a path, ignoring trailing slashes ("/" stays "/").
QString lastPathComponent(const QString &path)
{
    // "/home/u/shop//" is first cut to "/home/u/shop" and then gives "shop". The size check keeps
    // the last slash, so "//" ends as "/" and not as an empty text.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/"_s)
        return trimmed;
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and returns the whole text.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

bool isShellTool(const QString &tool)
{
    return tool == u"Bash"_s || tool == u"shell"_s || tool == u"exec_command"_s;
}

bool isFileTool(const QString &tool)
{
    return tool == u"Edit"_s || tool == u"MultiEdit"_s || tool == u"Write"_s;
}

// Patterns must be in lower case, because the text searched is lowered first and the search itself
// respects case. That is why "chmod -R 777" is listed with a small r.
struct RiskRow {
    QLatin1StringView pattern;
    QLatin1StringView reason;
};

// First matching row wins, so the order of the rows matters.
constexpr RiskRow shellRisks[] = {
    { "sudo "_L1, "sudo"_L1 },
    { "rm -rf"_L1, "rm -rf"_L1 },
    { "rm -fr"_L1, "rm -rf"_L1 },
    { "push --force"_L1, "force push"_L1 },
    { "push -f "_L1, "force push"_L1 },
    { "--force-with-lease"_L1, "force push"_L1 },
    { "reset --hard"_L1, "hard reset"_L1 },
    { "clean -f"_L1, "deletes files"_L1 },
    { "--no-verify"_L1, "skips hooks"_L1 },
    { "drop table"_L1, "drops data"_L1 },
    { "drop database"_L1, "drops data"_L1 },
    { "truncate "_L1, "drops data"_L1 },
    // A pipe is searched without the blank after it (see shellRiskText).
    { "|sh"_L1, "pipes to shell"_L1 },
    { "|bash"_L1, "pipes to shell"_L1 },
    { "|zsh"_L1, "pipes to shell"_L1 },
    { "chmod 777"_L1, "chmod 777"_L1 },
    { "chmod -r 777"_L1, "chmod 777"_L1 },
    { "mkfs"_L1, "formats a disk"_L1 },
    { "dd if="_L1, "raw disk write"_L1 },
    { ".env"_L1, ".env file"_L1 },
    { ".ssh/"_L1, "SSH keys"_L1 },
    { "id_rsa"_L1, "SSH keys"_L1 },
    { ".aws/"_L1, "cloud credentials"_L1 },
};

// A slash on both sides ties a pattern to a whole folder name: "/app/.git/config" matches the git
// row, "/app/.gitignore" does not.
constexpr RiskRow fileRisks[] = {
    { "/.env"_L1, ".env file"_L1 },
    { ".ssh/"_L1, "SSH keys"_L1 },
    { ".aws/"_L1, "cloud credentials"_L1 },
    { "/.git/"_L1, "git internals"_L1 },
    { "/etc/"_L1, "system file"_L1 },
};

// The command as the shell table is searched: lower case, every run of white
// space (blanks, tabs, line ends) one blank, no blank after a pipe, and a blank
// at both ends so that patterns ending in a blank match at the command's end.
// "rm\t-rf /" and "curl x |sh" then read as the shell would split them.
QString shellRiskText(const QString &command)
{
    // The added blanks let "git push -f" match the pattern "push -f ", which would otherwise need
    // another word after it.
    QString text = u' ' + command.toLower().simplified() + u' ';
    // This has to follow simplified(): by then at most one blank stands after a pipe, so a single
    // replacement turns "curl x |   sh" into "curl x |sh".
    text.replace(u"| "_s, u"|"_s);
    return text;
}

// The table is taken by reference to keep its length N, so a new row needs no count changed
// elsewhere.
template <size_t N> std::optional<QString> searchRisks(const RiskRow (&table)[N], const QString &text)
{
    for (const RiskRow &row : table) {
        if (text.contains(row.pattern))
            return QString(row.reason);
    }
    return std::nullopt;
}

// Steps of a to-do list member; none unless it is an array of objects.
std::optional<AgentPlan::Update> readSteps(const QJsonObject &input, QLatin1StringView member,
    QLatin1StringView titleKey, std::optional<QLatin1StringView> activeKey)
{
    // An empty array passes this check and gives a Replace without steps, which is a different
    // answer from none.
    const auto items = objectArrayMember(input, member);
    if (!items)
        return std::nullopt;
    AgentPlan::Replace replace;
    for (const QJsonObject &item : *items) {
        const QString status = stringMember(item, "status"_L1).value_or(u"pending"_s);
        std::optional<QString> title;
        // A running step prefers its active wording: content "Run tests" with activeForm "Running
        // tests" reads "Running tests" while in progress and "Run tests" before and after. If the
        // active text is missing, the plain title is used.
        if (activeKey && status == u"in_progress"_s)
            title = stringMember(item, *activeKey);
        if (!title)
            title = stringMember(item, titleKey);
        // An item without a title still becomes a step, with an empty title. Dropping it would
        // shift the steps after it, and planUpdate addresses steps by position.
        replace.steps.append(AgentPlan::Step { title.value_or(QString()), status });
    }
    return replace;
}

// A step number: a decimal integer as text or a JSON integer, at least 1.
std::optional<qint64> stepNumber(const QJsonValue &value)
{
    if (value.isString()) {
        const auto n = Numbers::strictInteger(value.toString());
        if (!n || *n < 1)
            return std::nullopt;
        return n;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The range is tested before the cast, because casting a double that does not fit into
        // qint64 is undefined. The negated form also turns away NaN. Up to 9.0e15, which is below
        // 2^53, a double holds whole numbers exactly, so comparing with the cast value finds
        // fractions: 2.5 becomes 2 and is refused.
        if (!(d >= 1 && d <= 9.0e15) || d != static_cast<double>(static_cast<qint64>(d)))
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

} // namespace

std::optional<QJsonObject> parseBody(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Valid JSON whose top level is an array is refused too, since the readers look members up by
    // name.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// --- session events -----------------------------------------------------------

std::optional<EventPayload> payload(const QByteArray &body, const QString &agent)
{
    const auto hook = parseBody(body);
    return hook ? payload(*hook, agent) : std::nullopt;
}

std::optional<EventPayload> payload(const QJsonObject &hook, const QString &agent)
{
    // Hooks without a session id share one entry per agent, for example "codex-default".
    const QString session = stringMember(hook, "session_id"_L1).value_or(u"default"_s);
    const auto cwd = stringMember(hook, "cwd"_L1);
    // A cwd of "/home/u/shop/" gives the title "shop"; the agent's name stands in when the hook
    // has no cwd.
    const QString project = cwd ? lastPathComponent(*cwd) : agent == u"claude"_s ? u"Claude Code"_s : agentName(agent);

    EventPayload p;
    // The agent's name is part of the id, so equal session ids from two agents stay two sessions.
    p.id = agent + u'-' + session;
    p.source = agent;
    p.title = project;
    p.project = project;

    const QString event = hookEvent(hook);
    const auto tool = stringMember(hook, "tool_name"_L1);
    const auto input = objectMember(hook, "tool_input"_L1);
    if (event == u"UserPromptSubmit"_s) {
        p.status = u"running"_s;
        const auto prompt = stringMember(hook, "prompt"_L1);
        // The quotation marks are added after the text is shortened, so the closing one is not
        // lost in the cut.
        p.subtitle = prompt ? QChar(0x201C) + Text::oneLine(*prompt, 90) + QChar(0x201D) : u"Thinking…"_s;
    } else if (event == u"PreToolUse"_s) {
        p.status = u"running"_s;
        p.subtitle = describeTool(tool, input, false);
    } else if (event == u"SubagentStart"_s) {
        p.status = u"running"_s;
        p.subtitle = agentType(hook) + u" started"_s;
    } else if (event == u"SubagentStop"_s) {
        p.status = u"running"_s;
        p.subtitle = agentType(hook) + u" finished"_s;
    } else if (event == u"PreCompact"_s) {
        p.status = u"running"_s;
        p.subtitle = u"Compacting context…"_s;
    } else if (event == u"PostCompact"_s) {
        // An automatic compaction happens inside a turn, which goes on; a
        // manual one (/compact) is the whole turn.
        p.status = stringMember(hook, "trigger"_L1) == u"auto"_s ? u"running"_s : u"info"_s;
        p.subtitle = u"Context compacted"_s;
    } else if (event == u"Interrupt"_s) {
        // Codex sends no Stop for a turn the user interrupts.
        p.status = u"info"_s;
        p.subtitle = u"Interrupted"_s;
    } else if (event == u"PermissionRequest"_s) {
        p.status = u"waiting"_s;
        p.subtitle = describeTool(tool, input, true);
    } else if (event == u"Notification"_s) {
        const QString type = stringMember(hook, "notification_type"_L1).value_or(QString());
        const auto message = stringMember(hook, "message"_L1);
        // The message is examined as well as the type, so a permission or idle notice that carries
        // no type is still recognised. Lowering the text makes the search ignore case.
        const QString lower = message.value_or(QString()).toLower();
        // Permission prompts and idle reminders come as their own hooks already.
        if (type == u"permission_prompt"_s || type == u"idle_prompt"_s || lower.contains(u"permission"_s)
            || lower.contains(u"waiting for your input"_s))
            return std::nullopt;
        p.status = u"waiting"_s;
        p.subtitle = Text::oneLine(message.value_or(u"Claude needs your input"_s), 120);
    } else if (event == u"Stop"_s) {
        p.status = u"success"_s;
        const auto message = stringMember(hook, "last_assistant_message"_L1);
        // Two cases lead to the fixed text: the hook has no message, or replyLine finds nothing in
        // it but markup.
        p.subtitle = (message ? replyLine(*message) : std::nullopt).value_or(u"Finished · your turn"_s);
    } else if (event == u"SessionEnd"_s) {
        p.status = u"dismiss"_s;
    } else {
        // An unknown or missing event name ends here, and the fields filled in so far are thrown
        // away.
        return std::nullopt;
    }

    // Start and stop lines name the subagent's type already, so the prefix is for tool calls:
    // "Explore · Reading main.cpp". A hook without agent_id comes from the main session and gets
    // none.
    if (hook.contains("agent_id"_L1) && event == u"PreToolUse"_s && p.subtitle)
        p.subtitle = agentType(hook) + u" · "_s + *p.subtitle;
    return p;
}

QString describeTool(const std::optional<QString> &tool, const std::optional<QJsonObject> &input, bool asking)
{
    if (!tool)
        return u"Working…"_s;
    // A missing input is read as an empty object, so the lookups below need no check of their own
    // and fall back to their default words.
    const QJsonObject in = input.value_or(QJsonObject());
    const auto path = stringMember(in, "file_path"_L1);
    const QString base = path ? lastPathComponent(*path) : u"file"_s;
    const QString &name = *tool;

    // Must come before the general cases, which would word an edit as already under way: "Edit
    // main.cpp?" when asking, "Editing main.cpp" otherwise. Tools not handled in this block go on
    // to the general wording even when asking.
    if (asking) {
        if (isFileTool(name))
            return name + u' ' + base + u'?';
        if (name == u"apply_patch"_s)
            return u"Apply patch?"_s;
    }
    // A command asking to run keeps its end through the cut: the end of a
    // command says as much about what runs as its start.
    if (isShellTool(name))
        return u"$ "_s + (asking ? Text::oneLineBothEnds(command(in), 80) : Text::oneLine(command(in), 80));
    if (name == u"apply_patch"_s)
        return u"Editing files"_s;
    if (isFileTool(name))
        return u"Editing "_s + base;
    if (name == u"Read"_s)
        return u"Reading "_s + base;
    if (name == u"Grep"_s || name == u"Glob"_s)
        return u"Searching "_s + Text::oneLine(stringMember(in, "pattern"_L1).value_or(QString()), 60);
    if (name == u"WebFetch"_s || name == u"WebSearch"_s)
        return u"Browsing the web"_s;
    if (name == u"Task"_s || name == u"Agent"_s)
        return u"Subagent: "_s + Text::oneLine(stringMember(in, "description"_L1).value_or(u"starting"_s), 70);
    // Other tools are shown under the name the agent gave them.
    return name;
}

QString command(const std::optional<QJsonObject> &input)
{
    if (!input)
        return {};
    const QJsonValue v = input->value("command"_L1);
    if (v.isString())
        return v.toString();
    if (!v.isArray())
        return {};
    QStringList words;
    // The words ["git", "status"] become "git status". No quotes are put around words that contain
    // blanks, so the result suits display and searching but is not a command to run again. One
    // element that is not a string makes the whole command empty.
    for (const QJsonValue &word : v.toArray()) {
        if (!word.isString())
            return {};
        words.append(word.toString());
    }
    return words.join(u' ');
}

std::optional<QString> replyLine(const QString &message)
{
    // Marks stripped from both ends of a line: headings, quotes, list bullets, rules and table
    // bars. Inside a line they stay, so "a-b" keeps its dash.
    static const QString edge = u"#>-*| "_s;
    QStringList kept;
    for (QString line : message.split(u'\n', Qt::SkipEmptyParts)) {
        // Bold marks and backticks go wherever they stand, before the ends are trimmed: "##
        // **Done** `a.cpp`" ends as "Done a.cpp".
        line.remove(u"**"_s);
        line.remove(u'`');
        qsizetype begin = 0;
        qsizetype end = line.size();
        while (begin < end && (edge.contains(line[begin]) || line[begin].isSpace()))
            ++begin;
        while (end > begin && (edge.contains(line[end - 1]) || line[end - 1].isSpace()))
            --end;
        // A line made of marks alone, such as "---" or "|---|---|", has nothing left and is
        // skipped.
        if (end > begin)
            kept.append(line.mid(begin, end - begin));
    }
    if (kept.isEmpty())
        return std::nullopt;
    return Text::oneLine(kept.join(u' '), 200);
}

std::optional<SubagentReport> subagent(const QByteArray &body)
{
    const auto hook = parseBody(body);
    return hook ? subagent(*hook) : std::nullopt;
}

std::optional<SubagentReport> subagent(const QJsonObject &hook)
{
    // The agent_id tells a hook from inside a subagent from one of the main session, which gives
    // no report.
    const auto agent = stringMember(hook, "agent_id"_L1);
    if (!agent)
        return std::nullopt;
    // Events other than a stop or a tool call return the report as built here: the subagent is
    // named, with no activity and not done.
    SubagentReport report { *agent, agentType(hook), std::nullopt, false };
    const QString event = hookEvent(hook);
    if (event == u"SubagentStop"_s)
        report.done = true;
    else if (event == u"PreToolUse"_s)
        report.activity = describeTool(stringMember(hook, "tool_name"_L1), objectMember(hook, "tool_input"_L1), false);
    return report;
}

std::optional<AgentPlan::Update> planUpdate(const QByteArray &body)
{
    const auto hook = parseBody(body);
    return hook ? planUpdate(*hook) : std::nullopt;
}

std::optional<AgentPlan::Update> planUpdate(const QJsonObject &hook)
{
    const auto tool = stringMember(hook, "tool_name"_L1);
    const auto input = objectMember(hook, "tool_input"_L1);
    // Other events about the same tool call give none, so one call does not change the plan twice.
    if (hookEvent(hook) != u"PreToolUse"_s || !tool || !input)
        return std::nullopt;
    const QString &name = *tool;

    if (name == u"TodoWrite"_s)
        return readSteps(*input, "todos"_L1, "content"_L1, "activeForm"_L1);
    if (name == u"update_plan"_s)
        return readSteps(*input, "plan"_L1, "step"_L1, std::nullopt);
    if (name == u"TaskCreate"_s) {
        const auto subject = stringMember(*input, "subject"_L1);
        if (!subject)
            return std::nullopt;
        return AgentPlan::Add { *subject };
    }
    if (name == u"TaskUpdate"_s) {
        const auto number = stepNumber(input->value("taskId"_L1));
        const auto status = stringMember(*input, "status"_L1);
        if (!number || !status)
            return std::nullopt;
        // Task ids count from 1 and the index passed on from 0: taskId "3" sets step 2. stepNumber
        // refuses values below 1, so the index cannot become negative.
        return AgentPlan::Set { *number - 1, *status };
    }
    // Matches by ending, so the tool is recognised whatever stands before the double underscore.
    if (name.endsWith(u"__update_plan"_s)) {
        // A list of items takes precedence over advance. If items is present but malformed the
        // result is none, and advance is not looked at.
        if (input->contains("items"_L1))
            return readSteps(*input, "items"_L1, "content"_L1, std::nullopt);
        // Only the JSON value true counts; 1 or the text "true" does not advance the plan.
        if (input->value("advance"_L1) == QJsonValue(true))
            return AgentPlan::Advance {};
    }
    return std::nullopt;
}

std::optional<QString> pushDirectory(const QByteArray &body)
{
    const auto hook = parseBody(body);
    return hook ? pushDirectory(*hook) : std::nullopt;
}

std::optional<QString> pushDirectory(const QJsonObject &hook)
{
    if (hookEvent(hook) != u"PreToolUse"_s || stringMember(hook, "tool_name"_L1) != u"Bash"_s)
        return std::nullopt;
    const QString shell = command(objectMember(hook, "tool_input"_L1));
    // A dry run sends nothing to the remote, so it is not reported as a push.
    if (!shell.contains(u"git push"_s) || shell.contains(u"--dry-run"_s))
        return std::nullopt;
    return stringMember(hook, "cwd"_L1);
}

// --- permission requests --------------------------------------------------------

bool isPermissionRequest(const QByteArray &body)
{
    const auto hook = parseBody(body);
    return hook && isPermissionRequest(*hook);
}

bool isPermissionRequest(const QJsonObject &hook)
{
    return hookEvent(hook) == u"PermissionRequest"_s;
}

std::optional<QJsonObject> alwaysRule(const QByteArray &body)
{
    const auto hook = parseBody(body);
    return hook ? alwaysRule(*hook) : std::nullopt;
}

std::optional<QJsonObject> alwaysRule(const QJsonObject &hook)
{
    // A single suggestion that is not an object makes the whole list unusable, and "always" then
    // has no rule to add.
    const auto suggestions = objectArrayMember(hook, "permission_suggestions"_L1);
    if (!suggestions)
        return std::nullopt;
    // A mode change ("setMode") would allow far more than this one kind of call.
    for (const QJsonObject &suggestion : *suggestions) {
        const auto type = stringMember(suggestion, "type"_L1);
        if (type == u"addRules"_s || type == u"addDirectories"_s)
            return suggestion;
    }
    return std::nullopt;
}

std::optional<QString> risk(const QByteArray &body)
{
    const auto hook = parseBody(body);
    return hook ? risk(*hook) : std::nullopt;
}

std::optional<QString> risk(const QJsonObject &hook)
{
    return risk(stringMember(hook, "tool_name"_L1), objectMember(hook, "tool_input"_L1));
}

// None means that no row matched or that there is no table for the tool; it does not mean the call
// is harmless.
std::optional<QString> risk(const std::optional<QString> &tool, const std::optional<QJsonObject> &input)
{
    if (!tool)
        return std::nullopt;
    if (isShellTool(*tool))
        return searchRisks(shellRisks, shellRiskText(command(input)));
    if (isFileTool(*tool)) {
        // For file tools the path alone is judged, not the text being written.
        const QString path = input ? stringMember(*input, "file_path"_L1).value_or(QString()) : QString();
        return searchRisks(fileRisks, path.toLower());
    }
    return std::nullopt;
}

std::optional<QString> transcriptPath(const QJsonObject &hook)
{
    return stringMember(hook, "transcript_path"_L1);
}

bool startsRequestedTool(QByteArrayView line, const QJsonObject &hook)
{
    // Cheap test first: most lines of a transcript are long and of other kinds.
    if (!line.contains("\"call-started\""))
        return false;
    // The quoted word can also occur inside another kind of record, so the type is confirmed on
    // the parsed line.
    const auto record = parseBody(line.toByteArray());
    if (!record || stringMember(*record, "type"_L1) != u"call-started"_s)
        return false;
    const auto session = stringMember(hook, "session_id"_L1);
    const auto recordSession = stringMember(*record, "sessionId"_L1);
    // Session ids rule a line out only when both sides have one and they differ.
    if (session && recordSession && *session != *recordSession)
        return false;
    const auto tool = stringMember(hook, "tool_name"_L1);
    // The check on tool is needed because two missing names would compare as equal. The inputs
    // must match as a whole; the order of their keys does not matter, and a missing input equals
    // an empty one.
    return tool && stringMember(*record, "name"_L1) == tool
        && objectMember(*record, "input"_L1).value_or(QJsonObject())
        == objectMember(hook, "tool_input"_L1).value_or(QJsonObject());
}

QJsonObject decision(ApprovalAnswer answer, const std::optional<QJsonObject> &rule)
{
    QJsonObject verdict;
    // Both allow and always send "allow"; what sets always apart is the rule added below.
    verdict.insert("behavior"_L1, answer == ApprovalAnswer::deny ? u"deny"_s : u"allow"_s);
    if (answer == ApprovalAnswer::deny)
        verdict.insert("message"_L1, u"The user denied this from Tarnwick."_s);
    // Without a rule, always has the effect of allowing this one call.
    if (answer == ApprovalAnswer::always && rule)
        verdict.insert("updatedPermissions"_L1, QJsonArray { *rule });
    QJsonObject output;
    output.insert("hookEventName"_L1, u"PermissionRequest"_s);
    // QJsonObject is copied on insertion, so verdict must be complete here; a later change to it
    // would not reach the reply.
    output.insert("decision"_L1, verdict);
    QJsonObject reply;
    reply.insert("hookSpecificOutput"_L1, output);
    return reply;
}

} // namespace ClaudeCode
