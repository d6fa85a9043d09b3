/*
 * Finds local servers by matching listening TCP sockets in the proc tree to the processes holding
 * them, and reports what changed between scans. A timer calls refresh, which runs the source on
 * the global thread pool and hands its Listing to apply on the application object's thread. apply
 * compares it with m_known and m_orphans from the pass before, sends events to the state and then
 * stores the new sets. m_scanning is set by refresh and cleared by apply, so only one scan is in
 * flight.
 */
#include "Integrations/PortScanner.h"

#include "Model/BrellState.h"
#include "Support/Prefs.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QThreadPool>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Desktop applications and system services that listen but are no dev servers.
// "tarnwick" is this application's own process name: it listens on its API port.
const QStringList &excludedPrefixes()
{
    // isExcluded compares these as case-sensitive prefixes, so the application's own name is
    // listed in both spellings.
    static const QStringList prefixes = {
        QStringLiteral("ControlCenter"), QStringLiteral("rapportd"),        QStringLiteral("sharingd"),
        QStringLiteral("identityservicesd"), QStringLiteral("Spotify"),     QStringLiteral("Dropbox"),
        QStringLiteral("figma_agent"),   QStringLiteral("Raycast"),         QStringLiteral("Adobe"),
        QStringLiteral("OneDrive"),      QStringLiteral("Creative Cloud"),  QStringLiteral("AirPlayXPCHelper"),
        QStringLiteral("WiFiAgent"),     QStringLiteral("remoted"),         QStringLiteral("Tarnwick"),
        QStringLiteral("tarnwick"),
    };
    return prefixes;
}

// Small proc files are read with plain system calls: a scan opens many of them.
std::optional<QByteArray> readFile(const QByteArray &path)
{
    // O_CLOEXEC keeps the descriptor out of programs that other threads start in the meantime.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    char buffer[4096];
    for (;;) {
        // Proc files report a size of zero, so the only way to get all of one is to read until
        // nothing more comes.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            // A process can end while its file is being read; the part read so far is then
            // discarded.
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

std::optional<QByteArray> readLink(const QByteArray &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    // readlink cuts long targets without an error and adds no terminating zero. A completely
    // filled buffer may therefore be a cut path and is rejected.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer)
        return std::nullopt;
    return QByteArray(buffer, n);
}

std::optional<qint32> toPid(QByteArrayView text)
{
    bool ok = false;
    const qint32 value = text.toByteArray().toInt(&ok, 10);
    // Text that is no decimal number, or does not fit into 32 bits, gives nullopt.
    return ok ? std::optional(value) : std::nullopt;
}

QByteArray processDir(const QString &procRoot, qint32 pid)
{
    return QFile::encodeName(procRoot) + '/' + QByteArray::number(pid);
}

// The listening TCP sockets of one table (/proc/net/tcp or tcp6): inode to port.
void readListeningSockets(const QByteArray &path, QHash<quint64, qint64> &sockets)
{
    const auto data = readFile(path);
    // A table that cannot be read, such as tcp6 on a system without IPv6, adds nothing; the other
    // table still counts.
    if (!data)
        return;
    const QList<QByteArray> lines = data->split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        // Columns are padded with varying spaces, so they are collapsed before counting: field 1
        // is the local address, 3 the state and 9 the inode.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "0A") // 0A: TCP_LISTEN
            continue;
        const QByteArray &local = fields[1];
        const qsizetype colon = local.lastIndexOf(':');
        if (colon < 0)
            continue;
        bool portOk = false;
        bool inodeOk = false;
        // The port is hexadecimal: "0100007F:1F90" gives 0x1F90, which is 8080.
        const qint64 port = local.mid(colon + 1).toLongLong(&portOk, 16);
        const quint64 inode = fields[9].toULongLong(&inodeOk, 10);
        if (portOk && inodeOk && inode != 0)
            sockets.insert(inode, port);
    }
}

// Process ids in the proc tree, ascending.
QList<qint32> processIds(const QByteArray &root)
{
    QList<qint32> pids;
    DIR *dir = ::opendir(root.constData());
    if (!dir)
        return pids;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        // The tree also holds names such as "self" and "net". all_of is true for an empty name,
        // hence the separate check.
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (const auto pid = toPid(name); pid && *pid > 0)
            pids.append(*pid);
    }
    ::closedir(dir);
    // readdir promises no order, and scan relies on ascending ids.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The ports among `sockets` that the process holds open, in descriptor order.
QList<qint64> heldPorts(const QByteArray &processPath, const QHash<quint64, qint64> &sockets)
{
    QList<std::pair<int, qint64>> held;
    const QByteArray fdPath = processPath + "/fd";
    DIR *dir = ::opendir(fdPath.constData());
    if (!dir) // another user's process: its descriptors cannot be read
        return {};
    const int dirFd = ::dirfd(dir);
    // "socket:[", up to 20 digits of a 64-bit inode and "]" take 29 bytes. Longer targets are cut,
    // which does no harm since they cannot be sockets.
    char target[64];
    constexpr QByteArrayView prefix("socket:[");
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(dirFd, entry->d_name, target, sizeof target - 1);
        // This covers the -1 of a failed call and anything too short to hold a digit: "socket:[5]"
        // is 10 bytes long, and 9 or fewer are skipped.
        if (n <= qsizetype(prefix.size()) + 1)
            continue;
        const QByteArrayView link(target, n);
        if (!link.startsWith(prefix) || !link.endsWith(']'))
            continue;
        bool ok = false;
        // For "socket:[12345]" n is 14, and 14 - 8 - 1 leaves the 5 digits.
        const quint64 inode = link.sliced(prefix.size(), n - prefix.size() - 1).toByteArray().toULongLong(&ok, 10);
        if (!ok)
            continue;
        const auto found = sockets.constFind(inode);
        // The descriptor is kept as a number so that 10 sorts after 9. A port may appear twice,
        // once per socket of a server on both IPv4 and IPv6; scan merges these by port.
        if (found != sockets.cend())
            held.append({std::atoi(entry->d_name), *found});
    }
    ::closedir(dir);
    std::sort(held.begin(), held.end());
    QList<qint64> ports;
    for (const auto &[fd, port] : held)
        ports.append(port);
    return ports;
}

