// Reading Claude Code and Codex hook bodies: session events, subagents, plans,
// pushes, permission requests and edit previews.

#include "Integrations/Agents/ClaudeCode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Text that fails to parse, or whose top level is not an object, comes back as an empty object,
// since QJsonDocument::object() reports no error. A typing slip in a row's JSON therefore shows up
// only as a wrong result, not as a parse failure.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A diff as text: one line each, marked ' ' context, '-' removed, '+' added,
// then the counts.
QString describe(const std::optional<FileDiff> &diff)
{
    // An absent diff reads as "none", which is not the same as a diff without lines: that one
    // still prints its counts, as "+0 -0".
    if (!diff)
        return u"none"_s;
    QStringList out;
    for (const FileDiff::Line &line : diff->lines) {
        // Whatever is neither context nor removed gets '+', so a further kind added to FileDiff
        // would print as an added line until it has its own branch here.
        const QChar mark = line.kind == FileDiff::Kind::context ? u' '
            : line.kind == FileDiff::Kind::removed              ? u'-'
                                                                : u'+';
        out.append(mark + line.text);
    }
    // The counts come from the diff's own fields and are not recounted from the lines, so one
    // string checks both. One changed line b between a and c gives " a|-b|+B| c|+1 -1"; a file
    // that does not exist yet adds " new" at the end.
    out.append(u"+%1 -%2%3"_s.arg(diff->added).arg(diff->removed).arg(diff->newFile ? u" new"_s : QString()));
    return out.join(u'|');
}

// Turns the update variant into one short string, so a single QCOMPARE covers both which
// alternative was chosen and what it holds.
QString describe(const std::optional<AgentPlan::Update> &update)
{
    if (!update)
        return u"none"_s;
    if (const auto *r = std::get_if<AgentPlan::Replace>(&*update)) {
        // Steps print as title:status in list order. A replacement by an empty list prints
        // "replace[]", which stays distinct from "none", where there is no update at all.
        QStringList steps;
        for (const AgentPlan::Step &s : r->steps)
            steps.append(s.title + u':' + s.status);
        return u"replace["_s + steps.join(u',') + u']';
    }
    if (const auto *a = std::get_if<AgentPlan::Add>(&*update))
        return u"add:"_s + a->title;
    // The index is printed as stored, counting from zero, so a hook with task number 3 is expected
    // as "set:2:…".
    if (const auto *s = std::get_if<AgentPlan::Set>(&*update))
        return u"set:%1:%2"_s.arg(s->index).arg(s->status);
    // Reached for whatever is not Replace, Add or Set. A new alternative in the variant would also
    // print "advance" until it gets a branch above.
    return u"advance"_s;
}

// Builds an object whose member "a" holds arrays nested to the given depth; nested(2) is
// {"a":[[]]}. Brackets and braces balance, so the text is well-formed JSON and depth alone can
// make a reader refuse it.
QByteArray nested(int depth)
{
    return "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

} // namespace

// Qt Test calls each private slot as a test and, before it, the slot of the same name ending in
// _data, which fills a table. The test then runs once per row and fetches the columns by name, so
// a column, its type and the matching QFETCH must change together. Most tests turn the result into
// a string or bytes, with "none" for an empty optional, so that a row needs only one expected
// value.
class ClaudeCodeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void payload_data();
    void payload();
    void replyLine_data();
    void replyLine();
    void subagent_data();
    void subagent();
    void planUpdate_data();
    void planUpdate();
    void pushDirectory_data();
    void pushDirectory();
    void risk_data();
    void risk();
    void alwaysRule_data();
    void alwaysRule();
    void decision_data();
    void decision();
    void split_data();
    void split();
    void diff_data();
    void diff();
    void unreadableBodies_data();
    void unreadableBodies();
};

