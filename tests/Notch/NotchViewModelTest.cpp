// The brell's view models over a real store: modes and sizes, the compact
// view's indicators and approval row, answers, time-driven changes, the
// preferences, the hover rule and the flash.

#include "Notch/NotchViewModel.h"
#include "Model/BrellState.h"
#include "Notch/Style.h"
#include "Support/Prefs.h"
#include "Support/PrefsWatcher.h"
#include "common/Fakes.h"
#include "common/TestEnv.h"

#include <QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Mode = NotchViewModel::Mode;

namespace {

EventPayload report(const QString &id, const QString &status, const QString &source = u"shell"_s)
{
    EventPayload p;
    p.id = id;
    p.status = status;
    p.source = source;
    p.title = u"npm run build"_s;
    return p;
}

FileDiff diffOf(int lines)
{
    FileDiff diff;
    for (int i = 0; i < lines; ++i)
        diff.lines.append({ FileDiff::Kind::added, u"line"_s });
    diff.added = lines;
    return diff;
}

struct Rig {
    ManualClock clock;
    BrellState state { nullptr, nullptr, &clock };
    PrefsWatcher prefs;
    NotchViewModel vm { state, &prefs };
    std::optional<ApprovalAnswer> reply;
    bool replied = false;

    void ask(const QString &id, const std::optional<QString> &risk = std::nullopt, bool canAlways = false,
        const std::optional<FileDiff> &diff = std::nullopt, const QString &source = u"claude"_s)
    {
        EventPayload p = report(id, u"waiting"_s, source);
        p.subtitle = u"$ make deploy"_s;
        state.askApproval(p, risk, canAlways, diff, [this](std::optional<ApprovalAnswer> a) {
            replied = true;
            reply = a;
        });
    }
};

} // namespace

class NotchViewModelTest : public QObject {
    Q_OBJECT
    TestEnv m_env;

private Q_SLOTS:
    void init()
    {
        QFile::remove(Prefs::filePath());
        Prefs::registerDefaults();
    }

    void modesAndSizes()
    {
        Rig rig;
        QCOMPARE(rig.vm.mode(), Mode::Idle);
        QCOMPARE(QSizeF(rig.vm.targetWidth(), rig.vm.targetHeight()), QSizeF(170, 24));
        QCOMPARE(rig.vm.live(), nullptr);

        rig.state.ingest(report(u"b1"_s, u"running"_s));
        QCOMPARE(rig.vm.mode(), Mode::Live);
        QCOMPARE(QSizeF(rig.vm.targetWidth(), rig.vm.targetHeight()), QSizeF(418, 24));
        QCOMPARE(rig.vm.bottomRadius(), 13.0);
        QVERIFY(!rig.vm.showsDetail());

        // A running event's subtitle is not shown: it changes too often.
        EventPayload withSubtitle = report(u"b1"_s, u"running"_s);
        withSubtitle.subtitle = u"compiling"_s;
        rig.state.ingest(withSubtitle);
        QVERIFY(!rig.vm.showsDetail());

        EventPayload done = report(u"b1"_s, u"success"_s);
        done.subtitle = u"Built in 3s"_s;
        rig.state.ingest(done);
        QVERIFY(rig.vm.showsDetail());
        QCOMPARE(QSizeF(rig.vm.targetWidth(), rig.vm.targetHeight()), QSizeF(418, 52));
        QCOMPARE(rig.vm.bottomRadius(), 18.0);

        EventPayload empty = report(u"b2"_s, u"success"_s);
        empty.subtitle = QString();
        rig.state.ingest(empty);
        QVERIFY(!rig.vm.showsDetail());
        QCOMPARE(rig.vm.targetHeight(), 24.0);

        rig.state.setExpanded(true);
        QCOMPARE(rig.vm.mode(), Mode::Expanded);
        QCOMPARE(QSizeF(rig.vm.targetWidth(), rig.vm.targetHeight()), QSizeF(620, 360));
        QCOMPARE(rig.vm.contentInset(), 12.0);

        rig.vm.setNotch({ 170, 32 });
        rig.state.setExpanded(false);
        QCOMPARE(rig.vm.targetHeight(), 32.0);
    }