std::optional<QString> commandName(const QString &procRoot, qint32 pid)
{
    auto data = readFile(processDir(procRoot, pid) + "/comm");
    if (!data)
        return std::nullopt;
    // The kernel ends the name with a newline, which would spoil the comparison with "systemd" in
    // scan.
    if (data->endsWith('\n'))
        data->chop(1);
    return QString::fromUtf8(*data);
}

// The real user id from the status file.
std::optional<qint64> userId(const QString &procRoot, qint32 pid)
{
    const auto data = readFile(processDir(procRoot, pid) + "/status");
    if (!data)
        return std::nullopt;
    for (const QByteArray &line : data->split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line lists real, effective, saved and file system ids, separated by tabs; the first
        // is the one wanted.
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const qint64 uid = fields.value(0).toLongLong(&ok, 10);
        return ok ? std::optional(uid) : std::nullopt;
    }
    return std::nullopt;
}

// A silent event about one server, under an id of the prefix and its port.
EventPayload portEvent(const DevPort &port, const QString &idPrefix, const QString &title, const QString &subtitle,
                       const QString &status, double ttl)
{
    EventPayload payload;
    // "port-" and 3000 give "port-3000", the id that apply builds again to remove the event once
    // the port is gone.
    payload.id = idPrefix + QString::number(port.port);
    payload.source = QStringLiteral("port");
    payload.title = title;
    payload.subtitle = subtitle;
    payload.status = status;
    payload.url = port.url().toString();
    payload.project = port.project();
    payload.ttl = ttl;
    payload.sound = false;
    return payload;
}

} // namespace

PortScanner::PortScanner(BrellState *state, Source source, QObject *parent)
    : QObject(parent), m_state(state), m_source(std::move(source))
{
    if (!m_source)
        m_source = [] { return scan(); };
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PortScanner::refresh);
}

void PortScanner::start()
{
    m_timer.start();
    // The timer first fires after a full interval, so the first scan is started by hand.
    refresh();
}

void PortScanner::refresh()
{
    // A scan slower than the interval makes the timer's calls drop out here instead of piling up
    // in the pool.
    if (m_scanning)
        return;
    m_scanning = true;
    // The scanner may be destroyed while the job runs. The job uses its own copy of the source,
    // and self is checked only back on the application's thread.
    QPointer<PortScanner> self(this);
    QThreadPool::globalInstance()->start([self, source = m_source] {
        Listing listing = source();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, listing = std::move(listing)] {
                if (self)
                    self->apply(listing);
            },
            Qt::QueuedConnection);
    });
}