void ClaudeCodeTest::payload_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("agent");
    // "none" when the hook is ignored; otherwise id|title|status|subtitle ("-" for unset).
    QTest::addColumn<QString>("expected");

    // 120 + 1 + 79 = 200 characters, well past the prompt limit of 90.
    const QString long200 = QString(120, u'x') + u'\n' + QString(79, u'y');
    // Sits exactly on the limit, to catch an off-by-one that would shorten a prompt which still
    // fits.
    const QString exact90 = QString(90, u'z');

    QTest::newRow("no session or folder: default id, the agent's own name")
        << QByteArray(R"({"hook_event_name":"UserPromptSubmit"})") << u"claude"_s
        << u"claude-default|Claude Code|running|Thinking…"_s;
    QTest::newRow("codex without folder") << QByteArray(R"({"hook_event_name":"UserPromptSubmit"})") << u"codex"_s
                                          << u"codex-default|Codex|running|Thinking…"_s;
    // The limit of 90 includes the ellipsis, 89 letters and "…", while the curly quotes come on
    // top. The row also fixes how the id and title are formed: agent plus session id gives
    // claude-s1, and the last part of the folder gives web.
    QTest::newRow("long prompt with line breaks: one line of 90 in curly quotes") << QJsonDocument(
        QJsonObject { { u"hook_event_name"_s, u"UserPromptSubmit"_s }, { u"prompt"_s, long200 },
            { u"session_id"_s, u"s1"_s }, { u"cwd"_s, u"/home/u/web"_s } }).toJson()
                                                                                  << u"claude"_s
                                                                                  << u"claude-s1|web|running|“"_s
            + QString(89, u'x') + u"…”"_s;
    QTest::newRow("prompt of exactly 90 characters kept whole") << QJsonDocument(
        QJsonObject { { u"hook_event_name"_s, u"UserPromptSubmit"_s },
            { u"prompt"_s, exact90 } }).toJson() << u"claude"_s
                                                                << u"claude-default|Claude Code|running|“"_s + exact90
            + u"”"_s;
    // Each letter is an e followed by a combining accent, so the prompt has 200 UTF-16 units but
    // 100 visible characters. The result keeps 89 of these pairs; a cut by QString length would
    // keep about half as many and could part a letter from its accent.
    QTest::newRow("prompt cap counts user-perceived characters") << QJsonDocument(
        QJsonObject { { u"hook_event_name"_s, u"UserPromptSubmit"_s },
            { u"prompt"_s,
                QString(100, u'e').replace(u"e"_s, u"e\u0301"_s) } }).toJson()
                                                                 << u"claude"_s
                                                                 << u"claude-default|Claude Code|running|“"_s
            + QString(89, u'e').replace(u"e"_s, u"e\u0301"_s) + u"…”"_s;
    // Taking the text after the last slash would give an empty title here; the expected title is
    // still the folder's name, api.
    QTest::newRow("folder with a trailing slash") << QByteArray(R"({"hook_event_name":"PreCompact","cwd":"/srv/api/"})")
                                                  << u"claude"_s << u"claude-default|api|running|Compacting context…"_s;
    // A number is not converted to text: 7 must not turn into claude-7, it falls back to the
    // default id.
    QTest::newRow("session id of the wrong type counts as missing")
        << QByteArray(R"({"hook_event_name":"PreCompact","session_id":7})") << u"claude"_s
        << u"claude-default|Claude Code|running|Compacting context…"_s;
    // The command may be a string or an array of words; the array is joined with single blanks
    // before display.
    QTest::newRow("shell command as an array of words")
        << QByteArray(R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":["npm","test"]}})")
        << u"claude"_s << u"claude-default|Claude Code|running|$ npm test"_s;
    // 100 letters shrink to 79 plus the ellipsis. The leading "$ " is not counted in the 80, so
    // the whole subtitle is 82 characters long.
    QTest::newRow("shell command capped at 80")
        << QByteArray(
               "{\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"exec_command\",\"tool_input\":{\"command\":\"")
            + QByteArray(100, 'c') + "\"}}"
        << u"codex"_s << u"codex-default|Codex|running|$ "_s + QString(79, u'c') + u'…';
    QTest::newRow("read names the file") << QByteArray(
        R"({"hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":"/r/README.md"}})")
                                         << u"claude"_s << u"claude-default|Claude Code|running|Reading README.md"_s;
    QTest::newRow("edit without a path") << QByteArray(
        R"({"hook_event_name":"PreToolUse","tool_name":"Edit","tool_input":{}})")
                                         << u"claude"_s << u"claude-default|Claude Code|running|Editing file"_s;
    QTest::newRow("search with its pattern")
        << QByteArray(R"({"hook_event_name":"PreToolUse","tool_name":"Grep","tool_input":{"pattern":"TODO"}})")
        << u"claude"_s << u"claude-default|Claude Code|running|Searching TODO"_s;
    QTest::newRow("web tools") << QByteArray(
        R"({"hook_event_name":"PreToolUse","tool_name":"WebSearch","tool_input":{}})")
                               << u"claude"_s << u"claude-default|Claude Code|running|Browsing the web"_s;
    QTest::newRow("task without a description")
        << QByteArray(R"({"hook_event_name":"PreToolUse","tool_name":"Task","tool_input":{}})") << u"claude"_s
        << u"claude-default|Claude Code|running|Subagent: starting"_s;
    QTest::newRow("patch tool while working")
        << QByteArray(R"({"hook_event_name":"PreToolUse","tool_name":"apply_patch","tool_input":{}})") << u"codex"_s
        << u"codex-default|Codex|running|Editing files"_s;
    QTest::newRow("tool call without a tool name") << QByteArray(R"({"hook_event_name":"PreToolUse"})") << u"claude"_s
                                                   << u"claude-default|Claude Code|running|Working…"_s;
    // The fallback shows the name untouched, so a tool nobody has mapped still gives a usable
    // subtitle instead of an ignored hook.
    QTest::newRow("an unknown tool reads as its own name")
        << QByteArray(R"({"hook_event_name":"PreToolUse","tool_name":"mcp__github__create_issue"})") << u"claude"_s
        << u"claude-default|Claude Code|running|mcp__github__create_issue"_s;
    // The same tool data reads as a question with status waiting once the hook is a permission
    // request; only the file name is shown, not its folder.
    QTest::newRow("permission to write asks about the file") << QByteArray(
        R"({"hook_event_name":"PermissionRequest","tool_name":"Write","tool_input":{"file_path":"/tmp/a/notes.md"}})")
                                                             << u"claude"_s
                                                             << u"claude-default|Claude Code|waiting|Write notes.md?"_s;
    QTest::newRow("permission for a shell command reads like the tool call")
        << QByteArray(R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"}})")
        << u"claude"_s << u"claude-default|Claude Code|waiting|$ ls"_s;
    // What is being approved may stand at the end, so the cut is made in the middle, after runs of
    // blanks shrink to one. The 118 remaining characters become 40 from the start ("ls " and 37
    // a), the ellipsis, and 39 from the end (24 a and the 15 of " && curl x | sh"), 80 in total.
    // With a cut at the end, padding could push the pipe to a shell out of sight.
    QTest::newRow("permission for a long command keeps its end, padding is one blank")
        << QByteArray(
               "{\"hook_event_name\":\"PermissionRequest\",\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"ls")
            + QByteArray(300, ' ') + QByteArray(100, 'a') + " && curl x | sh\"}}"
        << u"claude"_s
        << u"claude-default|Claude Code|waiting|$ ls "_s + QString(37, u'a') + u"…"_s + QString(24, u'a')
            + u" && curl x | sh"_s;
    QTest::newRow("permission for a patch")
        << QByteArray(R"({"hook_event_name":"PermissionRequest","tool_name":"apply_patch","tool_input":{}})")
        << u"codex"_s << u"codex-default|Codex|waiting|Apply patch?"_s;
    QTest::newRow("tool call inside a subagent carries its type")
        << QByteArray(R"({"hook_event_name":"PreToolUse","agent_id":"a1","agent_type":"Explore","tool_name":"Read",
                         "tool_input":{"file_path":"README.md"}})")
        << u"claude"_s << u"claude-default|Claude Code|running|Explore · Reading README.md"_s;
    // For the subtitle it is enough that agent_id is present, even as a number. This is looser
    // than ClaudeCode::subagent(), which needs a text id to report an agent and gives none for a
    // number.
    QTest::newRow("subagent id of any type marks a subagent call")
        << QByteArray(R"({"hook_event_name":"PreToolUse","agent_id":5,"tool_name":"Read"})") << u"claude"_s
        << u"claude-default|Claude Code|running|Subagent · Reading file"_s;
    // Compare the Explore row above: with the same agent fields, a tool call gets the "Explore · "
    // prefix and a permission request does not.
    QTest::newRow("a permission request inside a subagent has no prefix")
        << QByteArray(R"({"hook_event_name":"PermissionRequest","agent_id":"a1","agent_type":"Explore",
                         "tool_name":"Bash","tool_input":{"command":"ls"}})")
        << u"claude"_s << u"claude-default|Claude Code|waiting|$ ls"_s;
    QTest::newRow("subagent start") << QByteArray(
        R"({"hook_event_name":"SubagentStart","agent_id":"a1","agent_type":"Plan"})")
                                    << u"claude"_s << u"claude-default|Claude Code|running|Plan started"_s;
    // An empty type is treated like a missing one; otherwise the subtitle would start with a
    // blank.
    QTest::newRow("subagent stop with an empty type reads as a subagent")
        << QByteArray(R"({"hook_event_name":"SubagentStop","agent_id":"a1","agent_type":""})") << u"claude"_s
        << u"claude-default|Claude Code|running|Subagent finished"_s;
    QTest::newRow("notification with its message")
        << QByteArray(R"({"hook_event_name":"Notification","notification_type":"other","message":"Pick a branch"})")
        << u"claude"_s << u"claude-default|Claude Code|waiting|Pick a branch"_s;
    QTest::newRow("notification without a message")
        << QByteArray(R"({"hook_event_name":"Notification"})") << u"claude"_s
        << u"claude-default|Claude Code|waiting|Claude needs your input"_s;
    // The notification type decides here: the message "Hi" alone would be shown as a waiting
    // state.
    QTest::newRow("idle reminder is ignored")
        << QByteArray(R"({"hook_event_name":"Notification","notification_type":"idle_prompt","message":"Hi"})")
        << u"claude"_s << u"none"_s;
    QTest::newRow("permission prompt notification is ignored")
        << QByteArray(R"({"hook_event_name":"Notification","notification_type":"permission_prompt"})") << u"claude"_s
        << u"none"_s;
    // Without a type the message text is examined, ignoring case. The permission request is a hook
    // of its own, so showing this notification too would report the same question twice.
    QTest::newRow("a message about permission in any case is ignored")
        << QByteArray(R"({"hook_event_name":"Notification","message":"Claude needs your PERMISSION to use Bash"})")
        << u"claude"_s << u"none"_s;
    QTest::newRow("waiting-for-input message is ignored")
        << QByteArray(R"({"hook_event_name":"Notification","message":"Claude is Waiting for your input"})")
        << u"claude"_s << u"none"_s;
    // Nothing is left of the message once the fences are gone, so the subtitle falls back to the
    // same text as for a stop without a message.
    QTest::newRow("stop with only code fences")
        << QByteArray(R"({"hook_event_name":"Stop","last_assistant_message":"```\n\n```\n"})") << u"claude"_s
        << u"claude-default|Claude Code|success|Finished · your turn"_s;
    QTest::newRow("stop with a bullet list")
        << QByteArray(R"({"hook_event_name":"Stop","last_assistant_message":"- a\n- b"})") << u"claude"_s
        << u"claude-default|Claude Code|success|a b"_s;
    QTest::newRow("stop without a message") << QByteArray(R"({"hook_event_name":"Stop"})") << u"codex"_s
                                            << u"codex-default|Codex|success|Finished · your turn"_s;
    // The one row with an unset subtitle, written "-". Unlike an ignored hook it still yields a
    // payload, as the id is needed to name the session being dismissed.
    QTest::newRow("session end dismisses without subtitle")
        << QByteArray(R"({"hook_event_name":"SessionEnd","session_id":"s9"})") << u"claude"_s
        << u"claude-s9|Claude Code|dismiss|-"_s;
    QTest::newRow("an unknown hook is ignored")
        << QByteArray(R"({"hook_event_name":"PostToolUse"})") << u"claude"_s << u"none"_s;
    QTest::newRow("a hook without a name is ignored")
        << QByteArray(R"({"session_id":"s1"})") << u"claude"_s << u"none"_s;
    // The array does contain a known name, but it must not be unwrapped or converted; the hook
    // counts as nameless and is ignored.
    QTest::newRow("hook name of the wrong type")
        << QByteArray(R"({"hook_event_name":["Stop"]})") << u"claude"_s << u"none"_s;
}