    void asking()
    {
        Rig rig;
        rig.ask(u"claude-s1"_s);
        QVERIFY(rig.vm.asking());
        QVERIFY(rig.vm.waiting());
        QCOMPARE(QSizeF(rig.vm.targetWidth(), rig.vm.targetHeight()), QSizeF(546, 62));
        LiveViewModel *live = rig.vm.live();
        QCOMPARE(live->property("trailingText").toString(), u"Allow?"_s);
        QCOMPARE(live->property("approvalText").toString(), u"$ make deploy"_s);
        QVERIFY(!live->property("canAlways").toBool());

        Rig withDiff;
        withDiff.ask(u"claude-s2"_s, std::nullopt, false, diffOf(3));
        QCOMPARE(withDiff.vm.targetHeight(), 114.0);
        QCOMPARE(withDiff.vm.live()->property("diffRows").toList().size(), 3);
        QCOMPARE(withDiff.vm.live()->property("diffMore").toString(), QString());

        Rig long_;
        long_.ask(u"claude-s3"_s, std::nullopt, false, diffOf(20));
        QCOMPARE(long_.vm.targetHeight(), 170.0);
        QCOMPARE(long_.vm.live()->property("diffRows").toList().size(), 6);
        QCOMPARE(long_.vm.live()->property("diffMore").toString(), u"… 14 more lines"_s);
    }

    // Risk and "always" decide the buttons; the Deny tooltip names the agent.
    void approvalButtons()
    {
        Rig rig;
        rig.ask(u"codex-s1"_s, u"sudo"_s, true, std::nullopt, u"codex"_s);
        LiveViewModel *live = rig.vm.live();
        QVERIFY(live->property("canAlways").toBool());
        QVERIFY(live->property("risky").toBool());
        QCOMPARE(live->property("risk").toString(), u"sudo"_s);
        QCOMPARE(live->property("allowLabel").toString(), u"Allow anyway"_s);
        QCOMPARE(live->property("denyTooltip").toString(), u"Deny (Ctrl+Alt+N); Codex is told and adjusts"_s);
        QCOMPARE(live->property("alwaysTooltip").toString(),
            u"Allow and don't ask again for similar commands in this project (Ctrl+Alt+A)"_s);
        // Keys the user bound elsewhere in the desktop's settings are the ones named.
        rig.state.setShortcutKeys({ { ShortcutActions::Action::deny, u"Super+N"_s } });
        QCOMPARE(live->property("denyTooltip").toString(), u"Deny (Super+N); Codex is told and adjusts"_s);
        QCOMPARE(live->property("alwaysTooltip").toString(),
            u"Allow and don't ask again for similar commands in this project (Ctrl+Alt+A)"_s);
    }

    // The buttons go through the store, which keeps its guard time.
    void answers()
    {
        Rig rig;
        rig.ask(u"claude-s1"_s);
        rig.vm.live()->answer(LiveViewModel::Answer::Allow);
        QVERIFY(!rig.replied);
        rig.clock.advance(1);
        rig.vm.live()->answer(LiveViewModel::Answer::Allow);
        QVERIFY(rig.replied);
        QCOMPARE(rig.reply, ApprovalAnswer::allow);
        QVERIFY(!rig.vm.asking());
    }

    void trailing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("trailing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::newRow("success") << u"success"_s << int(LiveViewModel::Trailing::Text) << u"Done"_s << Brand::ok;
        QTest::newRow("failure") << u"failure"_s << int(LiveViewModel::Trailing::Text) << u"Failed"_s << Brand::bad;
        QTest::newRow("warning") << u"warning"_s << int(LiveViewModel::Trailing::Text) << u"Warning"_s << Brand::warn;
        QTest::newRow("waiting without a request")
            << u"waiting"_s << int(LiveViewModel::Trailing::Text) << u"Needs you"_s << Brand::brell;
        QTest::newRow("info shows the source's symbol")
            << u"info"_s << int(LiveViewModel::Trailing::Symbol) << QString() << QColor::fromRgbF(1, 1, 1, 0.6f);
    }
    void trailing()
    {
        QFETCH(QString, status);
        QFETCH(int, trailing);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        Rig rig;
        rig.state.ingest(report(u"e1"_s, status));
        LiveViewModel *live = rig.vm.live();
        QVERIFY(live);
        QCOMPARE(live->property("trailing").toInt(), trailing);
        QCOMPARE(live->property("trailingText").toString(), text);
        QCOMPARE(live->property("trailingColor").value<QColor>(), color);
        if (status == u"info")
            QCOMPARE(live->property("trailingSymbol").toString(), u"terminal"_s);
    }

