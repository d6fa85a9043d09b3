#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/TestEnv.h"

#include <QSignalSpy>
#include <QtTest/QTest>

using namespace std::chrono_literals;

namespace {

// Leaving out the status keeps the optional unset, which is not the same as sending an empty word;
// ingest() then stores the event as info. Callers fill in further fields on the returned payload.
EventPayload report(const QString &id, std::optional<QString> status = std::nullopt)
{
    EventPayload p;
    p.id = id;
    p.status = std::move(status);
    return p;
}

} // namespace

using namespace Qt::Literals::StringLiterals;

class BrellStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    RecordingSounds sounds;
    FixedFrontmost frontmost;
    ManualClock clock;
    std::unique_ptr<BrellState> state;

private Q_SLOTS:
    // Runs before each test and each data row. The defaults are registered before the state is
    // built, since a new BrellState picks up stored preferences, as pausedIsWrittenThrough()
    // shows.
    void init()
    {
        env = std::make_unique<TestEnv>();
        Prefs::registerDefaults();
        sounds.played.clear();
        frontmost.app.reset();
        // Undoes any advance() of the previous test; assigning in place keeps the address that is
        // passed on the next line.
        clock = ManualClock();
        state = std::make_unique<BrellState>(&sounds, &frontmost, &clock);
    }
    void cleanup()
    {
        // Reverse order of init(): the state goes while its environment still exists.
        state.reset();
        env.reset();
    }

    void newEventDefaults()
    {
        // Two payloads without an id must become two events with generated ids, not one event
        // updated twice.
        const auto a = state->ingest({});
        const auto b = state->ingest({});
        QVERIFY(a && b);
        QVERIFY(a->id != b->id);
        // Equal to its own upper-case form means the id has no lower-case letters; the next check
        // relies on QUuid::fromString() giving a null id for text it cannot parse.
        QCOMPARE(a->id, a->id.toUpper());
        QVERIFY(!QUuid::fromString(a->id).isNull());
        QCOMPARE(a->title, QStringLiteral("Event"));
        QCOMPARE(a->source, QStringLiteral("custom"));
        QCOMPARE(a->status, EventStatus::info);
        QCOMPARE(a->createdAt, clock.time);
        QCOMPARE(state->events().size(), 2);
        // The list is newest first, which later tests rely on when they use first() and last().
        QCOMPARE(state->events().first().id, b->id);
    }

    // Over-long texts are cut as they are stored, in user-perceived
    // characters; an over-long link is dropped, since a cut one leads elsewhere.
    void longTextsAreCutWhenStored_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("stored"); // empty: not stored
        const QString huge(969000, u'x');
        const QString e = u"e\u0301"_s; // two code units, one character
        // The limit includes the ellipsis: 299 letters plus the mark make the 300 characters a
        // title may have.
        QTest::newRow("a 969 kB title") << u"title"_s << huge << QString(299, u'x') + u"…"_s;
        QTest::newRow("a title at the limit stays whole") << u"title"_s << QString(300, u'x') << QString(300, u'x');
        // 300 pairs are 600 code units, so a limit measured with QString::size() would wrongly cut
        // this title.
        QTest::newRow("counted in characters, not code units") << u"title"_s << e.repeated(300) << e.repeated(300);
        // One character too many: 301 pairs become 299 whole pairs and the mark, and no accent is
        // parted from its letter.
        QTest::newRow("cut after whole characters") << u"title"_s << e.repeated(301) << e.repeated(299) + u"…"_s;
        QTest::newRow("subtitle") << u"subtitle"_s << huge << QString(999, u'x') + u"…"_s;
        QTest::newRow("project") << u"project"_s << huge << QString(99, u'x') + u"…"_s;
        QTest::newRow("source") << u"source"_s << huge << QString(99, u'x') + u"…"_s;
        QTest::newRow("app") << u"app"_s << huge << QString(99, u'x') + u"…"_s;
        QTest::newRow("id, cut without a mark") << u"id"_s << huge << QString(200, u'x');
        QTest::newRow("an over-long link is dropped") << u"url"_s << u"https://example.com/"_s + huge << QString();
        // The address is 20 characters of prefix plus 7000 letters, 7020 in all, and must come
        // back unchanged.
        QTest::newRow("a long link within the limit stays")
            << u"url"_s << u"https://example.com/"_s + QString(7000, u'a')
            << u"https://example.com/"_s + QString(7000, u'a');
    }
    void longTextsAreCutWhenStored()
    {
        QFETCH(QString, field);
        QFETCH(QString, sent);
        QFETCH(QString, stored);
        EventPayload payload;
        // A fixed id lets the other rows vary a single field; the id row overwrites it below.
        payload.id = u"e1"_s;
        if (field == u"title")
            payload.title = sent;
        else if (field == u"subtitle")
            payload.subtitle = sent;
        else if (field == u"project")
            payload.project = sent;
        else if (field == u"source")
            payload.source = sent;
        else if (field == u"app")
            payload.app = sent;
        else if (field == u"id")
            payload.id = sent;
        else if (field == u"url")
            payload.url = sent;
        const std::optional<BrellEvent> event = state->ingest(payload);
        QVERIFY(event);
        // What ingest() returns must be the event as stored, after cutting, so the checks below
        // hold for both.
        QCOMPARE(state->events().first(), *event);
        // An absent optional becomes an empty string here, which matches the empty expectation of
        // the dropped link.
        const QString got = field == u"title" ? event->title
            : field == u"subtitle"            ? event->subtitle.value_or(QString())
            : field == u"project"             ? event->project.value_or(QString())
            : field == u"source"              ? event->source
            : field == u"app"                 ? event->app.value_or(QString())
            : field == u"id"                  ? event->id
                                              : (event->url ? event->url->toString() : QString());
        QCOMPARE(got, stored);
    }

    void statusWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<EventStatus>("status");
        QTest::newRow("upper case") << QStringLiteral("SUCCESS") << EventStatus::success;
        QTest::newRow("capitalised") << QStringLiteral("Success") << EventStatus::success;
        QTest::newRow("unknown word is info") << QStringLiteral("done") << EventStatus::info;
        QTest::newRow("waiting") << QStringLiteral("waiting") << EventStatus::waiting;
    }
    void statusWords()
    {
        QFETCH(QString, word);
        QFETCH(EventStatus, status);
        // The id can be the same in each row because init() builds a new state per row, so no
        // earlier status is merged in.
        QCOMPARE(state->ingest(report(QStringLiteral("a"), word))->status, status);
    }

    void dismissInAnyCase()
    {
        state->ingest(report(QStringLiteral("a"), QStringLiteral("running")));
        // A dismissal removes the event and returns no event, so callers must check the result
        // before using it.
        QCOMPARE(state->ingest(report(QStringLiteral("a"), QStringLiteral("DISMISS"))), std::nullopt);
        QVERIFY(state->events().isEmpty());
        // Dismissing an unknown id changes nothing.
        QCOMPARE(state->ingest(report(QStringLiteral("zz"), QStringLiteral("dismiss"))), std::nullopt);
    }

    // Sends several reports for one id and follows which fields survive: those a later report
    // leaves out are kept, with progress and createdAt depending on the status.
    void updateMergesFields()
    {
        EventPayload first = report(QStringLiteral("a"), QStringLiteral("running"));
        first.title = QStringLiteral("Build");
        first.project = QStringLiteral("web");
        first.url = QStringLiteral("https://example.test/run/1");
        first.progress = 0.3;
        state->ingest(first);
        // Taken before the clock moves, so it can tell a kept createdAt from one set anew by the
        // second report.
        const QDateTime started = clock.time;

        clock.advance(10);
        EventPayload second = report(QStringLiteral("a"), QStringLiteral("running"));
        second.subtitle = QStringLiteral("step 2");
        auto e = state->ingest(second);
        QCOMPARE(e->title, QStringLiteral("Build"));
        QCOMPARE(e->project, QStringLiteral("web"));
        QCOMPARE(e->progress, 0.3); // kept while still running
        QCOMPARE(e->createdAt, started);
        QCOMPARE(e->updatedAt, clock.time);

        EventPayload bad = report(QStringLiteral("a"), QStringLiteral("running"));
        bad.url = QStringLiteral("not a url");
        // A link that was sent but cannot be used leaves the event with none; it does not fall
        // back to the address from the first report.
        QCOMPARE(state->ingest(bad)->url, std::nullopt);

        // A report without a status means info: progress is cleared.
        e = state->ingest(report(QStringLiteral("a")));
        QCOMPARE(e->status, EventStatus::info);
        QCOMPARE(e->progress, std::nullopt);
        QCOMPARE(e->subtitle, QStringLiteral("step 2"));
        QCOMPARE(state->flashDuration(), 4000ms);

        // Going back into running resets createdAt.
        clock.advance(5);
        QCOMPARE(state->ingest(report(QStringLiteral("a"), QStringLiteral("running")))->createdAt, clock.time);
        QCOMPARE(state->events().size(), 1);
    }

    void updateMovesToFrontAndCapDropsOldest()
    {
        // Counts from 0 to 150 inclusive, so 151 events arrive for 150 places and the oldest, "0",
        // is dropped, leaving "1" last.
        for (int i = 0; i <= 150; ++i)
            state->ingest(report(QString::number(i)));
        QCOMPARE(state->events().size(), 150);
        QCOMPARE(state->events().last().id, QStringLiteral("1"));
        // Updating an id already in the list moves it to the front without adding an entry, so
        // nothing is dropped.
        state->ingest(report(QStringLiteral("75"), QStringLiteral("running")));
        QCOMPARE(state->events().first().id, QStringLiteral("75"));
        QCOMPARE(state->events().size(), 150);
    }

    void flashAndSound_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("soundOff");
        QTest::addColumn<int>("flashMs");
        QTest::addColumn<QString>("sound");
        // In the expectations, 0 ms stands for no flash and an empty string for no sound. Qt Test
        // stores the plain literals as QString, the type those columns declare.
        QTest::newRow("success flashes 5 s with Glass") << "success" << false << false << false << 5000 << "Glass";
        QTest::newRow("failure flashes 8 s with Basso") << "failure" << false << false << false << 8000 << "Basso";
        QTest::newRow("warning flashes 5 s silently") << "warning" << false << false << false << 5000 << "";
        QTest::newRow("info flashes 4 s silently") << "info" << false << false << false << 4000 << "";
        QTest::newRow("waiting pings, no flash") << "waiting" << false << false << false << 0 << "Ping";
        QTest::newRow("running neither") << "running" << false << false << false << 0 << "";
        QTest::newRow("expanded: sound, no flash") << "success" << true << false << false << 0 << "Glass";
        QTest::newRow("paused: neither") << "success" << false << true << false << 0 << "";
        QTest::newRow("sound false flashes silently") << "success" << false << false << true << 5000 << "";
    }
    void flashAndSound()
    {
        QFETCH(QString, status);
        QFETCH(bool, expanded);
        QFETCH(bool, paused);
        QFETCH(bool, soundOff);
        QFETCH(int, flashMs);
        QFETCH(QString, sound);
        // Both switches are set before the report, so they are already in force when ingest()
        // decides about flash and sound.
        state->setExpanded(expanded);
        state->setPaused(paused);
        EventPayload p = report(QStringLiteral("a"), status);
        if (soundOff)
            p.sound = false;
        state->ingest(p);
        QCOMPARE(state->flash().has_value(), flashMs > 0);
        if (flashMs > 0)
            QCOMPARE(state->flashDuration(), std::chrono::milliseconds(flashMs));
        // Compares the whole list, so a sound played twice fails as well as a wrong or missing
        // one.
        QCOMPARE(sounds.played, sound.isEmpty() ? QStringList() : QStringList { sound });
    }

    void pausedIsWrittenThrough()
    {
        state->setPaused(true);
        QCOMPARE(Prefs::boolValue(Prefs::Keys::paused), true);
        BrellState other;
        QVERIFY(other.paused());
    }

    void hushedByQuietHoursAndMutedProjects()
    {
        EventPayload p = report(QStringLiteral("a"), QStringLiteral("success"));
        p.project = QStringLiteral("web");
        state->toggleMute(QStringLiteral("web"));
        state->ingest(p);
        QVERIFY(!state->flash());
        QVERIFY(sounds.played.isEmpty());

        Prefs::setValue(Prefs::Keys::quietHours, true);
        Prefs::setValue(Prefs::Keys::quietFrom, 0);
        // From 0 to 24 covers the whole day, so the result does not depend on the hour. The report
        // below has no project, so the mute above cannot be what silences it.
        Prefs::setValue(Prefs::Keys::quietTo, 24);
        state->ingest(report(QStringLiteral("b"), QStringLiteral("failure")));
        QVERIFY(!state->flash());
        QVERIFY(sounds.played.isEmpty());
    }

    // The desktop's Do Not Disturb hushes as quiet hours do: a flash on show
    // goes, nothing new flashes or sounds, and a permission request still
    // becomes the live event. Off again, events flash and sound.
    void hushedByTheDesktopsDoNotDisturb()
    {
        state->ingest(report(QStringLiteral("a"), QStringLiteral("success")));
        QVERIFY(state->flash());
        // Drops the sound of the first success, so the later check for silence sees just the
        // reports sent during quiet.
        sounds.played.clear();
        state->setDesktopQuiet(true);
        QVERIFY(!state->flash());
        state->ingest(report(QStringLiteral("b"), QStringLiteral("failure")));
        state->ingest(report(QStringLiteral("c"), QStringLiteral("waiting")));
        QVERIFY(!state->flash());
        QVERIFY(sounds.played.isEmpty());
        QCOMPARE(state->live() ? state->live()->id : QString(), QStringLiteral("c"));

        state->setDesktopQuiet(false);
        state->ingest(report(QStringLiteral("d"), QStringLiteral("success")));
        QVERIFY(state->flash());
        QCOMPARE(sounds.played, QStringList { QStringLiteral("Glass") });
    }

    void frontmostSenderSilencesAllButFailure()
    {
        frontmost.app = QStringLiteral("org.gnome.Terminal");
        EventPayload p = report(QStringLiteral("a"), QStringLiteral("success"));
        // Differs from the frontmost app in case alone, and must still count as the same app.
        p.app = QStringLiteral("org.gnome.terminal");
        state->ingest(p);
        QVERIFY(sounds.played.isEmpty());
        p.status = QStringLiteral("failure");
        state->ingest(p);
        QCOMPARE(sounds.played, QStringList { QStringLiteral("Basso") });
        Prefs::setValue(Prefs::Keys::soundsEnabled, false);
        p.status = QStringLiteral("success");
        state->ingest(p);
        QCOMPARE(sounds.played.size(), 1);
    }

    void flashTimerRules()
    {
        EventPayload p = report(QStringLiteral("a"), QStringLiteral("failure"));
        // The ttl is in seconds: 0.1 would be 100 ms, which is raised to the minimum of 500 ms.
        p.ttl = 0.1;
        state->ingest(p);
        QCOMPARE(state->flashDuration(), 500ms);

        // Same status again: the content changes, the timer does not restart.
        p.title = QStringLiteral("Again");
        p.ttl = 60;
        state->ingest(p);
        QCOMPARE(state->flash()->title, QStringLiteral("Again"));
        QCOMPARE(state->flashDuration(), 500ms);
        QTRY_VERIFY_WITH_TIMEOUT(!state->flash(), 2000);

        // A new flash replaces the old timer: the old one never clears the new flash.
        EventPayload first = report(QStringLiteral("b"), QStringLiteral("success"));
        first.ttl = 0.5;
        state->ingest(first);
        EventPayload second = report(QStringLiteral("c"), QStringLiteral("success"));
        second.ttl = 3;
        state->ingest(second);
        // Real waiting: 800 ms lies past the first flash's 500 ms and well before the second one's
        // 3 s, so a leftover timer would show here.
        QTest::qWait(800);
        QCOMPARE(state->flash()->id, QStringLiteral("c"));

        // Changing the flashed event to running removes the flash.
        state->ingest(report(QStringLiteral("c"), QStringLiteral("running")));
        QVERIFY(!state->flash());
    }

    void hugeTtlIsClamped()
    {
        EventPayload p = report(QStringLiteral("a"), QStringLiteral("success"));
        // Far more seconds than an integer count of milliseconds can hold. The test asks for a
        // duration above a day and leaves the exact cap open.
        p.ttl = 1e300;
        state->ingest(p);
        QVERIFY(state->flash());
        QVERIFY(*state->flashDuration() > 24h);
        p.ttl = -5;
        // The status has to change as well, because a repeated status would keep the running timer
        // and its old duration.
        p.status = QStringLiteral("failure");
        state->ingest(p);
        QCOMPARE(state->flashDuration(), 500ms);
    }

    void liveSelection()
    {
        state->ingest(report(QStringLiteral("run"), QStringLiteral("running")));
        state->ingest(report(QStringLiteral("wait"), QStringLiteral("waiting")));
        state->ingest(report(QStringLiteral("run2"), QStringLiteral("running")));
        // Waiting outranks running even though "run2" is newer. Of three active events one is
        // live, which leaves two others.
        QCOMPARE(state->live()->id, QStringLiteral("wait"));
        QCOMPARE(state->othersActive(), 2);

        state->ingest(report(QStringLiteral("done"), QStringLiteral("success")));
        QCOMPARE(state->live()->id, QStringLiteral("done")); // the flash wins
        QCOMPARE(state->othersActive(), 3);

        // A muted waiting event gives way to the running one.
        state->clear();
        QVERIFY(!state->flash());
        EventPayload muted = report(QStringLiteral("wait"), QStringLiteral("waiting"));
        muted.project = QStringLiteral("quiet");
        // clear() kept the active events, so this updates the existing "wait" and gives it the
        // project that is muted next.
        state->ingest(muted);
        state->toggleMute(QStringLiteral("quiet"));
        QCOMPARE(state->live()->id, QStringLiteral("run2"));
        // Just "run" is counted: "run2" is live, and the muted "wait" is left out.
        QCOMPARE(state->othersActive(), 1);
        state->toggleMute(QStringLiteral("quiet"));
        QVERIFY(Prefs::mutedProjects().isEmpty());
    }

    void staleAgentEvents()
    {
        EventPayload claude = report(QStringLiteral("claude-1"), QStringLiteral("running"));
        claude.source = QStringLiteral("claude");
        state->ingest(claude);
        EventPayload shell = report(QStringLiteral("sh"), QStringLiteral("running"));
        shell.source = QStringLiteral("shell");
        state->ingest(shell);
        // 960 seconds, past the 900 after which the agent's event is stale. The shell event is
        // just as old but stays live, so staleness depends on the source too.
        clock.advance(16 * 60);
        QVERIFY(BrellState::isStale(state->events().last(), clock.time));
        QCOMPARE(state->live()->id, QStringLiteral("sh"));
        QCOMPARE(state->othersActive(), 0);
        // The boundary itself: at exactly 900 seconds the event is not yet stale.
        QVERIFY(!BrellState::isStale(state->events().last(), state->events().last().updatedAt.addSecs(900)));
    }

    void clearKeepsActiveEvents()
    {
        for (const char *s : { "running", "waiting", "success", "failure", "info", "warning" })
            state->ingest(report(QString::fromLatin1(s), QString::fromLatin1(s)));
        state->clear();
        QCOMPARE(state->events().size(), 2);
        QCOMPARE(state->events()[0].id, QStringLiteral("waiting"));
        QCOMPARE(state->events()[1].id, QStringLiteral("running"));
        QVERIFY(!state->flash());
    }

    void toggleMuteClearsFlashOfThatProject()
    {
        EventPayload p = report(QStringLiteral("a"), QStringLiteral("success"));
        p.project = QStringLiteral("web");
        state->ingest(p);
        QVERIFY(state->flash());
        // Attached after ingest(), so it counts the signals of toggleMute() alone: one, although
        // both the mute and the flash change.
        QSignalSpy spy(state.get(), &BrellState::changed);
        state->toggleMute(QStringLiteral("web"));
        QVERIFY(!state->flash());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(Prefs::mutedProjects(), QSet<QString> { QStringLiteral("web") });
    }

    void batchAnnouncesOnceAtItsEnd()
    {
        QSignalSpy spy(state.get(), &BrellState::changed);
        {
            // A batch lasts as long as its object, so it needs a name; an unnamed temporary would
            // end on the same line. When the nested one ends, nothing is announced yet, as the
            // outer one is still open.
            const BrellState::Batch outer(*state);
            state->ingest(report(QStringLiteral("a"), QStringLiteral("running")));
            {
                const BrellState::Batch inner(*state);
                state->ingest(report(QStringLiteral("b"), QStringLiteral("running")));
            }
            // Readers see the changes at once; only the announcement waits.
            QCOMPARE(state->events().size(), 2);
            QCOMPARE(spy.size(), 0);
        }
        QCOMPARE(spy.size(), 1);
        {
            const BrellState::Batch nothing(*state); // a batch without changes announces none
        }
        QCOMPARE(spy.size(), 1);
        state->remove(QStringLiteral("a"));
        QCOMPARE(spy.size(), 2);
    }

    void removeDropsEventAndFlash()
    {
        state->ingest(report(QStringLiteral("a"), QStringLiteral("success")));
        state->ingest(report(QStringLiteral("b"), QStringLiteral("running")));
        state->remove(QStringLiteral("a"));
        QCOMPARE(state->events().size(), 1);
        QVERIFY(!state->flash());
        state->remove(QStringLiteral("unknown"));
        QCOMPARE(state->events().size(), 1);
    }

    void runningCI()
    {
        CIRun a;
        a.status = QStringLiteral("in_progress");
        CIRun b;
        b.status = QStringLiteral("completed");
        CIRun c;
        c.status = QStringLiteral("queued");
        state->setCiRuns({ a, b, c });
        // Queued counts as running along with in_progress; completed does not, so two of the three
        // remain.
        QCOMPARE(state->runningCI(), 2);
    }
};

// Runs the tests under a QCoreApplication, which needs no display but still supplies the event
// loop that the flash timers depend on.
QTEST_GUILESS_MAIN(BrellStateTest)
#include "BrellStateTest.moc"
