#pragma once
// PortScanner: keeps the store's list of local dev servers current from /proc,
// announces new ones and warns about servers whose terminal or agent went away.

#include "Model/BrellEvent.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class BrellState;

class PortScanner : public QObject {
    Q_OBJECT
public:
    // One look at the system: the listening servers by ascending port, and the
    // processes among their parents that adopt orphans for the server's user
    // (the user's service manager).
    struct Listing {
        QList<DevPort> ports;
        QSet<qint32> adopters;
        bool operator==(const Listing &) const = default;
    };
    // Produces a listing; called off the main thread.
    using Source = std::function<Listing()>;

    static constexpr int intervalMs = 5000;
    // Used when the system's dynamic port range cannot be read.
    static constexpr qint64 defaultDynamicPortStart = 49152;

    // Without a source the scanner reads the system's /proc.
    explicit PortScanner(BrellState *state, Source source = {}, QObject *parent = nullptr);

    // Starts the 5-second timer and one refresh at once.
    void start();
    // One scan and its events; returns at once while a scan is running.
    void refresh();
    bool scanning() const { return m_scanning; }

    // Blocking: the listening servers under the proc tree at procRoot.
    static Listing scan(const QString &procRoot = QStringLiteral("/proc"));
    // Blocking: the working folders of the processes that can be read.
    static QHash<qint32, QString> workingDirectories(const QSet<qint32> &pids,
                                                     const QString &procRoot = QStringLiteral("/proc"));
    // Blocking: the parents of the processes that can be read.
    static QHash<qint32, qint32> parentPids(const QSet<qint32> &pids,
                                            const QString &procRoot = QStringLiteral("/proc"));
    // First port of the system's dynamic range; ports from it on are not listed.
    static qint64 dynamicPortStart(const QString &procRoot = QStringLiteral("/proc"));
    // Whether a listening process is left out by its command name.
    static bool isExcluded(const QString &command);

    // Left running after whatever started it exited: adopted by process 1 or
    // by the user's service manager, and working in a project.
    static bool isOrphan(const DevPort &port, const QSet<qint32> &adopters);

Q_SIGNALS:
    // After every finished refresh, once its events and the store are updated.
    void refreshed();

private:
    void apply(const Listing &listing);

    QPointer<BrellState> m_state;
    Source m_source;
    QTimer m_timer;
    std::optional<QSet<qint64>> m_known;
    QSet<qint64> m_orphans;
    bool m_scanning = false;
};
