/*
 * Checks the plain model types without a store: event status words, the JSON payload, agent plans,
 * CI runs and dev ports. Most tests are table driven: a _data function adds rows, and the function
 * of the same name runs once for each row and fetches the columns by name. Column names and types
 * must therefore agree between the two. An expected value that may be absent is either compared
 * with std::nullopt or written in the table as a special text that the test body translates.
 */
#include "Model/BrellEvent.h"

#include <QtTest/QTest>

// QTest stores table cells by meta type, so addColumn and QFETCH do not compile for these types
// without the declarations.
Q_DECLARE_METATYPE(AgentPlan)
Q_DECLARE_METATYPE(AgentPlan::Update)

namespace {

// Builds a plan from title and status pairs in the given order. The status is free text, so a row
// can hold a word the model does not know.
AgentPlan plan(std::initializer_list<std::pair<const char *, const char *>> steps)
{
    AgentPlan p;
    for (const auto &step : steps)
        p.steps.append({ QString::fromUtf8(step.first), QString::fromUtf8(step.second) });
    return p;
}

} // namespace

class BrellEventTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusRawValues()
    {
        // Each status must survive the trip to its raw word and back. The size check makes a
        // status added to the list show up here, and the two words after it show that matching is
        // case-sensitive and that "dismiss" is not a status.
        for (EventStatus s : allEventStatuses())
            QCOMPARE(eventStatusFromRaw(rawValue(s)), s);
        QCOMPARE(allEventStatuses().size(), 6);
        QCOMPARE(eventStatusFromRaw(QStringLiteral("Success")), std::nullopt);
        QCOMPARE(eventStatusFromRaw(QStringLiteral("dismiss")), std::nullopt);
    }

    void decode_data()
    {
        // Decoding is all or nothing: one known member of the wrong type loses the whole payload,
        // while unknown members are ignored whatever they hold. The valid column tells whether
        // decode() returned a value, not what is in it.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty object is a valid payload") << QByteArray("{}") << true;
        QTest::newRow("title of the wrong type invalidates all") << QByteArray("{\"title\": 3}") << false;
        QTest::newRow("array is not a payload") << QByteArray("[{\"title\":\"a\"}]") << false;
        QTest::newRow("string is not a payload") << QByteArray("\"a\"") << false;
        QTest::newRow("unknown member ignored") << QByteArray("{\"title\":\"a\",\"colour\":[1]}") << true;
        // Null is accepted even for a number member, where text such as "0.5" is refused.
        QTest::newRow("null counts as absent") << QByteArray("{\"subtitle\":null,\"progress\":null}") << true;
        QTest::newRow("progress as text") << QByteArray("{\"progress\":\"0.5\"}") << false;
        QTest::newRow("sound as number") << QByteArray("{\"sound\":0}") << false;
        QTest::newRow("ttl as bool") << QByteArray("{\"ttl\":true}") << false;
        QTest::newRow("truncated JSON") << QByteArray("{\"title\":\"a\"") << false;
        QTest::newRow("not JSON") << QByteArray("title=a") << false;
    }
    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QCOMPARE(EventPayload::decode(json).has_value(), valid);
    }

    void decodeMembers()
    {
        // Covers the conversions that the table leaves out: the whole number 2 is read as the
        // double 2.0, the explicit null gives no subtitle, and the unknown member "more" is
        // dropped without harm.
        const auto p = EventPayload::decode(
            "{\"id\":\"x\",\"source\":\"ci\",\"title\":\"T\",\"subtitle\":null,\"status\":\"Running\",\"progress\":0."
            "25,"
            "\"url\":\"https://e.x/"
            "a\",\"project\":\"web\",\"app\":\"org.gnome.Terminal\",\"ttl\":2,\"sound\":false,\"more\":1}");
        QVERIFY(p);
        QCOMPARE(p->id, QStringLiteral("x"));
        QCOMPARE(p->subtitle, std::nullopt);
        QCOMPARE(p->status, QStringLiteral("Running"));
        QCOMPARE(p->progress, 0.25);
        QCOMPARE(p->ttl, 2.0);
        QCOMPARE(p->sound, false);
        // Round trip keeps every member that has a value.
        QCOMPARE(EventPayload::decode(p->encode()), p);
    }

    void encodeWritesPresentMembersOnly()
    {
        EventPayload p;
        p.title = QStringLiteral("Build");
        // Absent members are left out and not written as null, so a payload with nothing set
        // encodes to an empty object.
        QCOMPARE(p.encode(), QByteArray("{\"title\":\"Build\"}"));
        QCOMPARE(EventPayload().encode(), QByteArray("{}"));
    }

    void planApply_data()
    {
        QTest::addColumn<AgentPlan>("before");
        QTest::addColumn<AgentPlan::Update>("update");
        QTest::addColumn<AgentPlan>("after");
        // Adding looks for unfinished work first. With A and B both completed the old steps are
        // dropped and C starts a new list as pending; a single pending step is enough to keep
        // them, as in the next row.
        QTest::newRow("add to a finished plan starts a new one")
            << plan({ { "A", "completed" }, { "B", "completed" } })
            << AgentPlan::Update(AgentPlan::Add { QStringLiteral("C") }) << plan({ { "C", "pending" } });
        QTest::newRow("add to an unfinished plan appends")
            << plan({ { "A", "completed" }, { "B", "pending" } })
            << AgentPlan::Update(AgentPlan::Add { QStringLiteral("C") })
            << plan({ { "A", "completed" }, { "B", "pending" }, { "C", "pending" } });
        QTest::newRow("add to an empty plan")
            << plan({}) << AgentPlan::Update(AgentPlan::Add { QStringLiteral("C") }) << plan({ { "C", "pending" } });
        QTest::newRow("deleted steps do not count as unfinished")
            << plan({ { "A", "completed" }, { "B", "deleted" } })
            << AgentPlan::Update(AgentPlan::Add { QStringLiteral("C") }) << plan({ { "C", "pending" } });
        QTest::newRow("set in range") << plan({ { "A", "pending" } })
                                      << AgentPlan::Update(AgentPlan::Set { 0, QStringLiteral("completed") })
                                      << plan({ { "A", "completed" } });
        // The index counts positions in the stored list, deleted steps included: index 1 is B
        // although A is no longer live. The status text is stored as given, even an unknown one
        // like "odd".
        QTest::newRow("set counts deleted steps") << plan({ { "A", "deleted" }, { "B", "pending" } })
                                                  << AgentPlan::Update(AgentPlan::Set { 1, QStringLiteral("odd") })
                                                  << plan({ { "A", "deleted" }, { "B", "odd" } });
        QTest::newRow("set -1 changes nothing")
            << plan({ { "A", "pending" } }) << AgentPlan::Update(AgentPlan::Set { -1, QStringLiteral("completed") })
            << plan({ { "A", "pending" } });
        QTest::newRow("set past the end changes nothing")
            << plan({ { "A", "pending" } }) << AgentPlan::Update(AgentPlan::Set { 1, QStringLiteral("completed") })
            << plan({ { "A", "pending" } });
        // Advancing takes two steps: the first step in progress becomes completed, then the first
        // pending one goes in progress. Either half may find nothing, as the next row shows.
        QTest::newRow("advance completes and starts the next")
            << plan({ { "A", "completed" }, { "B", "in_progress" }, { "C", "pending" } })
            << AgentPlan::Update(AgentPlan::Advance {})
            << plan({ { "A", "completed" }, { "B", "completed" }, { "C", "in_progress" } });
        QTest::newRow("advance with nothing in progress")
            << plan({ { "A", "pending" } }) << AgentPlan::Update(AgentPlan::Advance {})
            << plan({ { "A", "in_progress" } });
        // A is completed and C started, while B stays in progress, so a plan can still have two
        // steps under way afterwards.
        QTest::newRow("advance moves only the first of each")
            << plan({ { "A", "in_progress" }, { "B", "in_progress" }, { "C", "pending" }, { "D", "pending" } })
            << AgentPlan::Update(AgentPlan::Advance {})
            << plan({ { "A", "completed" }, { "B", "in_progress" }, { "C", "in_progress" }, { "D", "pending" } });
        QTest::newRow("replace") << plan({ { "A", "pending" } })
                                 << AgentPlan::Update(AgentPlan::Replace { plan({ { "X", "completed" } }).steps })
                                 << plan({ { "X", "completed" } });
    }
    void planApply()
    {
        QFETCH(AgentPlan, before);
        QFETCH(AgentPlan::Update, update);
        QFETCH(AgentPlan, after);
        // apply() changes the plan in place, so before holds the result from here on.
        before.apply(update);
        QCOMPARE(before.steps, after.steps);
    }

    void planDerived()
    {
        const AgentPlan deleted = plan({ { "A", "deleted" } });
        QVERIFY(deleted.live().isEmpty());
        QCOMPARE(deleted.done(), 0);
        QCOMPARE(deleted.current(), std::nullopt);

        // Four steps less the deleted B leave three live ones, of which A is done. C and D are
        // both in progress, and the earlier one is the current step.
        const AgentPlan p
            = plan({ { "A", "completed" }, { "B", "deleted" }, { "C", "in_progress" }, { "D", "in_progress" } });
        QCOMPARE(p.live().size(), 3);
        QCOMPARE(p.done(), 1);
        QCOMPARE(p.current()->title, QStringLiteral("C"));
    }

    void ciEventStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("conclusion");
        QTest::addColumn<EventStatus>("expected");
        // The column is a plain string, so this word marks the rows in which the conclusion is
        // left unset.
        const QString none = QStringLiteral("<none>");
        // The conclusion matters only once the status is exactly "completed"; with another status
        // the run counts as running, even if it already carries "failure".
        QTest::newRow("in progress ignores a conclusion")
            << QStringLiteral("in_progress") << QStringLiteral("failure") << EventStatus::running;
        QTest::newRow("queued") << QStringLiteral("queued") << none << EventStatus::running;
        QTest::newRow("completed without conclusion") << QStringLiteral("completed") << none << EventStatus::info;
        QTest::newRow("success") << QStringLiteral("completed") << QStringLiteral("success") << EventStatus::success;
        for (const char *word : { "failure", "timed_out", "startup_failure" })
            QTest::newRow(word) << QStringLiteral("completed") << QString::fromLatin1(word) << EventStatus::failure;
        for (const char *word : { "cancelled", "skipped", "neutral", "stale" })
            QTest::newRow(word) << QStringLiteral("completed") << QString::fromLatin1(word) << EventStatus::warning;
        // A conclusion outside the known words gives info, the same as having none, so a new word
        // from the service is not shown as a failure.
        QTest::newRow("unknown conclusion")
            << QStringLiteral("completed") << QStringLiteral("action_required") << EventStatus::info;
        QTest::newRow("status compared exactly")
            << QStringLiteral("Completed") << QStringLiteral("success") << EventStatus::running;
    }
    void ciEventStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, conclusion);
        QFETCH(EventStatus, expected);
        CIRun run;
        run.status = status;
        if (conclusion != u"<none>")
            run.conclusion = conclusion;
        QCOMPARE(run.eventStatus(), expected);
    }

    void devPortProject_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("project");
        QTest::newRow("inside home") << QStringLiteral("/Users/ann/code/web") << QStringLiteral("web");
        QTest::newRow("home's Library") << QStringLiteral("/Users/ann/Library/Caches/x") << QString();
        QTest::newRow("outside home") << QStringLiteral("/opt/app") << QString();
        // "/Users/annex" begins with the text "/Users/ann" but is a different folder, so a bare
        // prefix comparison would wrongly accept it.
        QTest::newRow("prefix of another user") << QStringLiteral("/Users/annex/app") << QString();
        QTest::newRow("home itself") << QStringLiteral("/Users/ann") << QString();
    }
    void devPortProject()
    {
        QFETCH(QString, folder);
        QFETCH(QString, project);
        DevPort port { 5173, 42, QStringLiteral("node"), folder, 1 };
        // No project is turned into an empty string here, which is what the rows with QString()
        // expect. A port without a folder is compared with nullopt directly on the next line.
        QCOMPARE(port.project(QStringLiteral("/Users/ann")).value_or(QString()), project);
        QCOMPARE(DevPort {}.project(QStringLiteral("/Users/ann")), std::nullopt);
        QCOMPARE(port.url(), QUrl(QStringLiteral("http://localhost:5173")));
    }

    void agentSources()
    {
        for (const char *s : { "claude", "codex", "cursor", "aider", "agent", "gemini", "copilot", "opencode" })
            QVERIFY(BrellEvent::agentSources().contains(QString::fromLatin1(s)));
        // With eight distinct names found above, a size of eight means that the set holds exactly
        // those.
        QCOMPARE(BrellEvent::agentSources().size(), 8);
        QVERIFY(!BrellEvent::agentSources().contains(QStringLiteral("shell")));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(BrellEventTest)
#include "BrellEventTest.moc"
