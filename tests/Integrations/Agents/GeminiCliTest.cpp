// Gemini CLI: its hooks in settings.json, and an interactive session recorded
// from the real program (version 0.72.0) replayed through the hook route.

#include "Integrations/Agents/GeminiCli.h"

#include "common/Files.h"
#include "common/HookRig.h"
#include "common/StoreLookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// One recorded hook body a line, in the order the program sent them.
QList<QByteArray> recordedSession()
{
    QList<QByteArray> bodies;
    const QByteArray text = readBytes(
        qEnvironmentVariable("TARNWICK_SOURCE") + u"/tests/Integrations/Agents/fixtures/gemini/session.jsonl"_s);
    for (const QByteArray &line : text.split('\n')) {
        // Splitting leaves an empty piece after the last newline. The other lines are posted
        // exactly as recorded.
        if (!line.isEmpty())
            bodies.append(line);
    }
    return bodies;
}

// Bodies carry their own event name, so the test can tell from the body which state to expect. A
// body that doesn't parse gives an empty name.
QString eventName(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object().value(u"hook_event_name"_s).toString();
}

} // namespace

// Each test posts bodies to a fresh HookRig and reads the resulting entries from rig->state.
// Unlike with Copilot, no call is expected to stay open, so post hands back the reply itself and
// not the call.
class GeminiCliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HookRig> rig;

    // All events share one route; which one it is stands in hook_event_name. Pass a pointer for
    // finished where it matters that the reply was given at once, as an empty object alone could
    // also mean an unanswered call.
    QJsonObject post(const QByteArray &body, bool *finished = nullptr)
    {
        const auto call = rig->post(u"/hooks/gemini"_s, body);
        if (finished)
            *finished = call->finished;
        return call->body;
    }

    static inline const QString id = u"gemini-c13bec6d-a78a-4e88-87e9-4637cb6e3e9c"_s;

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<HookRig>();
        qunsetenv("GEMINI_CLI_HOME");
    }
    // Destroys the rig after each test or data row, even a failed one, so that two rigs never
    // exist at the same time.
    void cleanup() { rig.reset(); }

    // The session as the brell shows it after each hook. Nothing is ever
    // held: Gemini CLI's own dialog is where its permission is given.
    void recordedSessionIsLive()
    {
        const QList<QByteArray> bodies = recordedSession();
        QCOMPARE(bodies.size(), 9);
        // There is one expected state for each event name, so an event that occurs more than once
        // in the recording has to lead to the same status and subtitle every time. Events not
        // listed here, apart from the start and end of the session, are checked only for their
        // empty reply and for leaving no approval behind.
        const QHash<QString, std::pair<EventStatus, QString>> expected {
            { u"BeforeAgent"_s, { EventStatus::running, u"“RUN echo hi > hi.txt”"_s } },
            { u"BeforeTool"_s, { EventStatus::running, u"$ echo hi > hi.txt"_s } },
            { u"Notification"_s, { EventStatus::waiting, u"$ echo hi > hi.txt · answer in the terminal"_s } },
            { u"AfterTool"_s, { EventStatus::running, u"$ echo hi > hi.txt"_s } },
            { u"AfterAgent"_s, { EventStatus::success, u"Done."_s } },
        };
        for (const QByteArray &body : bodies) {
            const QString name = eventName(body);
            bool finished = false;
            QCOMPARE(post(body, &finished), QJsonObject());
            QVERIFY2(finished, qPrintable(name));
            // Holds for the Notification too: the entry turns to waiting, but there is nothing to
            // answer from Tarnwick.
            QVERIFY(rig->state->approvals().isEmpty());
            // A search of its own, since finding nothing is a valid outcome here: the entry
            // appears only after SessionStart and is gone after SessionEnd.
            const auto found = std::find_if(rig->state->events().begin(), rig->state->events().end(),
                [](const BrellEvent &e) { return e.id == id; });
            if (name == u"SessionStart"_s) {
                QVERIFY(found == rig->state->events().end());
            } else if (name == u"SessionEnd"_s) {
                QVERIFY(found == rig->state->events().end());
            } else if (expected.contains(name)) {
                // Has to stand before the lines below, which read through the iterator.
                QVERIFY2(found != rig->state->events().end(), qPrintable(name));
                QCOMPARE(found->source, u"gemini"_s);
                QCOMPARE(found->title, u"web"_s);
                QCOMPARE(found->status, expected[name].first);
                QCOMPARE(found->subtitle, expected[name].second);
            }
        }
    }

    void toolsReadAsClaudes_data()
    {
        QTest::addColumn<QJsonObject>("hook");
        QTest::addColumn<QString>("subtitle");
        // These tools are already on their way, so the subtitle says "Editing a.txt", where a
        // permission request from Copilot asks "Edit a.txt?".
        QTest::newRow("an edit") << QJsonObject { { u"tool_name"_s, u"replace"_s },
            { u"tool_input"_s, QJsonObject { { u"file_path"_s, u"/home/dev/web/a.txt"_s } } } }
                                 << u"Editing a.txt"_s;
        QTest::newRow("a new file") << QJsonObject { { u"tool_name"_s, u"write_file"_s },
            { u"tool_input"_s, QJsonObject { { u"file_path"_s, u"/home/dev/web/b.txt"_s } } } }
                                    << u"Editing b.txt"_s;
        QTest::newRow("a search") << QJsonObject { { u"tool_name"_s, u"grep_search"_s },
            { u"tool_input"_s, QJsonObject { { u"pattern"_s, u"TODO"_s } } } }
                                  << u"Searching TODO"_s;
        QTest::newRow("a tool of its own keeps its name") << QJsonObject { { u"tool_name"_s, u"update_topic"_s },
            { u"tool_input"_s, QJsonObject {} } } << u"update_topic"_s;
    }
    void toolsReadAsClaudes()
    {
        QFETCH(QJsonObject, hook);
        QFETCH(QString, subtitle);
        // Only the tool differs between the rows. With session_id "s1" the entry is found as
        // gemini-s1.
        hook.insert(u"hook_event_name"_s, u"BeforeTool"_s);
        hook.insert(u"session_id"_s, u"s1"_s);
        hook.insert(u"cwd"_s, u"/home/dev/web"_s);
        post(QJsonDocument(hook).toJson());
        QCOMPARE(eventById(*rig->state, u"gemini-s1"_s).subtitle, subtitle);
    }

    void otherNotificationsAreIgnored()
    {
        // The recorded session shows a Notification that makes an entry wait; one of type Info
        // must not create any entry.
        post(R"({"hook_event_name":"Notification","session_id":"s1","notification_type":"Info","message":"hi"})");
        post(R"({"hook_event_name":"PreCompress","session_id":"s1","trigger":"auto"})");
        QVERIFY(std::none_of(rig->state->events().begin(), rig->state->events().end(),
            [](const BrellEvent &e) { return e.source == u"gemini"_s; }));
    }

    // Tarnwick's entries go in beside the user's own, with Gemini CLI's
    // millisecond timeouts, and come out again exactly.
    void settingsFile()
    {
        const QString path = rig->env.home() + u"/.gemini/settings.json"_s;
        QCOMPARE(GeminiCli::settingsPath(), path);
        // The user's hook sits on BeforeTool, an event that Tarnwick also uses, and the security
        // block has nothing to do with hooks. Both have to survive connecting and disconnecting.
        const QByteArray mine
            = R"({"hooks":{"BeforeTool":[{"matcher":"run_shell_command","hooks":[{"type":"command","command":"audit"}]}]},)"
              R"("security":{"auth":{"selectedType":"gemini-api-key"}}})";
        writeBytes(path, mine);
        QVERIFY(!GeminiCli::install(7777));
        QVERIFY(GeminiCli::isInstalled());
        const QJsonObject hooks = readJson(path).value(u"hooks"_s).toObject();
        QCOMPARE(hooks.keys().size(), GeminiCli::hookEvents().size());
        const QJsonArray beforeTool = hooks.value(u"BeforeTool"_s).toArray();
        // The user's group keeps its place at index 0 and Tarnwick's is added after it.
        QCOMPARE(beforeTool.size(), 2);
        QCOMPARE(beforeTool.at(0).toObject().value(u"matcher"_s).toString(), u"run_shell_command"_s);
        const QJsonObject ours = beforeTool.at(1).toObject().value(u"hooks"_s).toArray().at(0).toObject();
        // 5000 ms is the same 5 s that Copilot's agentStop gets, written in the unit that this
        // file uses.
        QCOMPARE(ours.value(u"timeout"_s).toInt(), 5000);
        QVERIFY(ours.value(u"command"_s).toString().contains(u"http://127.0.0.1:7777/hooks/gemini "_s));
        // The backup holds the bytes from before the install, with the user's own formatting.
        QCOMPARE(readBytes(path + u".tarnwick-backup"_s), mine);

        QVERIFY(!GeminiCli::uninstall());
        QVERIFY(!GeminiCli::isInstalled());
        // Compares parsed content because rewriting may change the formatting. The user had only
        // BeforeTool, so equality also requires that the other events' keys are gone and not left
        // behind as empty arrays.
        QCOMPARE(readJson(path), QJsonDocument::fromJson(mine).object());

        qputenv("GEMINI_CLI_HOME", (rig->env.root() + u"/elsewhere"_s).toUtf8());
        // The variable replaces the home folder, so .gemini is still added below it, unlike
        // COPILOT_HOME, which replaces the dotted folder too.
        QCOMPARE(GeminiCli::settingsPath(), rig->env.root() + u"/elsewhere/.gemini/settings.json"_s);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(GeminiCliTest)
#include "GeminiCliTest.moc"