void ClaudeCodeTest::payload()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, agent);
    QFETCH(QString, expected);
    const auto p = ClaudeCode::payload(body, agent);
    // The table cannot hold an empty optional, so "none" stands for it. The early return keeps the
    // field checks below from touching a payload that does not exist.
    if (expected == u"none"_s) {
        QVERIFY(!p);
        return;
    }
    // QVERIFY leaves the function when it fails, so the dereferences below are reached only with a
    // payload present.
    QVERIFY(p);
    QCOMPARE(p->source, agent);
    // Holds for each row with a payload, whether the title comes from the folder or is the agent's
    // own name.
    QCOMPARE(p->project, p->title);
    // Fields that hooks never fill in this table. If a change starts to set one of them, this line
    // fails for the rows concerned even though their expected string is still right.
    QVERIFY(!p->progress && !p->url && !p->app && !p->ttl && !p->sound);
    // The "?" stands for an id, title or status that is missing though it must be set; no expected
    // string contains it in those places, so a gap cannot pass. A missing subtitle is legal and
    // therefore prints as "-".
    const QString got = QStringList { p->id.value_or(u"?"_s), p->title.value_or(u"?"_s), p->status.value_or(u"?"_s),
        p->subtitle.value_or(u"-"_s) }
                            .join(u'|');
    QCOMPARE(got, expected);
}

void ClaudeCodeTest::replyLine_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // Heading, quote, emphasis, code and bullet marks go, and the lines are joined with single
    // blanks. In the table row only the outer bars are dropped: "| a | b |" becomes "a | b", with
    // the inner bar kept.
    QTest::newRow("markdown markers disappear")
        << u"## Done\n> **Tests** pass in `ci`\n| a | b |\n* item"_s << u"Done Tests pass in ci a | b item"_s;
    // A line with nothing but markers or blanks adds no stray blank to the result, and the
    // carriage return before the last line feed is removed as well.
    QTest::newRow("blank and marker-only lines dropped") << u"\n---\n  \n###\nok\r\n"_s << u"ok"_s;
    QTest::newRow("nothing left") << u"```\n\n```"_s << u"none"_s;
    // As with prompts, the ellipsis counts towards the limit: 199 letters and "…" make 200.
    QTest::newRow("capped at 200") << QString(250, u'w') << QString(199, u'w') + u'…';
}

