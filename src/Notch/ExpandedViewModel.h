#pragma once
// ExpandedViewModel: what the expanded panel shows — the header's status and
// pause button, the tabs with their counts, the quota and server badges, the
// four lists and their empty states — and what its buttons do on this
// desktop. It follows the store only while the panel is expanded, and then
// also every 5 seconds so that relative times age.

#include "Notch/CIListModel.h"
#include "Notch/EventListModel.h"
#include "Notch/PortListModel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class BrellState;
class PrefsWatcher;

class ExpandedViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the brell's view model")

public:
    // The store's tabs, in order; QML reaches enumerators only by capitalised names.
    enum class Tab { Activity, Agents, Ci, Ports };
    Q_ENUM(Tab)
    enum class CIView { List, NotWatched, Message };
    Q_ENUM(CIView)
    enum class Answer { Deny, Always, Allow };
    Q_ENUM(Answer)

    Q_PROPERTY(Tab tab READ tab NOTIFY changed)
    Q_PROPERTY(bool paused MEMBER m_paused NOTIFY changed)
    // "paused", "quiet hours" or empty.
    Q_PROPERTY(QString statusText MEMBER m_statusText NOTIFY changed)
    Q_PROPERTY(QString pauseSymbol MEMBER m_pauseSymbol NOTIFY changed)
    Q_PROPERTY(QString pauseHelp MEMBER m_pauseHelp NOTIFY changed)
    Q_PROPERTY(int agentsCount MEMBER m_agentsCount NOTIFY changed)
    Q_PROPERTY(int ciCount MEMBER m_ciCount NOTIFY changed)
    Q_PROPERTY(int portsCount MEMBER m_portsCount NOTIFY changed)
    // One entry per quota, by agent: {agent, labeled, parts: [{label, value,
    // text, ringColor, textColor, tooltip}]}.
    Q_PROPERTY(QVariantList quotas MEMBER m_quotas NOTIFY changed)
    Q_PROPERTY(bool serverOffline MEMBER m_serverOffline NOTIFY changed)
    Q_PROPERTY(QString serverText MEMBER m_serverText NOTIFY changed)
    Q_PROPERTY(QString serverTooltip MEMBER m_serverTooltip NOTIFY changed)
    Q_PROPERTY(CIView ciView MEMBER m_ciView NOTIFY changed)
    Q_PROPERTY(QString ciEmptyTitle MEMBER m_ciEmptyTitle NOTIFY changed)
    Q_PROPERTY(QString ciEmptyHint MEMBER m_ciEmptyHint NOTIFY changed)
    // Empty unless at least two servers are orphans.
    Q_PROPERTY(QString orphanBanner MEMBER m_orphanBanner NOTIFY changed)

    Q_PROPERTY(EventListModel *activity READ activity CONSTANT)
    Q_PROPERTY(EventListModel *agents READ agents CONSTANT)
    Q_PROPERTY(CIListModel *ciRuns READ ciRuns CONSTANT)
    Q_PROPERTY(PortListModel *ports READ ports CONSTANT)

    static constexpr int refreshMs = 5000;
    // After Stop the stopped processes are looked at this often, for this
    // long: the list is scanned again as soon as they have gone, not at the
    // next 5-second scan (the one right after the signal mostly still finds
    // them).
    static constexpr int stopCheckMs = 50;
    static constexpr int stopWatchMs = 2000;

    // How the panel's actions reach the desktop; tests substitute them.
    struct Desktop {
        std::function<void(const QUrl &)> openUrl;
        // Puts text on the clipboard.
        std::function<void(const QString &)> copy;
        // Sends SIGTERM (only ever called with a pid above 1).
        std::function<void(qint32 pid)> terminate;
        // The (pid, port) pairs listening right now, looked up once for each
        // Stop or "Stop all": the list is up to one scan old, and a pid that
        // exited since may already belong to another process. Unset, the
        // list is trusted.
        std::function<QList<std::pair<qint32, qint64>>()> listening;
        // Whether a process still runs (a zombie has closed its sockets and
        // counts as gone). Unset, a stopped server is left to the next scan.
        std::function<bool(qint32 pid)> running;
        // Brings the sender's window (the event's `window`, when known) or
        // else the topmost window of its application id to the front; false
        // when none is found. Does nothing until the desktop shell wires it.
        std::function<bool(const QString &app, const QString &window)> activate;
        // Whether activate can reach a window of the app at all; unset where
        // it always may (rows then offer "Go to terminal" for every app).
        std::function<bool(const QString &app)> reachable;
    };
    // The real desktop: QDesktopServices, QClipboard, kill(2); no activation.
    static Desktop systemDesktop();

    // The watcher may be null (no preference changes seen).
    ExpandedViewModel(BrellState &state, PrefsWatcher *prefs, QObject *parent = nullptr);
    ~ExpandedViewModel() override;

    Desktop &desktop() { return m_desktop; }

    Tab tab() const { return m_tab; }
    EventListModel *activity() { return &m_activity; }
    EventListModel *agents() { return &m_agents; }
    CIListModel *ciRuns() { return &m_ciRuns; }
    PortListModel *ports() { return &m_ports; }

    // Header.
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void clearFinished();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void selectTab(ExpandedViewModel::Tab tab);
    // Event rows: the row's open action (its URL, else its application).
    Q_INVOKABLE void openEvent(const QString &id);
    Q_INVOKABLE void dismiss(const QString &id);
    Q_INVOKABLE void toggleMute(const QString &project);
    Q_INVOKABLE void answer(const QString &id, ExpandedViewModel::Answer answer);
    // CI and port rows.
    Q_INVOKABLE void openRun(qint64 id);
    Q_INVOKABLE void openPort(qint64 port);
    Q_INVOKABLE void copyPortUrl(qint64 port);
    Q_INVOKABLE void stopPort(qint64 port);
    Q_INVOKABLE void stopOrphans();
    // An empty state's hint, copied by a click.
    Q_INVOKABLE void copyText(const QString &text);

    // Re-reads the store now (the panel calls it when it opens).
    void evaluate();

Q_SIGNALS:
    void changed();

private:
    void follow();
    // The ports of the list that `wanted` picks whose pid, above 1, still
    // listens on them (looked up once, and only when one is picked).
    QList<DevPort> stoppable(const std::function<bool(const DevPort &)> &wanted) const;
    // Signals the pids, asks for a scan, and watches them go.
    void stop(const QSet<qint32> &pids);
    void checkStopped();

    QPointer<BrellState> m_state;
    Desktop m_desktop;
    QTimer m_refresh;
    QTimer m_stopWatch;
    QSet<qint32> m_stopping;
    QElapsedTimer m_stoppingSince;

    EventListModel m_activity;
    EventListModel m_agents;
    CIListModel m_ciRuns;
    PortListModel m_ports;

    Tab m_tab = Tab::Activity;
    bool m_paused = false;
    QString m_statusText;
    QString m_pauseSymbol;
    QString m_pauseHelp;
    int m_agentsCount = 0;
    int m_ciCount = 0;
    int m_portsCount = 0;
    QVariantList m_quotas;
    bool m_serverOffline = false;
    QString m_serverText;
    QString m_serverTooltip;
    CIView m_ciView = CIView::NotWatched;
    QString m_ciEmptyTitle;
    QString m_ciEmptyHint;
    QString m_orphanBanner;
};
