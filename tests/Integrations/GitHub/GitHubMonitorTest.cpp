/*
 * Runs GitHubMonitor poll cycles against scripted API answers and checks what reaches the shared
 * state: the list of runs, the error text and the events. A test names the watched repositories in
 * the preferences, sets an answer for each route, runs one or more cycles, and then compares the
 * state with the requests the fake API recorded. Answers scripted for one route are used up in
 * order, so the number of cycles decides which answer a check sees. The decoding of a response
 * body is also tested directly, without a cycle.
 */
#include "Integrations/GitHub/GitHubMonitor.h"
#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "common/GitHubRig.h"

#include <QSignalSpy>
#include <QtTest/QTest>

using namespace std::chrono_literals;

namespace {

// These texts are both the keys under which answers are scripted and the routes expected in the
// request log, so they must match the monitor's path and query exactly.
const QString webRuns = QStringLiteral("/repos/team/web/actions/runs?per_page=8");
const QString apiRuns = QStringLiteral("/repos/team/api/actions/runs?per_page=8");
const QString noToken = QStringLiteral("Add a token in Settings or run: gh auth login");

// Adds a way to set the watched repositories. The tests separate names by a space, or by a comma
// and a space, and both forms must split the same way.
struct Rig : GitHubRig {
    using GitHubRig::GitHubRig;
    void watch(const char *repos) { Prefs::setValue(Prefs::Keys::githubRepos, QString::fromUtf8(repos)); }
};

// A run left over from an earlier poll. Its repository is not watched by the tests that use it, so
// finding it after a cycle means the old list was kept, not fetched again.
CIRun someRun()
{
    CIRun r;
    r.id = 99;
    r.repo = QStringLiteral("old/run");
    r.status = QStringLiteral("completed");
    return r;
}

} // namespace

class GitHubMonitorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Old runs and an old error are planted first, to show that a cycle with nothing to watch
    // still clears both. It must do so without looking up a token or sending a request.
    void nothingWatchedSendsNothing()
    {
        Rig rig;
        rig.state.setCiRuns({ someRun() });
        rig.state.setCiError(QStringLiteral("old"));
        QVERIFY(rig.cycle());
        QVERIFY(rig.state.ciRuns().isEmpty());
        QCOMPARE(rig.state.ciError(), std::nullopt);
        QCOMPARE(rig.lookups.load(), 0);
        QVERIFY(rig.api.requests.isEmpty());
    }

    // Without a token the cycle ends after one lookup and before the first request. The old runs
    // stay, because nothing was learned about them; compare everyTargetFailing, where the list is
    // emptied.
    void noTokenKeepsRuns()
    {
        Rig rig(std::nullopt);
        rig.watch("team/web");
        rig.state.setCiRuns({ someRun() });
        QVERIFY(rig.cycle());
        QCOMPARE(rig.state.ciError(), noToken);
        QCOMPARE(rig.state.ciRuns(), QList<CIRun> { someRun() });
        QCOMPARE(rig.lookups.load(), 1);
        QVERIFY(rig.api.requests.isEmpty());
        QVERIFY(rig.state.events().isEmpty());
    }

    void requestsInOrderWithHeaders()
    {
        Rig rig;
        rig.watch("team/web, team/api");
        rig.api.answer(webRuns, runsBody({ { .id = 1, .status = "completed", .conclusion = "success" } }));
        rig.api.answer(apiRuns, runsBody({}));
        QVERIFY(rig.cycle());
        // Requests follow the order of the names in the preference, not the order in which answers
        // were set or arrive.
        QCOMPARE(rig.api.routes(), (QStringList { webRuns, apiRuns }));
        QCOMPARE(rig.api.faults, QStringList());
        QCOMPARE(rig.state.ciError(), std::nullopt);
        QCOMPARE(rig.ids(), QList<qint64> { 1 });
        // The token is looked up anew on every cycle.
        QVERIFY(rig.cycle());
        QCOMPARE(rig.lookups.load(), 2);
    }

    // Four cycles take run 2 through queued, in_progress, in_progress again and completed, while
    // run 1 is completed from the start. An event is written when a run's state differs from the
    // one seen before, and a run first seen as completed gets none.
    void runEventsFollowStateChanges()
    {
        Rig rig;
        rig.watch("team/web");
        rig.api.script(webRuns,
            { { 200,
                  runsBody({ { .id = 1, .status = "completed", .conclusion = "success" },
                      { .id = 2, .status = "queued" } }) },
                { 200,
                    runsBody({ { .id = 1, .status = "completed", .conclusion = "success" },
                        { .id = 2, .status = "in_progress" } }) },
                { 200,
                    runsBody({ { .id = 1, .status = "completed", .conclusion = "success" },
                        { .id = 2, .status = "in_progress" } }) },
                { 200,
                    runsBody({ { .id = 1, .status = "completed", .conclusion = "success" },
                        { .id = 2, .status = "completed", .conclusion = "failure" } }) } });
        QVERIFY(rig.cycle());
        // Finished before launch: no event.
        QCOMPARE(rig.event(QStringLiteral("gh-1")), std::nullopt);
        auto two = rig.event(QStringLiteral("gh-2"));
        QVERIFY(two);
        QCOMPARE(two->status, EventStatus::running);
        QCOMPARE(two->source, QStringLiteral("ci"));
        QCOMPARE(two->title, QStringLiteral("Build · main"));
        QCOMPARE(two->subtitle, QStringLiteral("team/web — Fix it"));
        QCOMPARE(two->project, QStringLiteral("web"));
        QCOMPARE(two->url, QUrl(QStringLiteral("https://github.com/run/2")));

        // Reads the event afresh on each call. It dereferences without a check, which holds
        // because the event for run 2 was verified above.
        const auto stampOf = [&rig] { return rig.event(QStringLiteral("gh-2"))->updatedAt; };
        rig.clock.advance(10);
        QVERIFY(rig.cycle()); // queued -> in_progress: reported again
        QCOMPARE(stampOf(), rig.clock.time);
        // The time of the last real change. The clock moves on 10 s before the next cycle, so an
        // event rewritten for an unchanged run would carry a later stamp than this.
        const QDateTime moved = rig.clock.time;
        rig.clock.advance(10);
        QVERIFY(rig.cycle()); // unchanged: not reported
        QCOMPARE(stampOf(), moved);
        QVERIFY(rig.cycle());
        QCOMPARE(rig.event(QStringLiteral("gh-2"))->status, EventStatus::failure);
        QCOMPARE(rig.event(QStringLiteral("gh-1")), std::nullopt);
        // The changes of run 2 all went into the one event with its id; no second event was added.
        QCOMPARE(rig.state.events().size(), 1);
    }

    // The bodies show where the decoder is strict. An id must be present and a whole number, and a
    // field that is present must have the right type and, for dates, the right form. An optional
    // field that is absent or null does no harm.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        const QByteArray good = "{\"workflow_runs\":[{\"id\":5,\"updated_at\":\"2024-05-01T10:00:00Z\"}]}";
        QTest::newRow("minimal run") << good << true;
        QTest::newRow("offset time zone")
            << QByteArray("{\"workflow_runs\":[{\"id\":5,\"updated_at\":\"2024-05-01T10:00:00+02:00\"}]}") << true;
        QTest::newRow("nulls count as absent")
            << QByteArray("{\"workflow_runs\":[{\"id\":5,\"name\":null,\"updated_at\":null}]}") << true;
        QTest::newRow("empty list") << QByteArray("{\"workflow_runs\":[],\"total_count\":0}") << true;
        QTest::newRow("date without time zone")
            << QByteArray("{\"workflow_runs\":[{\"id\":5,\"updated_at\":\"2024-05-01T10:00:00\"}]}") << false;
        // This row uses run_started_at where the other date rows use updated_at, so both fields
        // are shown to go through the strict date check.
        QTest::newRow("fractional seconds")
            << QByteArray("{\"workflow_runs\":[{\"id\":5,\"run_started_at\":\"2024-05-01T10:00:00.5Z\"}]}") << false;
        // ISO 8601 has allowed 24:00:00 for the end of a day, so a general ISO parser may accept
        // it; the decoder must not.
        QTest::newRow("hour 24 is not an internet date-time")
            << QByteArray("{\"workflow_runs\":[{\"id\":5,\"updated_at\":\"2024-05-01T24:00:00Z\"}]}") << false;
        QTest::newRow("impossible date") << QByteArray(
            "{\"workflow_runs\":[{\"id\":5,\"updated_at\":\"2024-13-01T10:00:00Z\"}]}")
                                         << false;
        QTest::newRow("id as text") << QByteArray("{\"workflow_runs\":[{\"id\":\"5\"}]}") << false;
        // Must fail and not be cut down to 5, which would be the id of another run.
        QTest::newRow("fractional id") << QByteArray("{\"workflow_runs\":[{\"id\":5.5}]}") << false;
        QTest::newRow("missing id") << QByteArray("{\"workflow_runs\":[{\"name\":\"a\"}]}") << false;
        QTest::newRow("sha as number") << QByteArray("{\"workflow_runs\":[{\"id\":5,\"head_sha\":12}]}") << false;
        QTest::newRow("run not an object") << QByteArray("{\"workflow_runs\":[5]}") << false;
        // A missing list is an error, while the empty list above is a valid answer with no runs.
        // Mixing them up would hide a wrong response as an idle repository.
        QTest::newRow("no workflow_runs") << QByteArray("{\"total_count\":0}") << false;
        QTest::newRow("body is an array") << QByteArray("[]") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
    }
    void decode()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        const auto result = GitHubMonitor::decodeRuns(body, QStringLiteral("team/web"));
        // The result holds either the runs or a Failure, and a Failure must carry a text, since
        // that is what a user can be shown.
        QCOMPARE(std::holds_alternative<QList<CIRun>>(result), ok);
        if (!ok)
            QVERIFY(!std::get<GitHubMonitor::Failure>(result).description.isEmpty());
    }

    // Pins what a run looks like when the response leaves fields out. The repository is taken from
    // the argument, as the body does not name it.
    void decodeDefaults()
    {
        const auto result = GitHubMonitor::decodeRuns(
            "{\"workflow_runs\":[{\"id\":7,\"name\":null,\"html_url\":\"https://github.com/x\","
            "\"run_started_at\":\"2024-05-01T12:00:00+02:00\"}]}",
            QStringLiteral("team/web"));
        // std::get throws if decoding failed, and the reference points into result, which
        // therefore has to stay in scope.
        const auto &runs = std::get<QList<CIRun>>(result);
        QCOMPARE(runs.size(), 1);
        CIRun expected;
        expected.id = 7;
        expected.repo = QStringLiteral("team/web");
        // The name is null in the body, so the fallback text applies; branch and status are absent
        // and get theirs in the same way.
        expected.workflow = QStringLiteral("Workflow");
        expected.branch = QStringLiteral("\u2014");
        expected.status = QStringLiteral("queued");
        expected.url = QUrl(QStringLiteral("https://github.com/x"));
        // 12:00 at +02:00 and 10:00 in UTC are the same instant.
        expected.startedAt = QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate);
        QCOMPARE(runs.first(), expected);
    }

    // Each row is the first answer of team/bad with the start of the message it must produce. The
    // message names the repository, so a user with several can tell which one failed.
    void failingTargetCostsOnlyItsRuns_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("unauthorised") << 401 << QByteArray("{}") << QStringLiteral("team/bad: HTTP 401");
        QTest::newRow("unknown repository") << 404 << QByteArray("{}") << QStringLiteral("team/bad: HTTP 404");
        QTest::newRow("server error") << 500 << QByteArray("{}") << QStringLiteral("team/bad: HTTP 500");
        // The body is a valid empty list here, so the status code alone makes the request fail.
        QTest::newRow("2xx other than 200 counts too") << 201 << runsBody({}) << QStringLiteral("team/bad: HTTP 201");
        QTest::newRow("body not JSON") << 200 << QByteArray("<html>oops</html>")
                                       << QStringLiteral("team/bad: The answer is not valid JSON");
        // The message leads to the exact field: index 0 in the list, then the key. The date lacks
        // the Z or offset that the decoder demands.
        QTest::newRow("date without time zone")
            << 200 << runsBody({ { .id = 9, .updated = "2027-01-15T08:00:00" } })
            << QStringLiteral("team/bad: The answer could not be decoded: workflow_runs[0].updated_at");
    }
    void failingTargetCostsOnlyItsRuns()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Rig rig;
        // The failing repository comes first: a later success must not clear its message.
        rig.watch("team/bad team/web");
        // Two answers for two cycles: first the failure of the row, then a good empty list that
        // lets the message go away.
        rig.api.script(QStringLiteral("/repos/team/bad/actions/runs?per_page=8"),
            { { status, body, 0 }, { 200, runsBody({}), 0 } });
        rig.api.answer(webRuns, runsBody({ { .id = 1 } }));
        QVERIFY(rig.cycle());
        // Compared by its beginning, so that more detail may follow. When it fails, QVERIFY2
        // prints the real message, or none.
        QVERIFY2(rig.state.ciError() && rig.state.ciError()->startsWith(message),
            qPrintable(rig.state.ciError().value_or(QStringLiteral("none"))));
        QVERIFY(!rig.state.ciError()->contains(QStringLiteral("t0ken")));
        QCOMPARE(rig.ids(), QList<qint64> { 1 });
        // Once every target answers, the message goes away.
        QVERIFY(rig.cycle());
        QCOMPARE(rig.state.ciError(), std::nullopt);
    }

    // Three targets fail in three ways: 404, 401 and a name that cannot become a request. The
    // message of the last target is the one that remains, and the old runs are dropped although no
    // new ones came.
    void everyTargetFailing()
    {
        Rig rig;
        rig.watch("team/web team/api team/web?per_page=100");
        rig.api.answer(webRuns, "{}", 404);
        rig.api.answer(apiRuns, "{}", 401);
        rig.state.setCiRuns({ someRun() });
        QVERIFY(rig.cycle());
        QVERIFY(rig.state.ciRuns().isEmpty());
        // A repository text that would carry its own query is not sent at all.
        QCOMPARE(rig.state.ciError(), QStringLiteral("team/web?per_page=100: unsupported URL"));
        QCOMPARE(rig.api.requests.size(), 2);
    }

    void unreachableAndSlowServers()
    {
        {
            Rig rig;
            rig.watch("team/web");
            // Points the monitor at a local port without a listener, so the connection is refused
            // at once instead of running into the time limit.
            Prefs::setValue(Prefs::Keys::githubApiBase, QStringLiteral("http://127.0.0.1:%1").arg(TestEnv::freePort()));
            QVERIFY(rig.cycle());
            QCOMPARE(rig.state.ciError(), QStringLiteral("team/web: Connection refused"));
        }
        {
            // The request limit is 300 ms and the answer is held back for 3000 ms, so the limit is
            // reached long before the answer could arrive.
            Rig rig(QStringLiteral("t0ken-secret"), 300ms);
            rig.watch("team/web");
            rig.api.script(webRuns, { { 200, runsBody({ { .id = 1 } }), 3000 } });
            QVERIFY(rig.cycle());
            QCOMPARE(rig.state.ciError(), QStringLiteral("team/web: The request timed out."));
        }
    }

    void overlappingPollIsDropped()
    {
        Rig rig;
        rig.watch("team/web");
        // The delay of 700 ms keeps the first cycle open while the extra calls to poll are made.
        rig.api.script(webRuns, { { 200, runsBody({ { .id = 1 } }), 700 } });
        QSignalSpy done(rig.monitor.get(), &GitHubMonitor::pollFinished);
        rig.monitor->poll();
        // Waits until the request has reached the server. From then until the delayed answer the
        // cycle is surely open, so both further calls overlap it.
        QTRY_COMPARE(rig.api.requests.size(), 1);
        QVERIFY(rig.monitor->isPolling());
        rig.monitor->poll();
        rig.monitor->poll();
        QVERIFY(done.wait(5000));
        // Gives a poll that was queued instead of dropped time to show itself; it would raise the
        // counts below to 2.
        QTest::qWait(300);
        QCOMPARE(done.count(), 1);
        QCOMPARE(rig.api.requests.size(), 1);
        QCOMPARE(rig.lookups.load(), 1);
        QVERIFY(!rig.monitor->isPolling());
    }

    void listHoldsNewestFortyInStableOrder()
    {
        Rig rig;
        rig.watch("team/web team/api");
        // 25 runs each; equal times keep the collected order, no time comes last.
        QJsonArray web;
        QJsonArray api;
        QList<qint64> expected;
        for (int i = 0; i < 25; ++i) {
            // Two digits for the minute, so i = 7 gives 08:07. Run 100 + i and run 200 + i share a
            // stamp, which makes pairs of equal times.
            const QByteArray stamp = QStringLiteral("2027-01-15T08:%1:00Z").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
            web.append(runObject({ .id = 100 + i, .updated = i < 5 ? nullptr : stamp.constData() }));
            api.append(runObject({ .id = 200 + i, .updated = stamp.constData() }));
        }
        // The newest pair comes first, web before api as watched: 124, 224, 123, 223 and so on
        // down to 105, 205. That is 20 pairs, or 40 runs. The runs 200 to 204 are older and the
        // runs 100 to 104 have no time, so these ten are cut off.
        for (int i = 24; i >= 5; --i)
            expected << 100 + i << 200 + i;
        const auto body = [](const QJsonArray &runs) {
            return QJsonDocument(QJsonObject { { QStringLiteral("workflow_runs"), runs } }).toJson();
        };
        rig.api.answer(webRuns, body(web));
        rig.api.answer(apiRuns, body(api));
        QVERIFY(rig.cycle());
        QCOMPARE(rig.ids(), expected);

        // Runs without a time go last, behind the oldest dated ones.
        rig.api.answer(apiRuns, runsBody({}));
        QVERIFY(rig.cycle());
        QCOMPARE(rig.ids().size(), 25);
        // With api empty, 25 runs fit under the limit. The 20 dated ones fill positions 0 to 19,
        // and the undated ones follow in the order they were collected.
        QCOMPARE(rig.ids().mid(20), (QList<qint64> { 100, 101, 102, 103, 104 }));
    }

    void timerFollowsStart()
    {
        Rig rig;
        // No interval means that no timer is running before start.
        QCOMPARE(rig.monitor->timerInterval(), std::nullopt);
        QSignalSpy done(rig.monitor.get(), &GitHubMonitor::pollFinished);
        rig.monitor->start();
        QCOMPARE(rig.monitor->timerInterval(), std::chrono::milliseconds(45s));
        // The wait of 5 s is much shorter than the 45 s interval, so the signal can't come from
        // the timer's first tick.
        QVERIFY(done.wait(5000)); // one cycle right away
    }
};

QTEST_GUILESS_MAIN(GitHubMonitorTest)
#include "GitHubMonitorTest.moc"