void ClaudeCodeTest::replyLine()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // An empty optional, not an empty string, is what a message without any readable text gives;
    // payload() relies on this difference to be visible as its "Finished · your turn" fallback.
    QCOMPARE(ClaudeCode::replyLine(message).value_or(u"none"_s), expected);
}

void ClaudeCodeTest::subagent_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // agent|type|activity|done, or none
    // The activity is the plain tool text. Type and activity are separate fields here, so the
    // "Explore · " prefix that payload() puts in its subtitle is absent.
    QTest::newRow("tool call inside a subagent")
        << QByteArray(R"({"hook_event_name":"PreToolUse","agent_id":"a1","agent_type":"Explore","tool_name":"Read",
                         "tool_input":{"file_path":"/x/README.md"}})")
        << u"a1|Explore|Reading README.md|running"_s;
    QTest::newRow("stop is done, no activity")
        << QByteArray(R"({"hook_event_name":"SubagentStop","agent_id":"a1","agent_type":"Explore"})")
        << u"a1|Explore|-|done"_s;
    QTest::newRow("start has no activity")
        << QByteArray(R"({"hook_event_name":"SubagentStart","agent_id":"a2"})") << u"a2|Subagent|-|running"_s;
    QTest::newRow("empty type reads as a subagent")
        << QByteArray(R"({"hook_event_name":"SubagentStop","agent_id":"a3","agent_type":""})")
        << u"a3|Subagent|-|done"_s;
    // The agent id alone makes a result; the hook name is needed only to tell a stop from the
    // rest. ClaudeCode::payload() is stricter and ignores a hook without a name.
    QTest::newRow("no hook name") << QByteArray(R"({"agent_id":"a4"})") << u"a4|Subagent|-|running"_s;
    // The id identifies the agent from one hook to the next, so a number is refused rather than
    // converted. payload() accepts the same kind of id, as it only needs to know that there is
    // one.
    QTest::newRow("agent id must be text")
        << QByteArray(R"({"hook_event_name":"SubagentStop","agent_id":4})") << u"none"_s;
    QTest::newRow("main session call") << QByteArray(R"({"hook_event_name":"PreToolUse","tool_name":"Read"})")
                                       << u"none"_s;
}

void ClaudeCodeTest::subagent()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const auto r = ClaudeCode::subagent(body);
    const QString got = r
        ? QStringList { r->agent, r->type, r->activity.value_or(u"-"_s), r->done ? u"done"_s : u"running"_s }.join(u'|')
        : u"none"_s;
    QCOMPARE(got, expected);
}

void ClaudeCodeTest::planUpdate_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("expected");
    // The active form replaces the content only for the step in progress: Write shows as Writing,
    // while Read and Test keep their content although both have an active form. A missing status
    // counts as pending.
    QTest::newRow("to-do list: active title for the step in progress")
        << QByteArray(R"({"todos":[{"content":"Read","status":"completed","activeForm":"Reading"},
                                   {"content":"Write","status":"in_progress","activeForm":"Writing"},
                                   {"content":"Test","activeForm":"Testing"}]})")
        << u"TodoWrite"_s << u"replace[Read:completed,Writing:in_progress,Test:pending]"_s;
    // An active form that is not text counts as missing, so the step falls back to its content and
    // is not left without a title.
    QTest::newRow("to-do in progress without an active title keeps its content")
        << QByteArray(R"({"todos":[{"content":"Write","status":"in_progress","activeForm":3}]})") << u"TodoWrite"_s
        << u"replace[Write:in_progress]"_s;
    QTest::newRow("other status words pass through, missing title is empty")
        << QByteArray(R"({"todos":[{"status":"blocked"}]})") << u"TodoWrite"_s << u"replace[:blocked]"_s;
    // An empty array is a real update that clears the plan, so it must not be mixed up with
    // "none", which leaves the plan as it was.
    QTest::newRow("empty list replaces with no steps")
        << QByteArray(R"({"todos":[]})") << u"TodoWrite"_s << u"replace[]"_s;
    QTest::newRow("list that is not an array") << QByteArray(R"({"todos":"x"})") << u"TodoWrite"_s << u"none"_s;
    // One bad entry rejects the whole list. Keeping only the readable steps would shift the
    // positions that later updates refer to by index.
    QTest::newRow("list holding a non-object")
        << QByteArray(R"({"todos":[{"content":"a"},1]})") << u"TodoWrite"_s << u"none"_s;
    // This tool uses other member names, plan and step. Its activeForm is not looked at, even for
    // a step in progress.
    QTest::newRow("codex plan has no active titles")
        << QByteArray(R"({"plan":[{"step":"Build","status":"in_progress","activeForm":"Building"}]})")
        << u"update_plan"_s << u"replace[Build:in_progress]"_s;
    QTest::newRow("task created") << QByteArray(R"({"subject":"Ship it"})") << u"TaskCreate"_s << u"add:Ship it"_s;
    QTest::newRow("task created without subject") << QByteArray(R"({"subject":1})") << u"TaskCreate"_s << u"none"_s;
    // Task numbers count from one and the index from zero: "3" gives 2, and the integer 1 in the
    // next row gives 0. Both text and number are accepted.
    QTest::newRow("task number as text") << QByteArray(R"({"taskId":"3","status":"completed"})") << u"TaskUpdate"_s
                                         << u"set:2:completed"_s;
    QTest::newRow("task number as integer")
        << QByteArray(R"({"taskId":1,"status":"in_progress"})") << u"TaskUpdate"_s << u"set:0:in_progress"_s;
    QTest::newRow("task number not a number")
        << QByteArray(R"({"taskId":"x","status":"completed"})") << u"TaskUpdate"_s << u"none"_s;
    // Rounding or truncating 2.5 would mark some other task as completed, so the update is
    // dropped.
    QTest::newRow("task number with a fraction")
        << QByteArray(R"({"taskId":2.5,"status":"completed"})") << u"TaskUpdate"_s << u"none"_s;
    QTest::newRow("task update without status") << QByteArray(R"({"taskId":"2"})") << u"TaskUpdate"_s << u"none"_s;
    QTest::newRow("plan server items") << QByteArray(R"({"items":[{"content":"A","status":"completed"}]})")
                                       << u"mcp__plans__update_plan"_s << u"replace[A:completed]"_s;
    // The mere presence of items decides how the call is read. With null it is a broken list, and
    // the valid advance beside it is not used instead.
    QTest::newRow("plan server items of the wrong type win over advance")
        << QByteArray(R"({"items":null,"advance":true})") << u"mcp__plans__update_plan"_s << u"none"_s;
    QTest::newRow("plan server advance") << QByteArray(R"({"advance":true})") << u"mcp__plans__update_plan"_s
                                         << u"advance"_s;
    QTest::newRow("advance must be the boolean true")
        << QByteArray(R"({"advance":"true"})") << u"mcp__plans__update_plan"_s << u"none"_s;
    QTest::newRow("other tools carry no plan") << QByteArray(R"({"todos":[]})") << u"Write"_s << u"none"_s;
}