    void runningIndicator()
    {
        Rig rig;
        EventPayload p = report(u"b1"_s, u"running"_s);
        p.progress = 0.425;
        rig.state.ingest(p);
        LiveViewModel *live = rig.vm.live();
        QCOMPARE(live->property("running").toInt(), int(LiveViewModel::Running::Progress));
        QCOMPARE(live->property("runningText").toString(), u"43%"_s);
        QCOMPARE(live->property("ringColor").value<QColor>(), SourceStyle::color(u"shell"_s));

        // A plan beats the progress field.
        AgentPlan::Replace plan;
        for (int i = 0; i < 7; ++i)
            plan.steps.append({ u"step"_s, i < 3 ? u"completed"_s : u"pending"_s });
        rig.state.applyPlan(u"b1"_s, plan);
        QCOMPARE(live->property("running").toInt(), int(LiveViewModel::Running::Plan));
        QCOMPARE(live->property("runningText").toString(), u"3/7"_s);
        QCOMPARE(live->property("ringValue").toDouble(), 3.0 / 7.0);
        QCOMPARE(live->property("runningTooltip").toString(), u"Steps done in the agent's plan"_s);

        // Without progress: the time since the event began.
        Rig plain;
        plain.state.ingest(report(u"b2"_s, u"running"_s));
        plain.clock.advance(65);
        plain.vm.refresh();
        QCOMPARE(plain.vm.live()->property("running").toInt(), int(LiveViewModel::Running::Elapsed));
        QTRY_COMPARE(plain.vm.live()->property("runningText").toString(), u"1m 05s"_s);
    }

    void othersAndSubagents()
    {
        Rig rig;
        rig.state.ingest(report(u"a"_s, u"running"_s));
        QCOMPARE(rig.vm.live()->property("others").toInt(), 0);
        rig.state.ingest(report(u"b"_s, u"running"_s));
        LiveViewModel *live = rig.vm.live();
        QCOMPARE(live->property("others").toInt(), 1);
        QCOMPARE(live->property("othersText").toString(), u"+1"_s);
        QCOMPARE(live->property("othersTooltip").toString(), u"1 more running"_s);

        rig.state.reportSubagent(live->eventId(), u"t1"_s, u"Explore"_s, std::nullopt, false);
        rig.state.reportSubagent(live->eventId(), u"t2"_s, u"Plan"_s, std::nullopt, false);
        QCOMPARE(live->property("subagents").toInt(), 2);
        QCOMPARE(live->property("subagentsTooltip").toString(), u"2 subagents running"_s);
    }

