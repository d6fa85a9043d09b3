#pragma once
// BrellState: the one store of the application. Holds the event list, the
// flash, the panel state, ports, CI runs, approvals and agent sessions; every
// producer writes into it and every view reads it. Main thread only.

#include "Model/BrellEvent.h"
#include "Support/ShortcutActions.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class FrontmostApp;
class SoundPlayer;

class BrellState : public QObject {
    Q_OBJECT
public:
    enum class Tab { activity, agents, ci, ports };
    static QString rawValue(Tab tab);
    static QList<Tab> allTabs();

    // Callbacks into the application shell; the store never calls them.
    struct Actions {
        std::function<void()> openSettings = [] {};
        std::function<void()> refreshPorts = [] {};
        std::function<void()> refreshCI = [] {};
    };

    // Each service may be null: no sounds, nothing in front, the system clock.
    explicit BrellState(SoundPlayer *sounds = nullptr, const FrontmostApp *frontmost = nullptr,
        const Clock *clock = nullptr, QObject *parent = nullptr);
    ~BrellState() override;

    // The events kept, not counting those whose permission request is still
    // held: a waiting request is never pushed out of the list.
    static constexpr qsizetype maxEvents = 150;
    // Permission requests held for an answer in the brell at once, in all
    // (a session holds one: its next request releases the earlier). Beyond
    // that a request goes back to the agent's own prompt, as handBackApproval
    // gives one back; none is ever denied for it.
    static constexpr qsizetype maxHeldApprovals = 32;
    // The longest texts an event keeps, in user-perceived characters; longer
    // ones are cut when stored and end in "…" (an id is cut without it).
    static constexpr qsizetype maxTitleLength = 300;
    static constexpr qsizetype maxSubtitleLength = 1000;
    static constexpr qsizetype maxLabelLength = 100; // source, project, app
    static constexpr qsizetype maxIdLength = 200;
    // A longer link is dropped rather than cut: a cut link leads elsewhere.
    static constexpr qsizetype maxUrlLength = 8000;
    // An agent's running event goes quiet after this long without a report.
    static constexpr qint64 staleAfterMs = 900'000;
    // A subagent without a report for this long no longer counts as active.
    static constexpr qint64 subagentQuietMs = 600'000;

    // --- published fields -------------------------------------------------
    const QList<BrellEvent> &events() const { return m_events; }
    const std::optional<BrellEvent> &flash() const { return m_flash; }
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    // The panel shortcut (the hotkey, the desktop's binding, `brell toggle`):
    // toggles, and an open by it is told with openedByShortcut().
    void toggleByShortcut();
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    const QList<DevPort> &ports() const { return m_ports; }
    void setPorts(const QList<DevPort> &ports);
    const QList<CIRun> &ciRuns() const { return m_ciRuns; }
    void setCiRuns(const QList<CIRun> &runs);
    const std::optional<QString> &ciError() const { return m_ciError; }
    void setCiError(const std::optional<QString> &error);
    const std::optional<QString> &serverError() const { return m_serverError; }
    void setServerError(const std::optional<QString> &error);
    bool paused() const { return m_paused; }
    // Written through to the preference "paused".
    void setPaused(bool paused);
    // The desktop's own Do Not Disturb: no flash and no sound, as in quiet
    // hours (a permission request still shows and waits). Not a preference.
    bool desktopQuiet() const { return m_desktopQuiet; }
    void setDesktopQuiet(bool quiet);
    const QHash<QString, Approval> &approvals() const { return m_approvals; }
    const QHash<QString, SessionUsage> &usage() const { return m_usage; }
    const QHash<QString, AgentPlan> &plans() const { return m_plans; }
    const QHash<QString, QList<Subagent>> &subagents() const { return m_subagents; }
    const QHash<QString, Quota> &quotas() const { return m_quotas; }
    // The keys bound to the actions where the user bound them to others than
    // the defaults (in the desktop's settings), as the user reads them.
    const QMap<ShortcutActions::Action, QString> &shortcutKeys() const { return m_shortcutKeys; }
    void setShortcutKeys(const QMap<ShortcutActions::Action, QString> &keys);
    // The key that reaches the action: the bound one, else the default.
    QString shortcutKey(ShortcutActions::Action action) const;

    Actions actions;

    // --- events -----------------------------------------------------------
    // Creates, updates or (status "dismiss") removes an event; none for a dismissal.
    std::optional<BrellEvent> ingest(const EventPayload &payload);
    // Removes the event and what is attached to it.
    void remove(const QString &id);
    // Removes every finished event and the flash.
    void clear();
    // Mutes or unmutes a project (the set lives in the preferences).
    void toggleMute(const QString &project);

    // The event the compact brell shows.
    std::optional<BrellEvent> live() const;
    // Active events other than the live one.
    qsizetype othersActive() const;
    // CI runs that are not completed.
    qsizetype runningCI() const;
    // Whether flash and sound are suppressed for the event.
    bool isHushed(const BrellEvent &event) const;
    // Whether an agent's running event has gone quiet for more than 15 minutes.
    static bool isStale(const BrellEvent &event, const QDateTime &now);

    // --- approvals and nudges --------------------------------------------
    // Receives the user's answer, or none when the request ended otherwise.
    using ApprovalReply = std::function<void(std::optional<ApprovalAnswer>)>;
    // Releases a held request from outside, for example when its client went
    // away: the request ends without an answer on the main thread soon after.
    // Safe from any thread while the store lives, and any number of times; does
    // nothing once that request has ended.
    using ApprovalCancel = std::function<void()>;