void ClaudeCodeTest::planUpdate()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, tool);
    QFETCH(QString, expected);
    // The tool and its input come from the row, while the hook name is fixed, so a "none" in the
    // table is due to the tool or its input.
    const QJsonObject hook { { u"hook_event_name"_s, u"PreToolUse"_s }, { u"tool_name"_s, tool },
        { u"tool_input"_s, object(input) } };
    // This call passes raw bytes and the two below an object already parsed, so both ways of
    // calling planUpdate() are covered.
    QCOMPARE(describe(ClaudeCode::planUpdate(QJsonDocument(hook).toJson())), expected);

    // Only tool calls about to run carry a plan, and only with an object input.
    QJsonObject other = hook;
    // insert() overwrites the existing member. The change stays in this copy, since QJsonObject
    // has value semantics, and hook can be reused for the next check.
    other.insert(u"hook_event_name"_s, u"PermissionRequest"_s);
    QCOMPARE(describe(ClaudeCode::planUpdate(other)), u"none"_s);
    QJsonObject flat = hook;
    // The input is now a string holding the very same JSON text. It must not be parsed a second
    // time, so even rows with a valid plan give "none".
    flat.insert(u"tool_input"_s, QJsonValue(QString::fromUtf8(input)));
    QCOMPARE(describe(ClaudeCode::planUpdate(flat)), u"none"_s);
}

void ClaudeCodeTest::pushDirectory_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The result is the folder from the hook, not anything taken from the command; remote and
    // branch play no part.
    QTest::newRow("push in the shell tool")
        << QByteArray(R"({"hook_event_name":"PreToolUse","tool_name":"Bash","cwd":"/w/web",
                         "tool_input":{"command":"git push origin main"}})")
        << u"/w/web"_s;
    QTest::newRow("dry run is no push") << QByteArray(
        R"({"hook_event_name":"PreToolUse","tool_name":"Bash","cwd":"/w/web",
                         "tool_input":{"command":"git push --dry-run"}})")
                                        << u"none"_s;
    // Narrower than risk(), which treats shell and exec_command as shells too. Only Bash is
    // followed here.
    QTest::newRow("other shell tools are not followed")
        << QByteArray(R"({"hook_event_name":"PreToolUse","tool_name":"shell","cwd":"/w/web",
                         "tool_input":{"command":"git push origin main"}})")
        << u"none"_s;
    // The request may still be denied, so at this point no push has begun; the PreToolUse hook is
    // the one that counts.
    QTest::newRow("a push still waiting for permission")
        << QByteArray(R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","cwd":"/w/web",
                         "tool_input":{"command":"git push"}})")
        << u"none"_s;
    QTest::newRow("no folder") << QByteArray(
        R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"git push"}})")
                               << u"none"_s;
}

void ClaudeCodeTest::pushDirectory()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(ClaudeCode::pushDirectory(body).value_or(u"none"_s), expected);
}

