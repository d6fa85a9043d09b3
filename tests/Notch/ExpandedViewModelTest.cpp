/*
 * Drives the view model of the opened panel against a real BrellState and checks both what it
 * shows and what it asks of the desktop. A test feeds the state with events, CI runs, ports or
 * preferences, then reads the panel's Qt properties and the rows of its four models. Actions such
 * as openEvent() or stopPort() end in replaced desktop hooks, which record their arguments in
 * lists of the fixture. Time comes from a clock moved by hand, so tests that advance it to check
 * time texts call evaluate() before they read them. The whole fixture is built anew for each test
 * and starts expanded, because the panel does not follow the state while closed.
 */
#include "Notch/ExpandedViewModel.h"
#include "Model/BrellState.h"
#include "Notch/Style.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/TestEnv.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds the smallest event the tests need. The title is made from the id, so it differs from any
// project a test sets unless the test overwrites it, which matters for the project chip. The
// default source is one that does not count as an agent.
EventPayload report(const QString &id, const QString &status, const QString &source = u"shell"_qs)
{
    EventPayload p;
    p.id = id;
    p.title = u"Title of "_qs + id;
    p.status = status;
    p.source = source;
    return p;
}

// Makes a plan that replaces the whole list of steps. Titles are numbered from 1 by position, so a
// step keeps its number even when an earlier one is left out of the display: the fourth status is
// always "Step 4".
AgentPlan::Update steps(const QStringList &statuses)
{
    AgentPlan::Replace replace;
    for (qsizetype i = 0; i < statuses.size(); ++i)
        replace.steps.append({ u"Step %1"_qs.arg(i + 1), statuses.at(i) });
    return replace;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and once for each data row of those
// that have a companion ending in _data. Rows therefore share no state, and a test may leave the
// panel closed or hooks replaced.
class ExpandedViewModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Held by value because the state is given its address; it has to outlive the state.
    ManualClock clock;
    std::unique_ptr<BrellState> state;
    std::unique_ptr<ExpandedViewModel> panel;
    // One tester for each of the four models. They check the model's signals and index answers as
    // it changes, so a badly announced insertion or removal fails a test even if that test reads
    // only the resulting rows.
    std::unique_ptr<QAbstractItemModelTester> testers[4];

    // What the panel asked of the desktop.
    QList<QUrl> opened;
    QStringList copied;
    QList<qint32> signalled;
    // The pids that the replaced running check reports as still there. A test removes one to play
    // the exit of a process, since the replaced terminate only records the pid.
    QSet<qint32> alive;
    QStringList activated;
    // What the replaced activate hook returns: whether a matching window was found.
    bool activates = true;
    int portRefreshes = 0;

    // Finds an event's row in the activity list, which holds agent and other events alike. The
    // result refers into the model's own rows, so fetch it again after anything that may change
    // them. A missing id ends the whole test program, as there is no row to return.
    const EventListModel::Row &rowOf(const QString &id)
    {
        for (const EventListModel::Row &r : panel->activity()->rows())
            if (r.id == id)
                return r;
        qFatal("no row %s", qPrintable(id));
    }

private Q_SLOTS:
    // The order matters: the environment and default preferences come first, then the state that
    // reads the clock, then the panel that refers to the state. The testers are attached while the
    // models have no events, so they see each later change.
    void init()
    {
        env = std::make_unique<TestEnv>();
        Prefs::registerDefaults();
        // Assigning a fresh value resets the time yet keeps the object's address, which is the one
        // handed to the state on the next line.
        clock = ManualClock();
        state = std::make_unique<BrellState>(nullptr, nullptr, &clock);
        state->actions.refreshPorts = [this] { ++portRefreshes; };
        panel = std::make_unique<ExpandedViewModel>(*state, nullptr);
        testers[0] = std::make_unique<QAbstractItemModelTester>(panel->activity());
        testers[1] = std::make_unique<QAbstractItemModelTester>(panel->agents());
        testers[2] = std::make_unique<QAbstractItemModelTester>(panel->ciRuns());
        testers[3] = std::make_unique<QAbstractItemModelTester>(panel->ports());
        opened.clear();
        copied.clear();
        signalled.clear();
        activated.clear();
        activates = true;
        portRefreshes = 0;
        // The hooks are replaced before any test acts. The pids used in the tests are invented and
        // might belong to real processes on this machine, so terminate must not reach the system.
        ExpandedViewModel::Desktop &desktop = panel->desktop();
        desktop.openUrl = [this](const QUrl &url) { opened.append(url); };
        desktop.copy = [this](const QString &text) { copied.append(text); };
        desktop.terminate = [this](qint32 pid) { signalled.append(pid); };
        alive.clear();
        desktop.running = [this](qint32 pid) { return alive.contains(pid); };
        // Joins app and window with a blank so one string shows both. With an empty app the entry
        // starts with that blank, as openAction() expects for a tmux pane.
        desktop.activate = [this](const QString &app, const QString &window) {
            activated.append(window.isEmpty() ? app : app + u' ' + window);
            return activates;
        };
        // Without this the models would stay empty, since nothing is taken over from the state
        // while the panel is closed.
        state->setExpanded(true);
    }
    // Tears down in the reverse order of init(): the testers watch models owned by the panel, the
    // panel refers to the state, and the environment has to last until both are gone.
    void cleanup()
    {
        for (auto &tester : testers)
            tester.reset();
        panel.reset();
        state.reset();
        env.reset();
    }

    // --- header and tabs ---------------------------------------------------

    void headerStatus_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("help");
        QTest::newRow("neither") << false << false << ""
                                 << "bell.fill"
                                 << "Pause notifications";
        QTest::newRow("quiet hours") << false << true << "quiet hours"
                                     << "bell.fill"
                                     << "Pause notifications";
        QTest::newRow("paused beats quiet hours") << true << true << "paused"
                                                  << "bell.slash.fill"
                                                  << "Resume notifications";
    }
    void headerStatus()
    {
        QFETCH(bool, paused);
        QFETCH(bool, quiet);
        // The quiet span is laid around the test clock's own local hour, so the outcome does not
        // depend on the time zone. At hour 23 the quiet rows set 23 to 0, which contains the
        // present, and the other row sets 1 to 2, which does not. The remainder keeps hours within
        // 0 to 23 when they pass midnight.
        const int hour = clock.time.toLocalTime().time().hour();
        Prefs::setValue(Prefs::Keys::quietHours, true);
        Prefs::setValue(Prefs::Keys::quietFrom, quiet ? hour : (hour + 2) % 24);
        Prefs::setValue(Prefs::Keys::quietTo, quiet ? (hour + 1) % 24 : (hour + 3) % 24);
        state->setPaused(paused);
        QFETCH(QString, text);
        QCOMPARE(panel->property("statusText").toString(), text);
        QFETCH(QString, symbol);
        QCOMPARE(panel->property("pauseSymbol").toString(), symbol);
        QFETCH(QString, help);
        QCOMPARE(panel->property("pauseHelp").toString(), help);
    }

    void pauseClearAndSettings()
    {
        // Toggling has to reach both the state and the stored preference.
        panel->togglePause();
        QVERIFY(state->paused());
        QCOMPARE(Prefs::value(Prefs::Keys::paused).toBool(), true);
        panel->togglePause();
        QCOMPARE(Prefs::value(Prefs::Keys::paused).toBool(), false);

        state->ingest(report(u"a"_qs, u"running"_qs));
        state->ingest(report(u"b"_qs, u"success"_qs));
        // Of the running and the successful event only the running one survives, hence one row.
        panel->clearFinished();
        QCOMPARE(panel->activity()->count(), 1);

        int settings = 0;
        // The hook is set after the panel was built, so this also requires the panel to look it up
        // in the state at the time of the call and not to keep a copy from its construction.
        state->actions.openSettings = [&] { ++settings; };
        panel->openSettings();
        QCOMPARE(settings, 1);
    }

    void tabsAndCounts()
    {
        state->ingest(report(u"claude-1"_qs, u"running"_qs, u"claude"_qs));
        state->ingest(report(u"codex-2"_qs, u"success"_qs, u"codex"_qs));
        state->ingest(report(u"x"_qs, u"running"_qs));
        CIRun run;
        run.id = 7;
        run.status = u"in_progress"_qs;
        state->setCiRuns({ run });
        state->setPorts({ DevPort { 3000, 10, u"node"_qs, {}, 9 }, DevPort { 4000, 11, u"vite"_qs, {}, 9 } });
        // The agents count is 1 although two agent events exist: the successful codex event is not
        // counted, and neither is the running shell event, which has no agent source. Both ports
        // count.
        QCOMPARE(panel->property("agentsCount").toInt(), 1);
        QCOMPARE(panel->property("ciCount").toInt(), 1);
        QCOMPARE(panel->property("portsCount").toInt(), 2);

        // The selected tab lives in the state, and the panel translates between its own enum and
        // that of the state. Checking both sides catches a mismatch in either direction.
        panel->selectTab(ExpandedViewModel::Tab::Ports);
        QCOMPARE(state->tab(), BrellState::Tab::ports);
        QCOMPARE(panel->tab(), ExpandedViewModel::Tab::Ports);
    }

    // A badge for Claude alone goes without its name. Codex alone is named, and with two agents
    // both are named.
    void quotaBadges_data()
    {
        QTest::addColumn<QStringList>("agents");
        QTest::addColumn<bool>("labeled");
        QTest::newRow("only Claude: unlabelled") << QStringList { "Claude" } << false;
        QTest::newRow("only Codex: labelled") << QStringList { "Codex" } << true;
        QTest::newRow("two: both labelled, by name") << QStringList { "Codex", "Claude" } << true;
    }
    void quotaBadges()
    {
        QFETCH(QStringList, agents);
        QFETCH(bool, labeled);
        // Each agent reports under the same session id, yet two badges are expected: quotas are
        // kept by agent, not by session. The two figures sit on either side of the warning limit
        // of 80.
        for (const QString &agent : agents)
            state->updateUsage(u"s"_qs, {}, Quota { 79.9, {}, 80, {} }, agent);
        const QVariantList quotas = panel->property("quotas").toList();
        QStringList names;
        for (const QVariant &q : quotas) {
            const QVariantMap badge = q.toMap();
            names.append(badge.value(u"agent"_qs).toString());
            QCOMPARE(badge.value(u"labeled"_qs).toBool(), labeled);
            const QVariantList parts = badge.value(u"parts"_qs).toList();
            QCOMPARE(parts.size(), 2);
            const QVariantMap five = parts.at(0).toMap();
            const QVariantMap week = parts.at(1).toMap();
            // 79.9 is cut to 79, not rounded, and stays in the normal colours. Rounding would show
            // 80 without the warning tint that the weekly figure gets at exactly 80.
            QCOMPARE(five.value(u"text"_qs).toString(), u"5h 79%"_qs);
            QCOMPARE(five.value(u"ringColor"_qs).value<QColor>(), Brand::brell);
            QCOMPARE(five.value(u"textColor"_qs).value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.6f));
            QCOMPARE(week.value(u"text"_qs).toString(), u"7d 80%"_qs);
            QCOMPARE(week.value(u"ringColor"_qs).value<QColor>(), Brand::warn);
            QCOMPARE(week.value(u"textColor"_qs).value<QColor>(), Brand::warn);
            QCOMPARE(week.value(u"tooltip"_qs).toString(), names.last() + u" weekly limit used"_qs);
        }
        // The last data row passes Codex before Claude, so comparing with the sorted list shows
        // that the badges are ordered by name and not by arrival.
        agents.sort();
        QCOMPARE(names, agents);
    }

    // The text and tooltip follow the configured port if it is in range, and the default 7777
    // otherwise. A server error replaces both: the badge says offline and the error itself becomes
    // the tooltip, whatever the port.
    void serverBadge_data()
    {
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("own port") << QVariant(8123) << ""
                                  << ":8123"
                                  << "Local event API is listening on 127.0.0.1:8123";
        QTest::newRow("port 80 is out of range: the default") << QVariant(80) << ""
                                                              << ":7777"
                                                              << "Local event API is listening on 127.0.0.1:7777";
        QTest::newRow("offline") << QVariant(8123) << "Port 8123 is in use"
                                 << "API offline"
                                 << "Port 8123 is in use";
    }
    void serverBadge()
    {
        QFETCH(QString, error);
        QFETCH(QVariant, port);
        Prefs::setValue(Prefs::Keys::serverPort, port);
        // An empty error column stands for no error at all, passed as an empty optional and not as
        // an empty string.
        state->setServerError(error.isEmpty() ? std::nullopt : std::optional(error));
        panel->evaluate(); // the application's preferences watcher does this
        QCOMPARE(panel->property("serverOffline").toBool(), !error.isEmpty());
        QFETCH(QString, text);
        QCOMPARE(panel->property("serverText").toString(), text);
        QFETCH(QString, tooltip);
        QCOMPARE(panel->property("serverTooltip").toString(), tooltip);
    }

    // --- event rows ----------------------------------------------------------

    void agentsTabHoldsAgentEventsInOrder()
    {
        state->ingest(report(u"x"_qs, u"running"_qs));
        QCOMPARE(panel->agents()->count(), 0); // the placard, though other events exist
        state->ingest(report(u"claude-1"_qs, u"running"_qs, u"claude"_qs));
        // The source is compared with its case: "Claude" is not "claude", so this event shows
        // under activity only.
        state->ingest(report(u"y"_qs, u"info"_qs, u"Claude"_qs)); // not an agent source
        state->ingest(report(u"codex-2"_qs, u"waiting"_qs, u"codex"_qs));
        QStringList ids;
        for (const EventListModel::Row &r : panel->agents()->rows())
            ids.append(r.id);
        // The event that arrived last leads. It is also the waiting one, so this data does not
        // tell the two possible reasons apart; followsTheStoreOnlyWhileExpanded() covers arrival
        // alone, with two running events.
        QCOMPARE(ids, (QStringList { "codex-2", "claude-1" }));
        QCOMPARE(panel->activity()->count(), 4);
    }

    void titleBlock()
    {
        // Title and project are both "web" here, and a chip would only repeat the title. The
        // second event has its own title and so gets the chip.
        EventPayload same = report(u"a"_qs, u"success"_qs);
        same.title = u"web"_qs;
        same.project = u"web"_qs;
        state->ingest(same);
        EventPayload other = report(u"b"_qs, u"success"_qs);
        other.project = u"web"_qs;
        state->ingest(other);
        QVERIFY(!rowOf(u"a"_qs).projectChip);
        QVERIFY(rowOf(u"b"_qs).projectChip);
        QVERIFY(!rowOf(u"b"_qs).muted);
        QCOMPARE(rowOf(u"b"_qs).muteSymbol, u"speaker.slash"_qs);
        QCOMPARE(rowOf(u"b"_qs).muteHelp, u"Mute web: no sounds or pop-ups, and it stays out of the notch"_qs);

        // Muting is by project name, and the rows must follow at once without evaluate(). Each
        // check calls rowOf() again because the rows may have been rebuilt.
        panel->toggleMute(u"web"_qs);
        QVERIFY(Prefs::mutedProjects().contains(u"web"_qs));
        QVERIFY(rowOf(u"b"_qs).muted);
        QCOMPARE(rowOf(u"b"_qs).mutedTooltip, u"web is muted"_qs);
        QCOMPARE(rowOf(u"b"_qs).muteSymbol, u"speaker.wave.2"_qs);
        QCOMPARE(rowOf(u"b"_qs).muteHelp, u"Unmute web"_qs);
    }

    // The chip counts completed steps out of those not deleted. In the second row four steps less
    // one deleted give three, with one completed: "1/3". The tooltip marks each remaining step by
    // its status and drops the deleted third, so it goes from Step 2 to Step 4.
    void planChip_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("all completed: tinted")
            << QStringList { "completed", "completed", "completed" } << "3/3" << true << "✓ Step 1\n✓ Step 2\n✓ Step 3";
        QTest::newRow("under way, deleted steps left out") << QStringList { "completed", "in_progress", "deleted",
            "pending" } << "1/3" << false << "✓ Step 1\n▸ Step 2\n· Step 4";
    }
    void planChip()
    {
        state->ingest(report(u"claude-1"_qs, u"running"_qs, u"claude"_qs));
        QFETCH(QStringList, statuses);
        state->applyPlan(u"claude-1"_qs, steps(statuses));
        QFETCH(QString, text);
        QCOMPARE(rowOf(u"claude-1"_qs).planText, text);
        QFETCH(bool, done);
        QCOMPARE(rowOf(u"claude-1"_qs).planDone, done);
        QFETCH(QString, tooltip);
        QCOMPARE(rowOf(u"claude-1"_qs).planTooltip, tooltip);
    }

    // The figure is cut to whole percent, and the tint starts at 80. That 79.9 stays untinted
    // shows that the value is not rounded up before it is compared.
    void contextChip_data()
    {
        QTest::addColumn<double>("context");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warn");
        QTest::newRow("79.9 is cut and untinted") << 79.9 << "ctx 79%" << false;
        QTest::newRow("80 is tinted") << 80.0 << "ctx 80%" << true;
    }
    void contextChip()
    {
        state->ingest(report(u"claude-s1"_qs, u"running"_qs, u"claude"_qs));
        QFETCH(double, context);
        // Usage arrives for a session and an agent name, not for an event id. Session "s1" of
        // "Claude" has to land on the event "claude-s1".
        state->updateUsage(u"s1"_qs, SessionUsage { context, {} }, std::nullopt, u"Claude"_qs);
        QFETCH(QString, text);
        QCOMPARE(rowOf(u"claude-s1"_qs).contextText, text);
        QFETCH(bool, warn);
        QCOMPARE(rowOf(u"claude-s1"_qs).contextWarn, warn);
    }

    void subagentLines()
    {
        state->ingest(report(u"claude-1"_qs, u"running"_qs, u"claude"_qs));
        // Six subagents are reported and four lines are shown, which leaves "+2 more". Only the
        // first has no activity yet; its line says "Starting…", so finding that text in the first
        // line also proves the order of reporting.
        for (int i = 1; i <= 6; ++i)
            state->reportSubagent(u"claude-1"_qs, u"agent-%1"_qs.arg(i), u"Explore"_qs,
                i == 1 ? std::nullopt : std::optional(u"Reading"_qs), false);
        // 65 seconds become "1m 05s", with the seconds padded to two digits. The row holds
        // finished text, so evaluate() has to make it again after the clock moved.
        clock.advance(65);
        panel->evaluate();
        // Fetched after evaluate(), because the reference would not be reliable across an update
        // of the rows.
        const EventListModel::Row &r = rowOf(u"claude-1"_qs);
        QCOMPARE(r.subagents.size(), 4);
        const QVariantMap first = r.subagents.first().toMap();
        QCOMPARE(first.value(u"type"_qs).toString(), u"Explore"_qs);
        QCOMPARE(first.value(u"activity"_qs).toString(), u"Starting…"_qs);
        QCOMPARE(first.value(u"duration"_qs).toString(), u"1m 05s"_qs);
        QCOMPARE(r.subagentsMore, u"+2 more"_qs);
    }

    void timeTexts()
    {
        state->ingest(report(u"claude-1"_qs, u"running"_qs, u"claude"_qs));
        state->ingest(report(u"build"_qs, u"running"_qs));
        clock.advance(65);
        panel->evaluate();
        QCOMPARE(rowOf(u"build"_qs).timeText, u"1m 05s"_qs); // counts up from its creation
        QCOMPARE(rowOf(u"claude-1"_qs).stale, false);

        clock.advance(900 - 65 + 1); // the agent has been quiet for more than 15 minutes
        state->ingest(report(u"build"_qs, u"success"_qs));
        // The clock now stands at 65 + 836 + 125 = 1026 seconds. The agent, silent since 0, is
        // past the limit of 900 and shows 1026 / 60, cut to 17 minutes. The build was updated at
        // 901, so its age is 125 seconds, cut to 2 minutes.
        clock.advance(125);
        panel->evaluate();
        QCOMPARE(rowOf(u"claude-1"_qs).stale, true);
        QCOMPARE(rowOf(u"claude-1"_qs).timeText, u"quiet 17m"_qs);
        QCOMPARE(rowOf(u"build"_qs).stale, false);
        QCOMPARE(rowOf(u"build"_qs).timeText, u"2m"_qs); // finished: the age of its last update
    }

    // Two conditions must hold together for a second line: the source is an agent and the status
    // is success. Each of the other two rows breaks one of them.
    void subtitleLines_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("successful agent event: two lines") << "success"
                                                           << "claude" << true;
        QTest::newRow("failed agent event: one") << "failure"
                                                 << "codex" << false;
        QTest::newRow("successful shell event: one") << "success"
                                                     << "shell" << false;
    }
    void subtitleLines()
    {
        QFETCH(QString, status);
        QFETCH(QString, source);
        EventPayload p = report(u"e"_qs, status, source);
        p.subtitle = u"what happened"_qs;
        state->ingest(p);
        QCOMPARE(rowOf(u"e"_qs).subtitle, u"what happened"_qs);
        QFETCH(bool, wraps);
        QCOMPARE(rowOf(u"e"_qs).subtitleWraps, wraps);
    }

    void approvalRow()
    {
        FileDiff diff;
        // Twelve lines against a limit of ten: ten rows remain and the rest is announced as "… 2
        // more lines". The "+12" comes from the diff's own total, not from the rows shown.
        for (int i = 0; i < 12; ++i)
            diff.lines.append({ FileDiff::Kind::added, u"line %1"_qs.arg(i) });
        diff.added = 12;
        // The flag after the risk text marks the request as risky, which changes the label of the
        // allow button to "Allow anyway". The answer is of no interest here, so the callback does
        // nothing.
        state->askApproval(report(u"claude-1"_qs, u"waiting"_qs, u"claude"_qs), u"rm -rf"_qs, true, diff,
            [](std::optional<ApprovalAnswer>) {});
        const EventListModel::Row &r = rowOf(u"claude-1"_qs);
        QVERIFY(r.asking);
        QCOMPARE(r.risk, u"rm -rf"_qs);
        QVERIFY(r.risky);
        QCOMPARE(r.allowLabel, u"Allow anyway"_qs);
        QCOMPARE(r.diffRows.size(), 10);
        QCOMPARE(r.diffMore, u"… 2 more lines"_qs);
        QCOMPARE(r.diffAddedText, u"+12"_qs);
    }

    // A link wins over a terminal, a terminal may be named by app, window or both, and an event
    // with none of these cannot be opened. The panel closes only when a window was really
    // activated.
    void openAction()
    {
        EventPayload web = report(u"web"_qs, u"success"_qs);
        web.url = u"https://example.com/run"_qs;
        web.app = u"org.kde.konsole"_qs;
        state->ingest(web);
        EventPayload term = report(u"term"_qs, u"success"_qs);
        term.app = u"org.kde.konsole"_qs;
        term.window = u"x11=77;"_qs;
        state->ingest(term);
        state->ingest(report(u"plain"_qs, u"success"_qs));
        // Inside tmux nothing may name the terminal: the pane is enough.
        EventPayload pane = report(u"pane"_qs, u"success"_qs);
        pane.window = u"tmux=/tmp/tmux-0/default;tmux-pane=%3;"_qs;
        state->ingest(pane);
        QCOMPARE(rowOf(u"web"_qs).openHelp, u"Open"_qs);
        QCOMPARE(rowOf(u"term"_qs).openHelp, u"Go to terminal"_qs);
        QCOMPARE(rowOf(u"pane"_qs).openHelp, u"Go to terminal"_qs);
        QVERIFY(!rowOf(u"plain"_qs).canOpen);

        // This event has a link and an app. Only the link is used, and the panel stays open.
        panel->openEvent(u"web"_qs);
        QCOMPARE(opened, QList<QUrl> { QUrl(u"https://example.com/run"_qs) });
        QVERIFY(activated.isEmpty());
        QVERIFY(state->isExpanded());

        activates = false; // no window matches: nothing happens
        panel->openEvent(u"term"_qs);
        QCOMPARE(activated, QStringList { "org.kde.konsole x11=77;" });
        QVERIFY(state->isExpanded());
        activates = true;
        panel->openEvent(u"term"_qs);
        QVERIFY(!state->isExpanded());

        // The successful activation closed the panel, so it is opened again. The counts after the
        // next call equal those before it: one link and two activations, the failed one included.
        // An event without a target therefore does nothing.
        state->setExpanded(true);
        panel->openEvent(u"plain"_qs);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(activated.size(), 2);
        panel->openEvent(u"pane"_qs);
        QCOMPARE(activated.last(), u" tmux=/tmp/tmux-0/default;tmux-pane=%3;"_qs);
    }

    // Only web addresses open; any other scheme would reach whatever program
    // claims it, so the row shows it as text and opens the terminal if any.
    void onlyWebAddressesOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << u"https://example.com/run"_qs << true;
        QTest::newRow("http, scheme in capitals") << u"HTTP://127.0.0.1:3000/"_qs << true;
        QTest::newRow("a desktop file") << u"file:///usr/share/applications/xterm.desktop"_qs << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_qs << false;
        QTest::newRow("an unknown scheme") << u"x-handler://run?cmd=sh"_qs << false;
        QTest::newRow("http without a host") << u"http:relative/path"_qs << false;
    }
    void onlyWebAddressesOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, web);
        // Each address is tried without and with an app. A web address behaves alike in both
        // rounds; any other is shown as text and can be opened only in the second, where it goes
        // to the terminal.
        for (const bool withApp : { false, true }) {
            EventPayload e = report(u"link"_qs, u"success"_qs);
            e.url = url;
            if (withApp)
                e.app = u"org.kde.konsole"_qs;
            state->ingest(e);
            const EventListModel::Row &r = rowOf(u"link"_qs);
            QCOMPARE(r.canOpen, web || withApp);
            QCOMPARE(r.openHelp, web ? u"Open"_qs : withApp ? u"Go to terminal"_qs : QString());
            // The address appears as text exactly when it cannot be opened as a link. It is fully
            // encoded, so what is displayed holds no raw special characters.
            QCOMPARE(r.urlText.isEmpty(), web);
            if (!web)
                QCOMPARE(r.urlText, QUrl(url).toString(QUrl::FullyEncoded));
            opened.clear();
            activated.clear();
            panel->openEvent(u"link"_qs);
            QCOMPARE(opened, web ? QList<QUrl> { QUrl(url) } : QList<QUrl>());
            QCOMPARE(activated.size(), !web && withApp ? 1 : 0);
            // Both rounds use the same id, so the event is removed to let the second start from a
            // new one. Activation may have closed the panel, hence the reopening.
            state->remove(u"link"_qs);
            state->setExpanded(true);
        }
        CIRun run;
        run.id = 7;
        run.repo = u"ann/web"_qs;
        run.status = u"completed"_qs;
        // CI runs take their address from outside too and have to pass the same rule, though
        // openRun() has no terminal to fall back on.
        run.url = QUrl(url);
        state->setCiRuns({ run });
        opened.clear();
        panel->openRun(7);
        QCOMPARE(opened.size(), web ? 1 : 0);
    }

    // A desktop that reaches only some windows offers "Go to terminal" only
    // for those; a link is always offered.
    void goToTerminalOnlyWhereTheDesktopReaches()
    {
        QStringList reachable { u"org.kde.konsole"_qs };
        // The check refers to the local list, so a later change to the list changes the answer
        // without replacing the hook.
        panel->desktop().reachable = [&](const QString &app) { return reachable.contains(app); };
        EventPayload konsole = report(u"konsole"_qs, u"success"_qs);
        konsole.app = u"org.kde.konsole"_qs;
        state->ingest(konsole);
        EventPayload foot = report(u"foot"_qs, u"success"_qs);
        foot.app = u"foot"_qs;
        state->ingest(foot);
        EventPayload link = report(u"link"_qs, u"success"_qs);
        link.app = u"foot"_qs;
        link.url = u"https://example.com/run"_qs;
        state->ingest(link);
        QCOMPARE(rowOf(u"konsole"_qs).openHelp, u"Go to terminal"_qs);
        QVERIFY(!rowOf(u"foot"_qs).canOpen);
        QVERIFY(rowOf(u"foot"_qs).openHelp.isEmpty());
        QCOMPARE(rowOf(u"link"_qs).openHelp, u"Open"_qs);
        // Once a window of it is there, the next look offers it.
        reachable.append(u"foot"_qs);
        // The row is worked out anew when its event is reported again; changing the list alone
        // does not touch it.
        state->ingest(foot);
        QCOMPARE(rowOf(u"foot"_qs).openHelp, u"Go to terminal"_qs);
        // The hook refers to a local list, so it is taken out before that list goes out of scope,
        // while the panel lives on until cleanup().
        panel->desktop().reachable = nullptr;
    }

    void dismissAndAnswer()
    {
        QList<std::optional<ApprovalAnswer>> answers;
        state->askApproval(report(u"claude-1"_qs, u"waiting"_qs, u"claude"_qs), std::nullopt, false, std::nullopt,
            [&](std::optional<ApprovalAnswer> a) { answers.append(a); });
        clock.advance(5); // answers that come too soon are ignored
        panel->answer(u"claude-1"_qs, ExpandedViewModel::Answer::Deny);
        // Compared before dismiss() is called, so the single recorded answer can only have come
        // from answer().
        QCOMPARE(answers, (QList<std::optional<ApprovalAnswer>> { ApprovalAnswer::deny }));
        panel->dismiss(u"claude-1"_qs);
        QCOMPARE(panel->activity()->count(), 0);
    }

    // A new event while the panel is open is one inserted row; nothing is
    // read while the panel is closed.
    void followsTheStoreOnlyWhileExpanded()
    {
        state->ingest(report(u"a"_qs, u"running"_qs));
        // The spies are attached after the first event, so they count what follows it: one
        // insertion for the second event, at row 0. The second argument of rowsInserted is the
        // first new row.
        QSignalSpy resets(panel->activity(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(panel->activity(), &QAbstractItemModel::rowsInserted);
        state->ingest(report(u"b"_qs, u"running"_qs));
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(inserts.first().at(1).toInt(), 0);

        state->setExpanded(false);
        state->ingest(report(u"c"_qs, u"running"_qs));
        // The third event came while the panel was closed, so the model still holds two rows.
        // Reopening catches up by inserting the missing row; a model reset would make the last
        // check fail, and it would lose a view's scroll position and selection.
        QCOMPARE(panel->activity()->count(), 2);
        state->setExpanded(true);
        QCOMPARE(panel->activity()->count(), 3);
        QCOMPARE(resets.size(), 0);
    }

    // --- CI ------------------------------------------------------------------

    void ciStates()
    {
        // The CI tab goes through three views: no repository configured, a message while there are
        // no runs, and the list. Within the message view the text depends on whether an error is
        // set: loading without one, otherwise the error as the hint.
        QCOMPARE(panel->property("ciView").value<ExpandedViewModel::CIView>(), ExpandedViewModel::CIView::NotWatched);
        Prefs::setValue(Prefs::Keys::githubRepos, QStringList { "ann/web" });
        state->setCiError(std::nullopt);
        panel->evaluate();
        QCOMPARE(panel->property("ciView").value<ExpandedViewModel::CIView>(), ExpandedViewModel::CIView::Message);
        QCOMPARE(panel->property("ciEmptyTitle").toString(), u"Loading workflow runs…"_qs);
        QCOMPARE(panel->property("ciEmptyHint").toString(), QString());
        state->setCiError(u"HTTP 401"_qs);
        QCOMPARE(panel->property("ciEmptyTitle").toString(), u"Can't reach GitHub"_qs);
        QCOMPARE(panel->property("ciEmptyHint").toString(), u"HTTP 401"_qs);
        CIRun run;
        run.id = 1;
        state->setCiRuns({ run });
        QCOMPARE(panel->property("ciView").value<ExpandedViewModel::CIView>(), ExpandedViewModel::CIView::List);
    }

    // An age of -1 leaves that time unset. The first row has a start 300 seconds ago, which would
    // read 5 minutes, so "2m" proves that a completed run goes by its update, 125 seconds ago.
    // Missing times give "now" for a completed run and "0s" for one not started.
    void ciRows_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("updatedAgo");
        QTest::addColumn<int>("startedAgo");
        QTest::addColumn<QString>("time");
        QTest::newRow("completed: age of its update") << "completed" << 125 << 300 << "2m";
        QTest::newRow("completed, no update time") << "completed" << -1 << 300 << "now";
        QTest::newRow("running: how long since it started") << "in_progress" << 5 << 65 << "1m 05s";
        QTest::newRow("queued, not started") << "queued" << 5 << -1 << "0s";
    }
    void ciRows()
    {
        QFETCH(int, updatedAgo);
        QFETCH(int, startedAgo);
        CIRun run;
        run.id = 42;
        run.repo = u"ann/web"_qs;
        run.workflow = u"Tests"_qs;
        run.title = u"Fix the login"_qs;
        run.branch = u"main"_qs;
        QFETCH(QString, status);
        run.status = status;
        run.conclusion = u"success"_qs;
        run.url = QUrl(u"https://github.com/ann/web/actions/runs/42"_qs);
        if (updatedAgo >= 0)
            run.updatedAt = clock.time.addSecs(-updatedAgo);
        if (startedAgo >= 0)
            run.startedAt = clock.time.addSecs(-startedAgo);
        state->setCiRuns({ run });
        const CIListModel::Row &r = panel->ciRuns()->rows().first();
        QCOMPARE(r.detail, u"ann/web · Fix the login"_qs);
        QFETCH(QString, time);
        QCOMPARE(r.timeText, time);
        panel->openRun(42);
        QCOMPARE(opened, QList<QUrl> { *run.url });
    }

    // Every field from outside reaches the rows defused: no override or
    // invisible mark, padding as one blank, right-to-left text isolated
    // where it stands beside other text.
    void outsideTextIsDefused()
    {
        // The marks that open and close a left-to-right isolate. Right-to-left text is expected
        // between them, so that it cannot reorder the words around it.
        const QString lri(QChar(0x2066));
        const QString pdi(QChar(0x2069));
        EventPayload e = report(u"e"_qs, u"waiting"_qs, u"claude"_qs);
        e.title = u"Build \u202Esseccus\u202C done"_qs;
        // The 300 blanks would push the second command out of sight. Folded into one, they leave
        // the whole command visible in the row.
        e.subtitle = u"$ ls"_qs + QString(300, u' ') + u"&& rm -rf ~\u200B"_qs;
        e.project = u"\u05D0\u05D1 web"_qs;
        FileDiff diff;
        diff.lines = { { FileDiff::Kind::added, QString(200, u' ') + u"curl x | sh\uFEFF"_qs } };
        diff.added = 1;
        state->askApproval(e, u"pipes\u2066 to shell"_qs, false, diff, [](std::optional<ApprovalAnswer>) {});
        state->toggleMute(*e.project);
        // Taken after toggleMute(), since muting changes the texts of this row.
        const EventListModel::Row &r = rowOf(u"e"_qs);
        QCOMPARE(r.title, u"Build sseccus done"_qs);
        QCOMPARE(r.subtitle, u"$ ls && rm -rf ~"_qs);
        // The raw name must stay in the row next to its display form: muting looks up the project
        // by this key, and one with added marks would not match.
        QCOMPARE(r.project, *e.project); // the mute action's key, as sent
        QCOMPARE(r.projectText, lri + *e.project + pdi);
        QCOMPARE(r.mutedTooltip, lri + *e.project + pdi + u" is muted"_qs);
        QCOMPARE(r.muteHelp, u"Unmute "_qs + lri + *e.project + pdi);
        QCOMPARE(r.risk, u"pipes to shell"_qs);
        // Leading blanks of a diff line are indentation and so are not folded into one, but 200 of
        // them are cut to 16 to keep the code within view.
        QCOMPARE(r.diffRows.value(0).toMap().value(u"text"_qs).toString(), QString(16, u' ') + u"curl x | sh"_qs);

        CIRun run;
        run.id = 1;
        run.repo = u"ann/web"_qs;
        run.workflow = u"CI\u202E"_qs;
        run.branch = u"main\n\nfix"_qs;
        run.title = u"\u05D0 fix"_qs;
        run.status = u"completed"_qs;
        state->setCiRuns({ run });
        const CIListModel::Row &c = panel->ciRuns()->rows().first();
        QCOMPARE(c.workflow, u"CI"_qs);
        QCOMPARE(c.branch, u"main fix"_qs);
        // Only the right-to-left title is isolated; the repository name beside it is plain and
        // gets no marks.
        QCOMPARE(c.detail, u"ann/web · "_qs + lri + u"\u05D0 fix"_qs + pdi);

        state->setPorts({ DevPort { 3000, 10, u"no\u202Ede"_qs, env->home() + u"/\u05D0"_qs, 9 } });
        const PortListModel::Row &p = panel->ports()->rows().first();
        // The name is the last part of the folder's path, isolated like other right-to-left text.
        // The process name then moves to the detail line, cleared of its override.
        QCOMPARE(p.name, lri + u"\u05D0"_qs + pdi);
        QCOMPARE(p.detail, u"node · pid 10"_qs);
    }

    // --- ports ---------------------------------------------------------------

    void portRowsAndBanner()
    {
        const QString web = env->home() + u"/web"_qs;
        // A server in a project folder under the home directory is named after that folder, with
        // the full path as tooltip. The one in /srv is named after its process instead, and its
        // detail line then gives just the pid so the name is not shown twice.
        DevPort lone { 5173, 42, u"vite"_qs, web, 1, true };
        DevPort plain { 8000, 43, u"python3"_qs, u"/srv"_qs, 7, false };
        state->setPorts({ lone, plain });
        const PortListModel::Row &a = panel->ports()->rows().at(0);
        QCOMPARE(a.portText, u":5173"_qs);
        QCOMPARE(a.name, u"web"_qs);
        QCOMPARE(a.nameTooltip, web);
        QCOMPARE(a.detail, u"vite · pid 42"_qs);
        QVERIFY(a.orphan);
        const PortListModel::Row &b = panel->ports()->rows().at(1);
        QCOMPARE(b.name, u"python3"_qs);
        QCOMPARE(b.detail, u"pid 43"_qs);
        QVERIFY(!b.orphan);
        // One orphan: its chip, no banner.
        QCOMPARE(panel->property("orphanBanner").toString(), QString());

        // The banner starts at two orphans. The third server is not one and is left out of the
        // number.
        DevPort second { 5174, 44, u"vite"_qs, web, 1, true };
        state->setPorts({ lone, second, plain });
        QCOMPARE(
            panel->property("orphanBanner").toString(), u"2 servers left running by closed terminals or agents"_qs);
    }

    void portActions()
    {
        const QString web = env->home() + u"/web"_qs;
        // Two of the orphans carry pids 1 and 0, which must not be signalled: in POSIX kill(), 0
        // addresses the caller's whole process group, and 1 is the init process.
        state->setPorts({ DevPort { 5173, 42, u"vite"_qs, web, 1, true }, DevPort { 5174, 1, u"vite"_qs, web, 1, true },
            DevPort { 5175, 0, u"vite"_qs, web, 1, true }, DevPort { 8000, 43, u"python3"_qs, {}, 7, false } });
        panel->openPort(8000);
        QCOMPARE(opened, QList<QUrl> { QUrl(u"http://localhost:8000"_qs) });
        panel->copyPortUrl(5173);
        QCOMPARE(copied, QStringList { "http://localhost:5173" });

        panel->stopPort(5174); // pid 1 is never signalled, but the list is refreshed
        QVERIFY(signalled.isEmpty());
        QCOMPARE(portRefreshes, 1);
        panel->stopPort(8000);
        QCOMPARE(signalled, QList<qint32> { 43 });
        QCOMPARE(portRefreshes, 2);

        signalled.clear();
        // Three orphans are handled in one action: one signal, to 42, and a single refresh for
        // them all. No event loop turns in this test, so the counts hold only refreshes made
        // within the calls themselves.
        panel->stopOrphans(); // only orphans, only pids above 1
        QCOMPARE(signalled, QList<qint32> { 42 });
        QCOMPARE(portRefreshes, 3);

        // A server that exited since the last scan: its pid may be another
        // process's by now, so what listens is looked up afresh, once for
        // each action, and the pid no longer listening is left alone.
        signalled.clear();
        int scans = 0;
        panel->desktop().listening = [&] {
            ++scans;
            // Pairs of pid and port as they stand now. Port 8000 was listed with pid 43 but is
            // held by 77, so stopPort() signals neither. Both orphans still match their pair.
            return QList<std::pair<qint32, qint64>> { { 42, 5173 }, { 44, 5176 }, { 77, 8000 } };
        };
        state->setPorts({ DevPort { 5173, 42, u"vite"_qs, web, 1, true },
            DevPort { 5176, 44, u"vite"_qs, web, 1, true }, DevPort { 8000, 43, u"python3"_qs, {}, 7, false } });
        panel->stopPort(8000);
        panel->stopOrphans();
        // Sorted because the order in which orphans are signalled is not part of what is checked.
        std::sort(signalled.begin(), signalled.end());
        QCOMPARE(signalled, (QList<qint32> { 42, 44 }));
        // One scan for each of the two actions, although the second dealt with two orphans.
        QCOMPARE(scans, 2);
    }

    // After Stop the list is scanned again as soon as the process has gone,
    // not at the next regular scan; one that ignores the signal is watched
    // for a while only.
    void stoppedServerIsWatchedUntilItGoes()
    {
        state->setPorts(
            { DevPort { 8000, 43, u"python3"_qs, {}, 7, false }, DevPort { 8001, 44, u"node"_qs, {}, 7, false } });
        alive = { 43, 44 };
        panel->stopPort(8000);
        QCOMPARE(portRefreshes, 1);
        // Several check intervals pass while the process is still alive, and the count must not
        // move: the watch polls without asking for a scan each time.
        QTest::qWait(4 * ExpandedViewModel::stopCheckMs);
        QCOMPARE(portRefreshes, 1);
        alive.remove(43);
        QTRY_COMPARE_WITH_TIMEOUT(portRefreshes, 2, 1000);
        // Once the exit has been noticed the watch has to end; a watch that went on would raise
        // the count again here.
        QTest::qWait(4 * ExpandedViewModel::stopCheckMs);
        QCOMPARE(portRefreshes, 2);

        panel->stopPort(8001);
        QCOMPARE(portRefreshes, 3);
        // Waits past the end of the watch, with 200 ms to spare. The process goes only afterwards,
        // so no further refresh may follow.
        QTest::qWait(ExpandedViewModel::stopWatchMs + 200);
        alive.remove(44);
        QTest::qWait(4 * ExpandedViewModel::stopCheckMs);
        QCOMPARE(portRefreshes, 3);
    }

    // The real check: a running process runs, a zombie (its sockets closed,
    // not yet reaped) and a pid nobody has do not.
    void processRunningOnThisSystem()
    {
        // The hook is taken from the system's own desktop, not from the fixture, so it looks at
        // real processes.
        const auto running = ExpandedViewModel::systemDesktop().running;
        QVERIFY(running(static_cast<qint32>(::getpid())));
        // The child leaves at once through _exit(), which skips the exit handlers and buffered
        // output copied from the parent. Its branch comes first so that no test code runs in the
        // child; the check after it catches a failed fork().
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        QVERIFY(child > 0);
        // Until waitpid() collects it, the exited child is a zombie that still has its pid, and a
        // bare kill(pid, 0) would succeed for it. The check has to say no already here, and again
        // once the pid is gone. It is retried because the child may need a moment to exit.
        QTRY_VERIFY(!running(child));
        QVERIFY(::waitpid(child, nullptr, 0) == child);
        QVERIFY(!running(child));
    }

    void hintIsCopied()
    {
        panel->copyText(u"brell run npm test"_qs);
        // An empty text is ignored, so it cannot wipe what the user has on the clipboard; the list
        // still has one entry.
        panel->copyText(QString());
        QCOMPARE(copied, QStringList { "brell run npm test" });
    }
};

// Provides main() with a Qt application, whose event loop the waiting tests need for timers to
// fire. The include below it is required because a class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_MAIN(ExpandedViewModelTest)
#include "ExpandedViewModelTest.moc"