void PortScanner::apply(const Listing &listing)
{
    // Cleared before the early return below, or no later refresh would get past its check.
    m_scanning = false;
    if (!m_state)
        return;
    BrellState &state = *m_state;
    QSet<qint64> current;
    for (const DevPort &port : listing.ports)
        current.insert(port.port);

    // The first pass has nothing to compare with: it only records what is already running and
    // raises no event, not even for orphans.
    if (m_known) {
        if (Prefs::boolValue(Prefs::Keys::portAlerts)) {
            for (const DevPort &port : listing.ports) {
                // A new port that is already an orphan gets the warning further down instead of
                // "is live".
                if (m_known->contains(port.port) || isOrphan(port, listing.adopters))
                    continue;
                const auto project = port.project();
                const QString number = QString::number(port.port);
                state.ingest(portEvent(port, QStringLiteral("port-"),
                                       u':' + number + QStringLiteral(" is live")
                                           + (project ? QStringLiteral(" · ") + *project : QString()),
                                       port.command + QStringLiteral(" · pid ") + QString::number(port.pid)
                                           + QStringLiteral(" · localhost:") + number,
                                       QStringLiteral("info"), 4));
            }
            QList<qint64> gone;
            for (qint64 port : std::as_const(*m_known))
                if (!current.contains(port))
                    gone.append(port);
            // m_known has no fixed order, so the ports are sorted to remove their events in a
            // steady sequence.
            std::sort(gone.begin(), gone.end());
            for (qint64 port : std::as_const(gone)) {
                state.remove(QStringLiteral("port-") + QString::number(port));
                state.remove(QStringLiteral("orphan-") + QString::number(port));
            }
        }
        for (const DevPort &port : listing.ports) {
            // A port is warned about once, when it becomes an orphan, and not again while it stays
            // in m_orphans.
            if (m_orphans.contains(port.port) || !isOrphan(port, listing.adopters))
                continue;
            state.ingest(portEvent(port, QStringLiteral("orphan-"),
                                   u':' + QString::number(port.port) + QStringLiteral(" · ")
                                       + port.project().value_or(port.command),
                                   QStringLiteral("Left running: its terminal or agent is gone · pid ")
                                       + QString::number(port.pid),
                                   QStringLiteral("warning"), 6));
        }
    }

    // Rebuilt only after the loop above has used the old set. A port that found a parent again or
    // closed drops out, and can be warned about anew later.
    m_orphans.clear();
    for (const DevPort &port : listing.ports)
        if (isOrphan(port, listing.adopters))
            m_orphans.insert(port.port);
    m_known = current;
    // An unchanged list is not set again. scan delivers ports in ascending order, so equal content
    // compares equal.
    if (state.ports() != listing.ports)
        state.setPorts(listing.ports);
    Q_EMIT refreshed();
}

// Orphans on Linux pass to process 1 or to an adopter such as the user's service manager. An
// unknown parent is no evidence, and a server without a project is not reported, since services
// started by the system have such parents as well.
bool PortScanner::isOrphan(const DevPort &port, const QSet<qint32> &adopters)
{
    if (!port.parent || (*port.parent != 1 && !adopters.contains(*port.parent)))
        return false;
    return port.project().has_value();
}

bool PortScanner::isExcluded(const QString &command)
{
    const QStringList &prefixes = excludedPrefixes();
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString &prefix) { return command.startsWith(prefix, Qt::CaseSensitive); });
}

qint64 PortScanner::dynamicPortStart(const QString &procRoot)
{
    const auto data = readFile(QFile::encodeName(procRoot) + "/sys/net/ipv4/ip_local_port_range");
    if (data) {
        bool ok = false;
        // The file holds the first and last port of the range: "32768 60999" gives 32768. An
        // unreadable file or a value outside 1 to 65535 leads to the default.
        const qint64 first = data->simplified().split(' ').value(0).toLongLong(&ok, 10);
        if (ok && first > 0 && first <= 65535)
            return first;
    }
    return defaultDynamicPortStart;
}