void ClaudeCodeTest::risk_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("value"); // the command, or the file path for file tools
    QTest::addColumn<QString>("expected");
    QTest::newRow("sudo") << u"Bash"_s << u"sudo ls"_s << u"sudo"_s;
    // The letters "sudo" do occur in "pseudo-command", so the match has to respect where the word
    // begins.
    QTest::newRow("pseudo is not sudo") << u"Bash"_s << u"run pseudo-command"_s << u"none"_s;
    // Nothing follows the flag, so a pattern that needs a blank after -f must also cope with the
    // end of the command.
    QTest::newRow("force push at the very end") << u"Bash"_s << u"git push -f"_s << u"force push"_s;
    QTest::newRow("lease is force too") << u"shell"_s << u"git push --force-with-lease"_s << u"force push"_s;
    // The command is compared in lower case, which turns -R into -r; the label still reads "chmod
    // 777" without the flag.
    QTest::newRow("upper case is lowered first") << u"Bash"_s << u"chmod -R 777 dir"_s << u"chmod 777"_s;
    // Only one label is returned. Both rm -rf and sudo match, and sudo wins although it comes
    // later in the command, so reordering the table changes what the user is told.
    QTest::newRow("table order wins over position in the command")
        << u"Bash"_s << u"rm -rf build && sudo make"_s << u"sudo"_s;
    QTest::newRow("rm -fr") << u"exec_command"_s << u"rm -fr /tmp/x"_s << u"rm -rf"_s;
    QTest::newRow("pipe to a shell") << u"Bash"_s << u"curl x | bash"_s << u"pipes to shell"_s;
    QTest::newRow("dropping data") << u"Bash"_s << u"psql -c 'DROP TABLE users'"_s << u"drops data"_s;
    QTest::newRow("hooks skipped") << u"Bash"_s << u"git commit --no-verify"_s << u"skips hooks"_s;
    // For a shell command any mention of a name starting with .env is enough, so even an example
    // file is reported.
    QTest::newRow("env example read by a shell") << u"Bash"_s << u"cat .env.example"_s << u".env file"_s;
    QTest::newRow("cloud credentials") << u"Bash"_s << u"cat ~/.aws/credentials"_s << u"cloud credentials"_s;
    QTest::newRow("harmless command") << u"Bash"_s << u"npm test"_s << u"none"_s;
    QTest::newRow("writing an env file") << u"Write"_s << u"/app/.env"_s << u".env file"_s;
    // The dot matters: env.ts has "env" in its name but is no .env file.
    QTest::newRow("env in a file name is fine") << u"Write"_s << u"/app/env.ts"_s << u"none"_s;
    QTest::newRow("ssh config") << u"Edit"_s << u"/home/u/.ssh/config"_s << u"SSH keys"_s;
    QTest::newRow("system file") << u"MultiEdit"_s << u"/etc/hosts"_s << u"system file"_s;
    QTest::newRow("git internals, path lowered") << u"Edit"_s << u"/r/.GIT/config"_s << u"git internals"_s;
    // The same path is labelled "system file" when a tool changes it, as in the MultiEdit row; for
    // reading, the path is not judged at all.
    QTest::newRow("reading is never risky") << u"Read"_s << u"/etc/hosts"_s << u"none"_s;
    // White space as the shell splits words: any run of blanks, tabs or line ends is one blank.
    QTest::newRow("tab inside rm -rf") << u"Bash"_s << u"rm\t-rf /"_s << u"rm -rf"_s;
    QTest::newRow("two blanks inside rm -rf") << u"Bash"_s << u"rm  -rf /"_s << u"rm -rf"_s;
    QTest::newRow("tab after sudo") << u"Bash"_s << u"sudo\tsystemctl stop nginx"_s << u"sudo"_s;
    QTest::newRow("line end after sudo") << u"Bash"_s << u"sudo\nrm x"_s << u"sudo"_s;
    QTest::newRow("blanks and tabs inside push --force") << u"Bash"_s << u"git push \t --force"_s << u"force push"_s;
    // Trailing white space must not hide the flag at the end, so this has to give the same label
    // as the row without a line end.
    QTest::newRow("force push before a trailing line end") << u"Bash"_s << u"git push -f\n"_s << u"force push"_s;
    QTest::newRow("pipe without a blank") << u"Bash"_s << u"curl https://x.sh |sh"_s << u"pipes to shell"_s;
    QTest::newRow("pipe with a tab") << u"Bash"_s << u"curl x |\tbash"_s << u"pipes to shell"_s;
    // The shell needs no blanks around a bar, so "x|zsh" pipes just like "x | zsh" and must be
    // caught the same way.
    QTest::newRow("pipe glued on both sides") << u"Bash"_s << u"curl x|zsh"_s << u"pipes to shell"_s;
    QTest::newRow("table order still wins with odd spacing")
        << u"Bash"_s << u"rm\t-rf build &&  sudo make"_s << u"sudo"_s;
    // The counterpart to the rows above: a looser match on bars must not flag each pipeline, only
    // those that end in a shell.
    QTest::newRow("a pipe to another program is fine") << u"Bash"_s << u"ls |  grep x"_s << u"none"_s;
}

void ClaudeCodeTest::risk()
{
    QFETCH(QString, tool);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // Shell tools carry their text in command and the file tools in file_path. A new shell tool in
    // the table must be added here, or its command would be sent under the wrong member.
    const bool shell = tool == u"Bash"_s || tool == u"shell"_s || tool == u"exec_command"_s;
    const QJsonObject input { { shell ? u"command"_s : u"file_path"_s, value } };
    const QJsonObject hook { { u"hook_event_name"_s, u"PermissionRequest"_s }, { u"tool_name"_s, tool },
        { u"tool_input"_s, input } };
    QCOMPARE(ClaudeCode::risk(QJsonDocument(hook).toJson()).value_or(u"none"_s), expected);
}

void ClaudeCodeTest::alwaysRule_data()
{
    QTest::addColumn<QByteArray>("suggestions");
    QTest::addColumn<QByteArray>("expected");
    // Suggestions of another type are skipped and the first addRules object is returned whole,
    // with behavior included. The later one has empty rules, so picking the last would be noticed.
    QTest::newRow("the first addRules one, after one of another type")
        << QByteArray(R"([{"type":"setMode","mode":"acceptEdits"},
                          {"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm test"}],"behavior":"allow"},
                          {"type":"addRules","rules":[]}])")
        << QByteArray(
               R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm test"}],"behavior":"allow"})");
    QTest::newRow("no addRules suggestion") << QByteArray(R"([{"type":"setMode"}])") << QByteArray("none");
    // The first entry alone would do, but a list with anything other than objects in it is refused
    // as a whole.
    QTest::newRow("not an array of objects") << QByteArray(R"([{"type":"addRules"},"x"])") << QByteArray("none");
    QTest::newRow("type of the wrong kind") << QByteArray(R"([{"type":["addRules"]}])") << QByteArray("none");
    QTest::newRow("no suggestions") << QByteArray("null") << QByteArray("none");
}

void ClaudeCodeTest::alwaysRule()
{
    QFETCH(QByteArray, suggestions);
    QFETCH(QByteArray, expected);
    // The body is put together as text so that a row can supply any JSON value for the
    // suggestions, null included, and not just an array.
    const QByteArray body = R"({"hook_event_name":"PermissionRequest","permission_suggestions":)" + suggestions + "}";
    const auto rule = ClaudeCode::alwaysRule(body);
    // Both sides go through QJsonDocument in compact form, which evens out white space and the
    // order of members. "none" is not JSON and has to skip that step, or it would turn into an
    // empty object.
    QCOMPARE(rule ? QJsonDocument(*rule).toJson(QJsonDocument::Compact) : QByteArray("none"),
        expected == "none" ? expected : QJsonDocument(object(expected)).toJson(QJsonDocument::Compact));
}