    // Time alone changes what is shown: an agent's running event goes quiet
    // after 15 minutes, subagents drop after 10.
    void timeDrivenChanges()
    {
        Rig rig;
        rig.state.ingest(report(u"claude-s1"_s, u"running"_s, u"claude"_s));
        LiveViewModel *live = rig.vm.live();
        rig.state.reportSubagent(u"claude-s1"_s, u"t1"_s, u"Explore"_s, std::nullopt, false);
        const QDateTime start = rig.clock.now();
        QCOMPARE(rig.vm.nextDeadline(), start.addSecs(600));

        rig.clock.advance(601);
        rig.vm.refresh();
        QCOMPARE(live->property("subagents").toInt(), 0);
        QCOMPARE(rig.vm.nextDeadline(), start.addMSecs(900'001));

        rig.clock.advance(300);
        rig.vm.refresh();
        QCOMPARE(rig.vm.mode(), Mode::Idle);
        QCOMPARE(rig.vm.nextDeadline(), std::nullopt);
    }

    void quietHoursSetADeadline()
    {
        Rig rig;
        QCOMPARE(rig.vm.nextDeadline(), std::nullopt);
        Prefs::setValue(Prefs::Keys::quietHours, true);
        const QDateTime next = *rig.vm.nextDeadline();
        QCOMPARE(next.toLocalTime().time().minute(), 0);
        QVERIFY(rig.clock.now().secsTo(next) <= 3600);
    }

    // Muting the live event's project (a preference) takes it away at once.
    void preferencesChangeWhatShows()
    {
        Rig rig;
        EventPayload p = report(u"b1"_s, u"running"_s);
        p.project = u"web"_s;
        rig.state.ingest(p);
        QCOMPARE(rig.vm.mode(), Mode::Live);
        Prefs::setMutedProjects({ u"web"_s });
        QCOMPARE(rig.vm.mode(), Mode::Idle);
    }

    void hoverRule()
    {
        Rig rig;
        rig.vm.hover(true);
        QTRY_VERIFY(rig.state.isExpanded());
        // A quick exit and re-entry keeps the panel open.
        rig.vm.hover(false);
        QTest::qWait(100);
        rig.vm.hover(true);
        QTest::qWait(600);
        QVERIFY(rig.state.isExpanded());
        rig.vm.hover(false);
        QTRY_VERIFY(!rig.state.isExpanded());

        // Off: hovering never expands, leaving still collapses.
        Prefs::setValue(Prefs::Keys::expandOnHover, false);
        rig.vm.hover(true);
        QTest::qWait(350);
        QVERIFY(!rig.state.isExpanded());
        rig.vm.click();
        QVERIFY(rig.state.isExpanded());
        rig.vm.hover(false);
        QTRY_VERIFY(!rig.state.isExpanded());
    }

    // Without a click monitor (Wayland) a panel opened by a shortcut, the tray
    // or `brell open` while the pointer is elsewhere closes by itself.
    void unattendedPanel_data()
    {
        QTest::addColumn<bool>("seesClicks");
        QTest::addColumn<QString>("meanwhile"); // what happens after the panel opened
        QTest::addColumn<bool>("closes");
        QTest::newRow("X11 sees the click elsewhere: stays") << true << u"nothing"_s << false;
        QTest::newRow("Wayland: closes after the wait") << false << u"nothing"_s << true;
        QTest::newRow("Wayland: a request waits") << false << u"request"_s << false;
        QTest::newRow("Wayland: the pointer came in (the hover rule decides)") << false << u"entered"_s << false;
        QTest::newRow("Wayland: the panel has the keyboard") << false << u"keyboard"_s << false;
        QTest::newRow("Wayland: the keyboard went elsewhere, the wait starts") << false << u"keyboard lost"_s << true;
        QTest::newRow("the pointer came and went while it has the keyboard") << true << u"keyboard, left"_s << false;
    }
    void unattendedPanel()
    {
        QFETCH(bool, seesClicks);
        QFETCH(QString, meanwhile);
        QFETCH(bool, closes);
        Rig rig;
        rig.vm.setSeesOutsideClicks(seesClicks);
        rig.vm.setUnattendedCollapseMs(300);
        rig.state.setExpanded(true);
        if (meanwhile == u"request")
            rig.ask(u"claude-s1"_s);
        else if (meanwhile == u"entered")
            rig.vm.hover(true);
        if (meanwhile.startsWith(u"keyboard"))
            rig.vm.setKeyboard(true);
        if (meanwhile == u"keyboard, left") {
            rig.vm.hover(true);
            rig.vm.hover(false);
        }
        if (meanwhile == u"keyboard lost") {
            QTest::qWait(400);
            QVERIFY(rig.state.isExpanded());
            rig.vm.setKeyboard(false);
        }
        QTest::qWait(600);
        QCOMPARE(rig.state.isExpanded(), !closes);
    }

    // The wait starts again at each change of what the panel shows, and after
    // the last request is answered.
    void unattendedWaitRestarts()
    {
        Rig rig;
        rig.vm.setSeesOutsideClicks(false);
        rig.vm.setUnattendedCollapseMs(400);
        rig.state.setExpanded(true);
        QTest::qWait(250);
        rig.state.ingest(report(u"build"_s, u"running"_s));
        QTest::qWait(250);
        QVERIFY(rig.state.isExpanded());
        rig.ask(u"claude-s1"_s);
        QTest::qWait(600);
        QVERIFY(rig.state.isExpanded());
        rig.clock.advance(1);
        rig.state.answer(u"claude-s1"_s, ApprovalAnswer::deny);
        QTest::qWait(250);
        QVERIFY(rig.state.isExpanded());
        QTRY_VERIFY(!rig.state.isExpanded());
        // Opened again, it waits again.
        rig.state.setExpanded(true);
        QTest::qWait(200);
        QVERIFY(rig.state.isExpanded());
        QTRY_VERIFY(!rig.state.isExpanded());
    }

    // Entering and leaving are judged against the outline at rest: the opening
    // spring overshoots the bottom edge by up to 13 px, and a pointer there
    // was never inside, so its leaving collapses nothing.
    void pointerAgainstTheRestingOutline_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("inside");
        // The open panel spans x 50 to 670 and y 0 to 360 of the 720-wide panel.
        QTest::newRow("inside the open panel") << QPointF(360, 200) << true;
        QTest::newRow("just above the bottom edge") << QPointF(360, 358) << true;
        QTest::newRow("below the bottom edge, where the spring overshoots") << QPointF(360, 366) << false;
        QTest::newRow("beside the panel") << QPointF(40, 100) << false;
        QTest::newRow("in a rounded bottom corner's cut") << QPointF(64, 356) << false;
    }
    void pointerAgainstTheRestingOutline()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, inside);
        Rig rig;
        rig.state.setExpanded(true);
        rig.vm.pointer(true, at);
        rig.vm.pointer(false, at);
        if (inside) {
            QTRY_VERIFY(!rig.state.isExpanded());
        } else {
            QTest::qWait(NotchViewModel::hoverLeaveMs + 150);
            QVERIFY(rig.state.isExpanded());
        }
    }

    // The pointer stays put and the outline at rest moves: entering the live
    // brell expands it, and a close leaves the pointer outside.
    void restingOutlineMovesUnderThePointer()
    {
        Rig rig;
        rig.state.ingest(report(u"a"_s, u"running"_s));
        rig.vm.pointer(true, { 360, 100 });
        QTest::qWait(NotchViewModel::hoverEnterMs + 150);
        QVERIFY(!rig.state.isExpanded());
        rig.vm.pointer(true, { 360, 10 });
        QTRY_VERIFY(rig.state.isExpanded());
        rig.vm.pointer(true, { 360, 100 });
        QTest::qWait(NotchViewModel::hoverLeaveMs + 150);
        QVERIFY(rig.state.isExpanded());
    }

    // An explicit open or toggle decides: a hover decision still pending from
    // the pointer leaving does not undo it.
    void explicitOpenCancelsAPendingCollapse()
    {
        Rig rig;
        rig.state.setExpanded(true);
        rig.vm.pointer(true, { 360, 200 });
        rig.vm.pointer(false, { 360, 200 });
        QTest::qWait(100);
        rig.state.setExpanded(true); // POST /open while the panel is still open
        QTest::qWait(NotchViewModel::hoverLeaveMs + 150);
        QVERIFY(rig.state.isExpanded());

        // A toggle closes it under the pointer, and an open right after holds.
        rig.vm.pointer(true, { 360, 200 });
        rig.state.setExpanded(false);
        QTest::qWait(100);
        rig.state.setExpanded(true);
        QTest::qWait(NotchViewModel::hoverLeaveMs + 150);
        QVERIFY(rig.state.isExpanded());
    }

    // The compact lines are laid out for the live brell's width at rest (its
    // insets taken off), in every mode, and a retired view model keeps it.
    void compactLineWidth()
    {
        Rig rig;
        rig.state.ingest(report(u"a"_s, u"running"_s));
        QPointer<LiveViewModel> live = rig.vm.live();
        QCOMPARE(live->property("lineWidth").toReal(), 418.0 - 16);
        rig.state.setExpanded(true);
        QCOMPARE(live->property("lineWidth").toReal(), 418.0 - 16);
        rig.state.setExpanded(false);
        rig.vm.setNotch({ 200, 30 });
        QCOMPARE(live->property("lineWidth").toReal(), 448.0 - 16);
        rig.state.ingest(report(u"b"_s, u"failure"_s));
        QVERIFY(rig.vm.live() != live);
        rig.vm.setNotch({ 170, 24 });
        QCOMPARE(live->property("lineWidth").toReal(), 448.0 - 16);
        QCOMPARE(rig.vm.live()->property("lineWidth").toReal(), 418.0 - 16);
        rig.ask(u"c"_s);
        QVERIFY(rig.vm.asking());
        QCOMPARE(rig.vm.live()->property("lineWidth").toReal(), 546.0 - 16);
    }

    // While a request is shown compactly, hovering leaves the buttons in reach.
    void hoverWhileAsking()
    {
        Rig rig;
        rig.ask(u"claude-s1"_s);
        rig.vm.hover(true);
        QTest::qWait(350);
        QVERIFY(!rig.state.isExpanded());
        rig.vm.click();
        QVERIFY(rig.state.isExpanded());
    }

    // XWayland keeps the pointer's last position over an X11 window: a window
    // that maps or moves under it is entered without a motion. Only a pointer
    // that moves over the brell counts there; an X11 session believes the enter.
    void hoverNeedsMotionUnderXWayland_data()
    {
        QTest::addColumn<NotchViewModel::PointerSource>("source");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("opens");
        using Source = NotchViewModel::PointerSource;
        QTest::newRow("X11: found on the strip") << Source::x11 << u"strip"_s << true;
        QTest::newRow("X11: found in the window") << Source::x11 << u"found"_s << true;
        QTest::newRow("XWayland: found on the strip") << Source::xwayland << u"strip"_s << false;
        QTest::newRow("XWayland: moves on the strip") << Source::xwayland << u"strip move"_s << true;
        QTest::newRow("XWayland: found in the window") << Source::xwayland << u"found"_s << false;
        QTest::newRow("XWayland: the window moved under it") << Source::xwayland << u"found moved"_s << false;
        QTest::newRow("XWayland: moves in the window") << Source::xwayland << u"found move"_s << true;
    }
    void hoverNeedsMotionUnderXWayland()
    {
        QFETCH(NotchViewModel::PointerSource, source);
        QFETCH(QString, steps);
        QFETCH(bool, opens);
        Rig rig;
        rig.state.ingest(report(u"a"_s, u"running"_s));
        rig.vm.setPointerSource(source);
        rig.vm.windowMoved(true);
        bool onStrip = false;
        for (const QString &step : steps.split(u' ')) {
            if (step == u"strip") {
                onStrip = true;
                rig.vm.hover(true);
            } else if (step == u"move" && onStrip) {
                rig.vm.stripMotion();
            } else if (step == u"found") {
                rig.vm.pointer(true, { 360, 10 });
            } else if (step == u"move") {
                rig.vm.pointer(true, { 362, 11 });
            } else if (step == u"moved") {
                // The window's box changed: the same place reads differently.
                rig.vm.windowMoved(true);
                rig.vm.pointer(true, { 358, 12 });
            }
        }
        QTest::qWait(NotchViewModel::hoverEnterMs + 150);
        QCOMPARE(rig.state.isExpanded(), opens);
    }

    // Where nothing says that the pointer left, a panel opened by hovering
    // closes once the pointer stood still over it for a while; a motion gives
    // it the time again, a waiting request keeps it open, and a panel opened
    // otherwise is left to the other rules.
    void stillPanelCloses_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("closes");
        QTest::newRow("stands still") << u"nothing"_s << true;
        QTest::newRow("a request waits") << u"request"_s << false;
        QTest::newRow("opened by a click") << u"click"_s << false;
    }
    void stillPanelCloses()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, closes);
        Rig rig;
        rig.vm.setSeesOutsideClicks(false);
        rig.vm.setPointerSource(NotchViewModel::PointerSource::xwayland);
        rig.vm.setStillCollapseMs(600);
        rig.state.ingest(report(u"a"_s, u"running"_s));
        rig.vm.windowMoved(true);
        if (meanwhile == u"click")
            rig.vm.click();
        rig.vm.pointer(true, { 360, 10 });
        rig.vm.pointer(true, { 362, 11 });
        QTRY_VERIFY(rig.state.isExpanded());
        if (meanwhile == u"request")
            rig.ask(u"claude-s1"_s);
        // Motion over the panel keeps it open past the wait.
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(300);
            rig.vm.pointer(true, { 364.0 + i, 12 });
        }
        QVERIFY(rig.state.isExpanded());
        QTest::qWait(900);
        QCOMPARE(rig.state.isExpanded(), !closes);
        if (!closes)
            return;
        // XWayland still places the pointer there: it counts again once it moves.
        QTest::qWait(NotchViewModel::hoverEnterMs + 150);
        QVERIFY(!rig.state.isExpanded());
        rig.vm.pointer(true, { 300, 14 });
        QTRY_VERIFY(rig.state.isExpanded());
    }

    // Where the desktop reports the pointer, its word wins over XWayland's
    // position: the brell opens only while both say inside (the desktop
    // alone on the idle strip, which has no window), and closes when the
    // desktop says the pointer left.
    void desktopReportWins()
    {
        Rig rig;
        rig.vm.setSeesOutsideClicks(false);
        rig.vm.setPointerSource(NotchViewModel::PointerSource::desktop);
        rig.state.ingest(report(u"a"_s, u"running"_s));
        rig.vm.windowMoved(true);
        // XWayland's stale position is inside, the desktop says elsewhere.
        rig.vm.pointer(true, { 360, 10 });
        rig.vm.pointer(true, { 362, 11 });
        QTest::qWait(NotchViewModel::hoverEnterMs + 150);
        QVERIFY(!rig.state.isExpanded());
        rig.vm.desktopPointer(true);
        QTRY_VERIFY(rig.state.isExpanded());
        // Left for a Wayland window: XWayland still says inside.
        rig.vm.desktopPointer(false);
        QTRY_VERIFY(!rig.state.isExpanded());

        // The idle strip: no window, the desktop's word alone.
        rig.state.ingest(report(u"a"_s, u"dismiss"_s));
        rig.vm.windowMoved(false);
        rig.vm.desktopPointer(true);
        QTRY_VERIFY(rig.state.isExpanded());
    }

    void flashes()
    {
        Rig rig;
        QSignalSpy spy(&rig.vm, &NotchViewModel::flashed);
        rig.state.ingest(report(u"a"_s, u"success"_s));
        rig.state.ingest(report(u"b"_s, u"failure"_s));
        rig.state.ingest(report(u"c"_s, u"info"_s));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).value<QColor>(), Brand::ok);
        QCOMPARE(spy.at(1).at(0).value<QColor>(), Brand::bad);
    }

    // A different live event gets its own view model; the one before keeps
    // what it showed while its view fades out.
    void liveIdentity()
    {
        Rig rig;
        rig.state.ingest(report(u"a"_s, u"running"_s));
        QPointer<LiveViewModel> first = rig.vm.live();
        EventPayload failed = report(u"b"_s, u"failure"_s);
        failed.title = u"tests"_s;
        rig.state.ingest(failed);
        QVERIFY(rig.vm.live() != first);
        QCOMPARE(rig.vm.live()->property("title").toString(), u"tests"_s);
        QVERIFY(first);
        QCOMPARE(first->property("title").toString(), u"npm run build"_s);
        EventPayload renamed = report(u"a"_s, u"running"_s);
        renamed.title = u"renamed"_s;
        rig.state.ingest(renamed);
        QCOMPARE(first->property("title").toString(), u"npm run build"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!first, 4000);
    }
};

QTEST_GUILESS_MAIN(NotchViewModelTest)
#include "NotchViewModelTest.moc"