PortScanner::Listing PortScanner::scan(const QString &procRoot)
{
    const QByteArray root = QFile::encodeName(procRoot);
    QHash<quint64, qint64> sockets;
    readListeningSockets(root + "/net/tcp", sockets);
    readListeningSockets(root + "/net/tcp6", sockets);
    const qint64 dynamicStart = dynamicPortStart(procRoot);
    for (auto it = sockets.begin(); it != sockets.end();) {
        // Ports from the dynamic range upwards are usually handed out by the kernel for a short
        // time. With a start of 32768, port 32767 stays and 32768 goes.
        if (it.value() >= dynamicStart)
            it = sockets.erase(it);
        else
            ++it;
    }
    // With no socket left, the costly walk through every process's descriptors is skipped.
    if (sockets.isEmpty())
        return {};

    // Walked by ascending process id, so that of two processes holding one
    // port (a forking server's workers) the last one wins.
    QMap<qint64, DevPort> byPort;
    for (qint32 pid : processIds(root)) {
        const QList<qint64> held = heldPorts(processDir(procRoot, pid), sockets);
        if (held.isEmpty())
            continue;
        const auto command = commandName(procRoot, pid);
        if (!command || isExcluded(*command)) // no name: the process has just ended
            continue;
        for (qint64 port : held) {
            DevPort record;
            record.port = port;
            record.pid = pid;
            record.command = *command;
            byPort.insert(port, record);
        }
    }

    // Only processes that ended up owning a port are looked up further, not the ones replaced in
    // byPort.
    QSet<qint32> pids;
    for (const DevPort &port : std::as_const(byPort))
        pids.insert(port.pid);
    const QHash<qint32, QString> folders = workingDirectories(pids, procRoot);
    const QHash<qint32, qint32> parents = parentPids(pids, procRoot);

    Listing listing;
    // Holds failed lookups too, so each status file is read at most once per scan.
    QHash<qint32, std::optional<qint64>> uids;
    const auto uidOf = [&](qint32 pid) {
        if (!uids.contains(pid))
            uids.insert(pid, userId(procRoot, pid));
        return uids.value(pid);
    };
    for (DevPort port : std::as_const(byPort)) {
        if (const auto folder = folders.constFind(port.pid); folder != folders.cend())
            port.folder = *folder;
        if (const auto parent = parents.constFind(port.pid); parent != parents.cend()) {
            port.parent = *parent;
            // The user's service manager adopts the orphans of its session.
            if (*parent > 1 && !listing.adopters.contains(*parent)
                && commandName(procRoot, *parent) == QStringLiteral("systemd")) {
                const auto uid = uidOf(port.pid);
                // Two failed lookups would compare equal, so the id must be known first. A systemd
                // process of a different user is not taken as an adopter.
                if (uid && uid == uidOf(*parent))
                    listing.adopters.insert(*parent);
            }
        }
        // byPort is ordered by key, so the ports come out in ascending order.
        listing.ports.append(port);
    }
    return listing;
}

QHash<qint32, QString> PortScanner::workingDirectories(const QSet<qint32> &pids, const QString &procRoot)
{
    QHash<qint32, QString> folders;
    for (qint32 pid : pids) {
        // Another user's working folder cannot be read: it stays unknown.
        if (const auto link = readLink(processDir(procRoot, pid) + "/cwd"))
            folders.insert(pid, QFile::decodeName(*link));
    }
    return folders;
}

QHash<qint32, qint32> PortScanner::parentPids(const QSet<qint32> &pids, const QString &procRoot)
{
    QHash<qint32, qint32> parents;
    for (qint32 pid : pids) {
        const auto stat = readFile(processDir(procRoot, pid) + "/stat");
        if (!stat)
            continue;
        // "pid (comm) state ppid ...": the name may itself hold spaces and ")".
        const qsizetype close = stat->lastIndexOf(')');
        if (close < 0)
            continue;
        // For "42 (a) b) S 1 42" the text after the last ")" splits into "S", "1" and "42", so
        // index 1 is the parent. A missing field reads as empty, fails in toPid and leaves the
        // parent unknown.
        const QList<QByteArray> fields = stat->mid(close + 1).simplified().split(' ');
        if (const auto parent = toPid(fields.value(1)))
            parents.insert(pid, *parent);
    }
    return parents;
}