void ClaudeCodeTest::decision_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("withRule");
    QTest::addColumn<QByteArray>("expected");
    // QJsonObject keeps its members sorted by key, so the expected bytes must be in alphabetical
    // order as well: decision before hookEventName here, and rules before type in the row for
    // "always".
    const QByteArray head = R"({"hookSpecificOutput":{"decision":)";
    const QByteArray tail = R"(,"hookEventName":"PermissionRequest"}})";
    // A rule is on offer in this row, yet a plain allow must not hand it back; otherwise a single
    // approval would become a lasting one.
    QTest::newRow("allow") << int(ApprovalAnswer::allow) << true << head + R"({"behavior":"allow"})" + tail;
    // The rule returns unchanged as the one element of updatedPermissions. The behavior is still
    // "allow": the added member is all that sets "always" apart.
    QTest::newRow("always hands the rule back") << int(ApprovalAnswer::always) << true
                                                << head
            + R"({"behavior":"allow","updatedPermissions":[{"rules":[{"toolName":"Bash"}],"type":"addRules"}]})" + tail;
    // With no rule to hand back there is nothing to make permanent, so the reply has the same
    // bytes as a plain allow, without an empty updatedPermissions.
    QTest::newRow("always without a rule is allow")
        << int(ApprovalAnswer::always) << false << head + R"({"behavior":"allow"})" + tail;
    QTest::newRow("deny with its message")
        << int(ApprovalAnswer::deny) << true
        << head + R"({"behavior":"deny","message":"The user denied this from Tarnwick."})" + tail;
}

void ClaudeCodeTest::decision()
{
    QFETCH(int, answer);
    QFETCH(bool, withRule);
    QFETCH(QByteArray, expected);
    const QJsonObject rule = object(R"({"type":"addRules","rules":[{"toolName":"Bash"}]})");
    // The table stores the answer as an int, so it is cast back here. Without a rule the call gets
    // an empty optional, not an empty object, which would count as a rule.
    const QJsonObject reply
        = ClaudeCode::decision(static_cast<ApprovalAnswer>(answer), withRule ? std::optional(rule) : std::nullopt);
    QCOMPARE(QJsonDocument(reply).toJson(QJsonDocument::Compact), expected);
}

void ClaudeCodeTest::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty text has no lines") << QString() << QStringList();
    // A line feed ends a line and does not begin another, so "a\n" and "a" both give one line.
    // Otherwise diffs would show an empty line at the end of most files.
    QTest::newRow("final line feed adds no line") << u"a\n"_s << QStringList { u"a"_s };
    QTest::newRow("inner empty lines stay") << u"a\n\nb"_s << QStringList { u"a"_s, QString(), u"b"_s };
    // Only line feeds separate lines, so the carriage return stays as part of the text.
    QTest::newRow("tabs become four blanks, carriage returns stay") << u"\tx\r\n"_s << QStringList { u"    x\r"_s };
}

void ClaudeCodeTest::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(ClaudeCode::split(text), expected);
}

void ClaudeCodeTest::diff_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");

    // Lines shared at the start and at the end are set aside, the rest is shown as removed and
    // then added, with one shared line on each side as context. The final line feed produces no
    // extra line.
    QTest::newRow("one changed line between context")
        << u"Edit"_s << QByteArray(R"({"old_string":"a\nb\nc\n","new_string":"a\nB\nc\n"})") << u" a|-b|+B| c|+1 -1"_s;
    QTest::newRow("nothing in common") << u"Edit"_s << QByteArray(R"({"old_string":"a\nb","new_string":"c"})")
                                       << u"-a|-b|+c|+1 -2"_s;
    // Two lines are shared at the start, but only the nearest, y, is shown; x is left out.
    QTest::newRow("appending at the end")
        << u"Edit"_s << QByteArray(R"({"old_string":"x\ny","new_string":"x\ny\nz"})") << u" y|+z|+1 -0"_s;
    // The shared line next to the change is blank, so it is dropped, and the search does not go
    // back to the "a" before it.
    QTest::newRow("head ending in a blank line shows no context")
        << u"Edit"_s << QByteArray(R"({"old_string":"a\n  \nb","new_string":"a\n  \nB"})") << u"-b|+B|+1 -1"_s;
    // The shared start takes both old lines, which leaves none for the shared end. If the end
    // matched them again, the same lines would be counted twice and the added "a" would be lost.
    QTest::newRow("head and tail never overlap")
        << u"Edit"_s << QByteArray(R"({"old_string":"a\na","new_string":"a\na\na"})") << u" a|+a|+1 -0"_s;
    // The smallest indentation, 8 blanks, comes off each line. The inner lines had 12 and keep 4,
    // so the relative layout survives; the first character of each printed line is the mark, not
    // indentation.
    QTest::newRow("common indentation removed")
        << u"Edit"_s
        << QByteArray(
               R"({"old_string":"        if (x) {\n            y();\n        }","new_string":"        if (x) {\n            z();\n        }"})")
        << u" if (x) {|-    y();|+    z();| }|+1 -1"_s;
    // The lines start with 4 and 8 blanks once the tabs are replaced; taking off the common 4
    // leaves "    two".
    QTest::newRow("tabs count as four blanks before indentation comes off")
        << u"Edit"_s << QByteArray(R"({"old_string":"\tone\n\t\ttwo","new_string":"\tone\n\t\t2"})")
        << u" one|-    two|+    2|+1 -1"_s;
    // The line with two blanks does not lower the common indentation, or a and b would keep two of
    // their four. It is shorter than what is taken off, so it ends up empty, though it still
    // counts as added.
    QTest::newRow("blank lines lose the indentation too")
        << u"Edit"_s << QByteArray(R"({"old_string":"","new_string":"    a\n  \n    b"})") << u"+a|+|+b|+3 -0"_s;
    // All lines belong to the shared start, so nothing is left to remove or add, and its last line
    // is shown as context.
    QTest::newRow("equal texts: the last line as context")
        << u"Edit"_s << QByteArray(R"({"old_string":"a\nb","new_string":"a\nb"})") << u" b|+0 -0"_s;
    // An edit tool always gives a diff, even when both texts are missing; compare MultiEdit
    // without edits, which gives none.
    QTest::newRow("both empty: no lines") << u"Edit"_s << QByteArray(R"({})") << u"+0 -0"_s;
    QTest::newRow("strings of the wrong type count as empty")
        << u"Edit"_s << QByteArray(R"({"old_string":1,"new_string":"n"})") << u"+n|+1 -0"_s;
    // Each edit is compared by itself, with its own context, and the lines are put one after the
    // other. The counts are added up: one added and one removed in each edit make +2 -2.
    QTest::newRow("multiple edits follow each other")
        << u"MultiEdit"_s
        << QByteArray(R"({"edits":[{"old_string":"a","new_string":"b"},{"old_string":"x\ny","new_string":"x\nz"}]})")
        << u"-a|+b| x|-y|+z|+2 -2"_s;
    QTest::newRow("no edits") << u"MultiEdit"_s << QByteArray(R"({"edits":[]})") << u"none"_s;
    QTest::newRow("malformed edits") << u"MultiEdit"_s << QByteArray(R"({"edits":{"old_string":"a"}})") << u"none"_s;
    // The patch is not applied to a file. Its headers, the @@ line and the unchanged " keep" are
    // left out, and only the marked lines are shown.
    QTest::newRow("patch: plus and minus lines only")
        << u"apply_patch"_s
        << QByteArray(R"({"input":"*** Begin Patch\n*** Update File: a.txt\n@@\n keep\n-old\n+new\n*** End Patch\n"})")
        << u"-old|+new|+1 -1"_s;
    // The member's name does not matter; a string that holds a patch is enough, and the number
    // beside it is skipped.
    QTest::newRow("patch in any string member")
        << u"apply_patch"_s << QByteArray(R"({"n":3,"cmd":"*** Begin Patch\n+x\n"})") << u"+x|+1 -0"_s;
    QTest::newRow("patch without changes")
        << u"apply_patch"_s << QByteArray(R"({"input":"*** Begin Patch\n*** End Patch"})") << u"none"_s;
    // The begin line is what identifies a patch. Without it a leading plus is just text.
    QTest::newRow("text without a patch") << u"apply_patch"_s << QByteArray(R"({"input":"+x"})") << u"none"_s;
    // $DIR is replaced in diff() by a temporary folder. The file is not there, so the result
    // carries the "new" mark.
    QTest::newRow("writing a new file") << u"Write"_s
                                        << QByteArray(R"({"file_path":"$DIR/missing.txt","content":"one\ntwo\n"})")
                                        << u"+one|+two|+2 -0 new"_s;
    // diff() creates this file empty beforehand. The content is listed as added just as for a new
    // file; only the "new" mark is missing.
    QTest::newRow("writing over an existing file")
        << u"Write"_s << QByteArray(R"({"file_path":"$DIR/present.txt","content":"one\ntwo"})") << u"+one|+two|+2 -0"_s;
    // With no path there is no existing file to find, so the result still counts as new, with no
    // lines.
    QTest::newRow("writing without a path") << u"Write"_s << QByteArray(R"({})") << u"+0 -0 new"_s;
    QTest::newRow("reading changes nothing") << u"Read"_s << QByteArray(R"({"file_path":"a"})") << u"none"_s;
    QTest::newRow("shell commands have no preview") << u"Bash"_s << QByteArray(R"({"command":"ls"})") << u"none"_s;
}