    // Shows the request's event and holds it until the user answers, the same
    // id is reported again, the event is removed or the request is cancelled.
    // With maxHeldApprovals requests held already it is handed back at once
    // (reply gets no answer, the event waits "· answer in the terminal").
    // reply runs exactly once, on the main thread; at once (before this returns)
    // when the payload dismissed its event. No thread waits meanwhile.
    ApprovalCancel askApproval(const EventPayload &payload, const std::optional<QString> &risk, bool canAlways,
        const std::optional<FileDiff> &diff, ApprovalReply reply);
    // What became of an answer: taken, or the guard that turned it away.
    enum class AnswerOutcome {
        answered,
        nothingWaiting, // no request waits (under that id)
        risky, // a risky request is approved only with the pointer
        tooEarly, // too soon after the request appeared
        notOffered, // "always" where the request does not offer it
    };
    Q_ENUM(AnswerOutcome)
    // The user's answer to the request of an event. Ignored when it comes too
    // soon after the request appeared, or is "always" where it is not offered.
    AnswerOutcome answer(const QString &id, ApprovalAnswer answer);
    // Gives a held request back to the agent's own prompt: the agent gets no
    // answer, and the event keeps waiting, without buttons, its subtitle
    // ending "· answer in the terminal". Nothing when no request is held.
    void handBackApproval(const QString &id);
    // The subtitle of a request handed back to the terminal.
    static QString handBackSubtitle(const std::optional<QString> &subtitle);
    // The keyboard's answer (hotkeys, desktop shortcuts, `brell allow`) to the
    // live request; never approves a risky one.
    AnswerOutcome answerFromKeyboard(ApprovalAnswer answer);
    // Reminds once of every agent that has waited five minutes (the 15-second tick).
    void nudgeWaiting(const QDateTime &now);
    static QList<BrellEvent> dueNudges(
        const QList<BrellEvent> &events, const QSet<QString> &nudged, const QDateTime &now);
    // Changes whenever the event is reported again.
    static QString nudgeKey(const BrellEvent &event);

    // --- agent sessions and away summary -----------------------------------
    // Records a session's usage and the agent's quota, warning once about a
    // nearly full context and about the five-hour limit at 80 and 95 percent.
    void updateUsage(
        const QString &session, const SessionUsage &usage, const std::optional<Quota> &quota, const QString &agent);
    // A plan without live steps is dropped.
    void applyPlan(const QString &id, const AgentPlan::Update &update);
    // A subagent's report within the session of event id: done removes it,
    // anything else updates or adds it.
    void reportSubagent(const QString &id, const QString &agent, const QString &type,
        const std::optional<QString> &activity, bool done);
    // Subagents of the session that reported within the last ten minutes.
    QList<Subagent> activeSubagents(const QString &id, const QDateTime &now) const;
    // Agent events that are running or waiting.
    qsizetype activeAgents() const;
    // The user went away / came back; coming back after a minute posts a summary.
    void markAway();
    void markBack();
    struct AwaySummary {
        QString text;
        bool failed = false;
        bool operator==(const AwaySummary &) const = default;
    };
    static std::optional<AwaySummary> awaySummary(const QList<BrellEvent> &events, const QDateTime &since);

    // How long the current flash lasts in all, while one is timed.
    std::optional<std::chrono::milliseconds> flashDuration() const;

    QDateTime now() const;

    // Changes made while a batch is open are announced once, when the
    // outermost batch closes: a burst of reports handled in one go has the
    // views re-evaluate once instead of once per report. Reads see every
    // change at once either way.
    class Batch {
    public:
        explicit Batch(BrellState &state)
            : m_state(state)
        {
            ++m_state.m_batchDepth;
        }
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        BrellState &m_state;
    };

Q_SIGNALS:
    // Emitted after every change of a published field, and of the muted set
    // (once per batch while one is open).
    void changed();
    // Emitted by every setExpanded() call, whether or not the value changed:
    // an explicit open, close or toggle supersedes a hover decision still
    // waiting to be applied.
    void expandedSet(bool expanded);
    // The shortcut opened the panel: it may take the keyboard.
    void openedByShortcut();

private:
    // Emits changed(), or leaves it to the open batch.
    void announce();

    void showFlash(const BrellEvent &event, double ttl);
    void playSound(EventStatus status, const std::optional<QString> &app);
    bool isMuted(const std::optional<QString> &project, const QSet<QString> &muted) const;
    // Ends a waiting request: removes its approval and resumes its waiter once.
    void resolveApproval(const QString &id, std::optional<ApprovalAnswer> answer);
    // Drops the least recently reported events beyond the cap, skipping those
    // that hold a pending approval; true when it dropped any.
    bool trimEvents();

    int m_batchDepth = 0;
    bool m_announcePending = false;
    QList<BrellEvent> m_events;
    std::optional<BrellEvent> m_flash;
    bool m_isExpanded = false;
    Tab m_tab = Tab::activity;
    QList<DevPort> m_ports;
    QList<CIRun> m_ciRuns;
    std::optional<QString> m_ciError;
    std::optional<QString> m_serverError;
    bool m_paused = false;
    bool m_desktopQuiet = false;
    QHash<QString, Approval> m_approvals;
    QHash<QString, SessionUsage> m_usage;
    QHash<QString, AgentPlan> m_plans;
    QHash<QString, QList<Subagent>> m_subagents;
    QHash<QString, Quota> m_quotas;
    QMap<ShortcutActions::Action, QString> m_shortcutKeys;

    QSet<QString> m_warned;
    QPointer<QTimer> m_flashTimer;
    // Suspended permission requests by event id: each is resumed exactly once.
    QHash<QString, ApprovalReply> m_approvalWaiters;
    std::optional<QDateTime> m_awaySince;
    QSet<QString> m_nudged;

    SoundPlayer *m_sounds;
    const FrontmostApp *m_frontmost;
    const Clock *m_clock;
};
