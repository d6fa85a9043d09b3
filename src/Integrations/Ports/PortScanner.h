#pragma once
// PortScanner: keeps the store's list of local dev servers current from /proc,
// announces new ones and warns about servers whose terminal or agent went away.

#include "Model/BrellEvent.h"

#include <QHash>
#include <QMap>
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
    // A scan asked for after something changed (a server was stopped): one
    // that starts after the request, so a scan running now, which may have
    // read the sockets before the change, is followed by another.
    void rescan();
    bool scanning() const { return m_scanning; }

    // Reads the listening servers, blocking. It remembers who held the
    // listening sockets: while no new one appears, the next read checks those
    // holders and walks the descriptors of new processes only. One thread at a time.
    class Reader {
    public:
        // Empty: this machine, its listening sockets asked of the kernel
        // (/proc/net/tcp and tcp6 where it cannot be asked). Otherwise the
        // proc tree at procRoot with its net/tcp and net/tcp6 tables.
        explicit Reader(const QString &procRoot = {});
        ~Reader();
        Listing read();

    private:
        bool m_live;
        QString m_root;
        QSet<quint64> m_inodes;
        QSet<qint32> m_pids;
        QMap<qint32, QList<std::pair<int, quint64>>> m_holders;
    };

    // Blocking: the listening servers read afresh, of this machine or (with a
    // procRoot) of that proc tree, as Reader reads them.
    static Listing scan(const QString &procRoot = {});
    // Blocking: the working folders of the processes that can be read.
    static QHash<qint32, QString> workingDirectories(
        const QSet<qint32> &pids, const QString &procRoot = QStringLiteral("/proc"));
    // Blocking: the parents of the processes that can be read.
    static QHash<qint32, qint32> parentPids(
        const QSet<qint32> &pids, const QString &procRoot = QStringLiteral("/proc"));
    // First port of the system's dynamic range; ports from it on are not listed.
    static qint64 dynamicPortStart(const QString &procRoot = QStringLiteral("/proc"));
    // Whether a listening process is left out by its command name.
    static bool isExcluded(const QString &command);

    // The listening sockets of a /proc/net/tcp or tcp6 table's text, inode
    // to port, added to `sockets`.
    static void readSocketTable(QByteArrayView table, QHash<quint64, qint64> &sockets);
    // One datagram of the kernel's sock_diag dump of listening TCP sockets,
    // its sockets added to `sockets`: more to come, the end of the dump, or
    // an error (the kernel refused).
    enum class DumpPart { more, done, error };
    static DumpPart readSockDiag(QByteArrayView datagram, QHash<quint64, qint64> &sockets);

    // Left running after whatever started it exited: adopted by process 1 or
    // by the user's service manager, and working in a project.
    static bool isOrphan(const DevPort &port, const QSet<qint32> &adopters);

Q_SIGNALS:
    // After every finished refresh, once its events and the store are updated.
    void refreshed();

private:
    // The servers among the holders (pid to descriptor and inode) of the
    // listening sockets (inode to port).
    static Listing listServers(const QHash<quint64, qint64> &sockets,
        const QMap<qint32, QList<std::pair<int, quint64>>> &holders, const QString &procRoot);
    void apply(const Listing &listing);

    QPointer<BrellState> m_state;
    Source m_source;
    QTimer m_timer;
    std::optional<QSet<qint64>> m_known;
    QSet<qint64> m_orphans;
    bool m_scanning = false;
    bool m_rescan = false;
};