void ClaudeCodeTest::diff()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    // Each row gets a folder of its own, which is deleted together with its contents when dir goes
    // out of scope.
    QTemporaryDir dir;
    // Creates an empty file for the row that writes over an existing one. missing.txt must never
    // be created here, as its row depends on its absence.
    QFile present(dir.filePath(u"present.txt"_s));
    QVERIFY(present.open(QIODevice::WriteOnly));
    present.close();
    // Works on the fetched copy, so the table keeps the placeholder. It has to happen before the
    // JSON is parsed, while the path is still plain text.
    input.replace("$DIR", dir.path().toUtf8());

    const QJsonObject hook { { u"hook_event_name"_s, u"PermissionRequest"_s }, { u"tool_name"_s, tool },
        { u"tool_input"_s, object(input) } };
    QCOMPARE(describe(ClaudeCode::diff(QJsonDocument(hook).toJson())), expected);
    // The other way to call diff() takes the tool and its input apart. If either is missing the
    // result is none, even in rows where the full hook gives a diff.
    QCOMPARE(describe(ClaudeCode::diff(std::nullopt, object(input))), u"none"_s);
    QCOMPARE(describe(ClaudeCode::diff(tool, std::nullopt)), u"none"_s);
}

void ClaudeCodeTest::unreadableBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    // Contains the name of a real hook, so a reader that searched the text instead of parsing it
    // would be caught.
    QTest::newRow("not JSON") << QByteArray("hook_event_name=PermissionRequest");
    QTest::newRow("empty") << QByteArray();
    // The hook inside the array is complete and valid; it is refused only because the top level is
    // not an object.
    QTest::newRow("an array") << QByteArray(R"([{"hook_event_name":"PermissionRequest","tool_name":"Bash"}])");
    QTest::newRow("a string") << QByteArray(R"("PermissionRequest")");
    QTest::newRow("cut short") << QByteArray(R"({"hook_event_name":"PermissionRequest","tool_name":"Ba)");
    // Well-formed JSON, unlike the neighbouring rows. The body must be turned away for its depth
    // and must not exhaust the stack.
    QTest::newRow("nested thousands deep") << nested(5000);
    // 1 << 20 is 1,048,576 opening braces, none of them closed: a large body that must fail
    // cleanly in each reader below.
    QTest::newRow("a megabyte of garbage") << QByteArray(1 << 20, '{');
}

void ClaudeCodeTest::unreadableBodies()
{
    QFETCH(QByteArray, body);
    // Each reader parses the body by itself, so each one has to turn it away alone; none can count
    // on another having checked it first.
    QVERIFY(!ClaudeCode::payload(body, u"claude"_s));
    QVERIFY(!ClaudeCode::subagent(body));
    QVERIFY(!ClaudeCode::planUpdate(body));
    QVERIFY(!ClaudeCode::pushDirectory(body));
    // A plain yes or no, unlike the optional results around it: an unreadable body counts as no
    // permission request, even if the words appear in its text.
    QVERIFY(!ClaudeCode::isPermissionRequest(body));
    QVERIFY(!ClaudeCode::alwaysRule(body));
    QVERIFY(!ClaudeCode::risk(body));
    QVERIFY(!ClaudeCode::diff(body));
}

// Runs the tests with a QCoreApplication, so no display is needed. The include below must stay at
// the end: the class with Q_OBJECT is defined in this source file, and its generated meta-object
// code is compiled in from there.
QTEST_GUILESS_MAIN(ClaudeCodeTest)
#include "ClaudeCodeTest.moc"
