#include "Integrations/Ports/PortScanner.h"

#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "Support/ProcFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QThreadPool>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Desktop applications and system services that listen but are no dev
// servers, by the kernel's command name (cut to 15 characters): the service
// manager and its helpers (systemd, systemd-resolved), the SSH, printing,
// mail, DNS and RPC daemons, the sound servers' network modules, X servers
// that listen on TCP, remote desktops (GNOME, KDE, Vino, TeamViewer,
// AnyDesk), KDE Connect, Syncthing and the desktop clients of Spotify,
// Dropbox, Steam and Discord. "tarnwick" is this application itself: it
// listens on its API port.
const QStringList &excludedPrefixes()
{
    static const QStringList prefixes = {
        QStringLiteral("systemd"),
        QStringLiteral("sshd"),
        QStringLiteral("cups"),
        QStringLiteral("exim4"),
        QStringLiteral("dnsmasq"),
        QStringLiteral("rpcbind"),
        QStringLiteral("rpc."),
        QStringLiteral("pulseaudio"),
        QStringLiteral("pipewire"),
        QStringLiteral("Xorg"),
        QStringLiteral("Xwayland"),
        QStringLiteral("gnome-remote-de"),
        QStringLiteral("krfb"),
        QStringLiteral("vino-server"),
        QStringLiteral("teamviewerd"),
        QStringLiteral("anydesk"),
        QStringLiteral("kdeconnectd"),
        QStringLiteral("syncthing"),
        QStringLiteral("spotify"),
        QStringLiteral("dropbox"),
        QStringLiteral("steam"),
        QStringLiteral("Discord"),
        QStringLiteral("tarnwick"),
    };
    return prefixes;
}

// Gives the link's target as raw bytes, or nothing when it cannot be read, so callers treat a
// vanished process and a forbidden one alike.
std::optional<QByteArray> readLink(const QByteArray &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    // readlink cuts a long target without saying so and adds no terminator. A result that fills
    // the buffer may therefore be cut, and counts as a failure.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer)
        return std::nullopt;
    return QByteArray(buffer, n);
}

// Nothing for text that is not a decimal number or does not fit 32 bits. Zero and negative numbers
// pass, so a caller that needs a real process id checks the sign itself.
std::optional<qint32> toPid(QByteArrayView text)
{
    bool ok = false;
    const qint32 value = text.toByteArray().toInt(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

QByteArray processDir(const QString &procRoot, qint32 pid)
{
    return QFile::encodeName(procRoot) + '/' + QByteArray::number(pid);
}

// The listening TCP sockets of one table (/proc/net/tcp or tcp6): inode to port.
void readListeningSockets(const QByteArray &path, QHash<quint64, qint64> &sockets)
{
    if (const auto data = ProcFile::read(path))
        PortScanner::readSocketTable(*data, sockets);
}

// The listening TCP sockets of this network namespace, asked of the kernel
// over sock_diag: it walks only its table of listening sockets, where reading
// /proc/net/tcp makes it format every connection of the machine. False when
// the kernel cannot be asked.
bool askKernelForListeningSockets(QHash<quint64, qint64> &sockets)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    bool complete = true;
    for (const int family : { AF_INET, AF_INET6 }) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } request {};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.body.sdiag_family = static_cast<quint8>(family);
        request.body.sdiag_protocol = IPPROTO_TCP;
        request.body.idiag_states = 1U << 10; // TCP_LISTEN
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0) {
            complete = false;
            break;
        }
        alignas(nlmsghdr) char buffer[32 * 1024];
        PortScanner::DumpPart part = PortScanner::DumpPart::more;
        while (part == PortScanner::DumpPart::more) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            part = n > 0 ? PortScanner::readSockDiag(QByteArrayView(buffer, n), sockets) : PortScanner::DumpPart::error;
        }
        complete = part == PortScanner::DumpPart::done;
        if (!complete)
            break;
    }
    ::close(fd);
    return complete;
}

// Process ids in the proc tree, ascending.
QList<qint32> processIds(const QByteArray &root)
{
    // readdir promises no order, while read walks this list backwards to meet the highest process
    // id first; hence the sort. A root that cannot be opened gives an empty list.
    QList<qint32> pids;
    DIR *dir = ::opendir(root.constData());
    if (!dir)
        return pids;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // A name of digits can still be too large for 32 bits or be zero; both are dropped here.
        if (const auto pid = toPid(name); pid && *pid > 0)
            pids.append(*pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

using Held = QList<std::pair<int, quint64>>;

// The listening sockets (descriptor, inode) among `sockets` that the process
// holds open, in descriptor order.
Held heldSockets(const QByteArray &processPath, const QHash<quint64, qint64> &sockets)
{
    Held held;
    const QByteArray fdPath = processPath + "/fd";
    DIR *dir = ::opendir(fdPath.constData());
    if (!dir) // another user's process: its descriptors cannot be read
        return held;
    const int dirFd = ::dirfd(dir);
    char target[64];
    constexpr QByteArrayView prefix("socket:[");
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(dirFd, entry->d_name, target, sizeof target - 1);
        if (n <= qsizetype(prefix.size()) + 1)
            continue;
        const QByteArrayView link(target, n);
        if (!link.startsWith(prefix) || !link.endsWith(']'))
            continue;
        bool ok = false;
        const quint64 inode = link.sliced(prefix.size(), n - prefix.size() - 1).toByteArray().toULongLong(&ok, 10);
        if (ok && sockets.contains(inode))
            held.append({ std::atoi(entry->d_name), inode });
    }
    ::closedir(dir);
    std::sort(held.begin(), held.end());
    return held;
}

// Whether the process still holds each socket under the same descriptor.
bool stillHolds(const QByteArray &processPath, const Held &held)
{
    // Comparing the inode as well as the descriptor matters, because a closed descriptor's number
    // is soon given to another file. A link that cannot be read compares unequal, so an ended
    // process counts as having let go.
    for (const auto &[fd, inode] : held) {
        const QByteArray expected = "socket:[" + QByteArray::number(inode) + ']';
        if (readLink(processPath + "/fd/" + QByteArray::number(fd)) != expected)
            return false;
    }
    return true;
}

std::optional<QString> commandName(const QString &procRoot, qint32 pid)
{
    auto data = ProcFile::read(processDir(procRoot, pid) + "/comm");
    if (!data)
        return std::nullopt;
    // The kernel ends the name with a newline, which would otherwise show up in titles and break
    // the comparison with "systemd".
    if (data->endsWith('\n'))
        data->chop(1);
    return QString::fromUtf8(*data);
}

std::optional<qint32> parentOf(const QString &procRoot, qint32 pid)
{
    const auto stat = ProcFile::read(processDir(procRoot, pid) + "/stat");
    if (!stat)
        return std::nullopt;
    return toPid(ProcFile::statFields(*stat).value(1));
}

// The real user id from the status file.
std::optional<qint64> userId(const QString &procRoot, qint32 pid)
{
    const auto data = ProcFile::read(processDir(procRoot, pid) + "/status");
    if (!data)
        return std::nullopt;
    for (const QByteArray &line : data->split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line holds four tab-separated ids. simplified turns the tabs into single spaces, so
        // "Uid:\t1000\t1000\t1000\t1000" yields 1000 as the first field.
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

void PortScanner::readSocketTable(QByteArrayView table, QHash<quint64, qint64> &sockets)
{
    // The table also holds every connection of the machine, often thousands,
    // so lines are cut in place and all but the listening ones dropped at
    // their state.
    const char *p = table.data();
    const char *const end = p + table.size();
    // The first line names the columns.
    const auto *header = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    if (!header)
        return;
    p = header + 1;
    // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout, inode
    constexpr int wanted = 10;
    while (p < end) {
        const auto *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *const lineEnd = newline ? newline : end;
        QByteArrayView fields[wanted];
        int count = 0;
        for (const char *q = p; q < lineEnd && count < wanted;) {
            while (q < lineEnd && *q == ' ')
                ++q;
            const char *start = q;
            while (q < lineEnd && *q != ' ')
                ++q;
            if (q > start)
                fields[count++] = QByteArrayView(start, q - start);
            if (count == 4 && fields[3] != "0A") // 0A: TCP_LISTEN
                break;
        }
        p = lineEnd + 1;
        if (count < wanted)
            continue;
        const QByteArrayView local = fields[1];
        const qsizetype colon = local.lastIndexOf(':');
        if (colon < 0)
            continue;
        bool portOk = false;
        bool inodeOk = false;
        const qint64 port = local.sliced(colon + 1).toByteArray().toLongLong(&portOk, 16);
        const quint64 inode = fields[9].toByteArray().toULongLong(&inodeOk, 10);
        if (portOk && inodeOk && inode != 0 && port >= 0 && port <= 65535)
            sockets.insert(inode, port);
    }
}

PortScanner::DumpPart PortScanner::readSockDiag(QByteArrayView datagram, QHash<quint64, qint64> &sockets)
{
    // Copied out of the datagram rather than cast in place: nothing promises
    // that its messages are aligned for the structures.
    const char *at = datagram.data();
    qsizetype left = datagram.size();
    while (left >= qsizetype(sizeof(nlmsghdr))) {
        nlmsghdr header;
        std::memcpy(&header, at, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > size_t(left))
            break;
        if (header.nlmsg_type == NLMSG_DONE)
            return DumpPart::done;
        if (header.nlmsg_type == NLMSG_ERROR)
            return DumpPart::error;
        if (header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            inet_diag_msg socket;
            std::memcpy(&socket, at + NLMSG_HDRLEN, sizeof socket);
            if (socket.idiag_inode != 0)
                sockets.insert(socket.idiag_inode, ntohs(socket.id.idiag_sport));
        }
        const qsizetype step = qsizetype(NLMSG_ALIGN(header.nlmsg_len));
        if (step >= left)
            break;
        at += step;
        left -= step;
    }
    return DumpPart::more;
}

PortScanner::PortScanner(BrellState *state, Source source, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_source(std::move(source))
{
    if (!m_source)
        m_source = [reader = std::make_shared<Reader>()] { return reader->read(); };
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PortScanner::refresh);
}

void PortScanner::start()
{
    m_timer.start();
    refresh();
}

void PortScanner::refresh()
{
    // Besides saving work, this keeps two pool threads from using the shared Reader at once. The
    // flag is cleared in apply, on the application's thread.
    if (m_scanning)
        return;
    m_scanning = true;
    // The scanner may be destroyed while the scan runs. The task therefore works on its own copy
    // of the source and posts to the application object; the pointer is tested only back on that
    // thread.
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

void PortScanner::rescan()
{
    // Any number of requests during one scan set the same flag and lead to a single further scan.
    if (m_scanning)
        m_rescan = true;
    else
        refresh();
}

void PortScanner::apply(const Listing &listing)
{
    m_scanning = false;
    if (m_rescan) {
        m_rescan = false;
        QTimer::singleShot(0, this, &PortScanner::refresh);
    }
    if (!m_state)
        return;
    BrellState &state = *m_state;
    QSet<qint64> current;
    QSet<qint64> orphans;
    QList<DevPort> ports = listing.ports;
    for (DevPort &port : ports) {
        current.insert(port.port);
        port.orphan = isOrphan(port, listing.adopters);
        if (port.orphan)
            orphans.insert(port.port);
    }

    if (m_known) {
        if (Prefs::boolValue(Prefs::Keys::portAlerts)) {
            for (const DevPort &port : listing.ports) {
                if (m_known->contains(port.port) || orphans.contains(port.port))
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
            std::sort(gone.begin(), gone.end());
            for (qint64 port : std::as_const(gone)) {
                state.remove(QStringLiteral("port-") + QString::number(port));
                state.remove(QStringLiteral("orphan-") + QString::number(port));
            }
        }
        for (const DevPort &port : listing.ports) {
            if (m_orphans.contains(port.port) || !orphans.contains(port.port))
                continue;
            state.ingest(portEvent(port, QStringLiteral("orphan-"),
                u':' + QString::number(port.port) + QStringLiteral(" · ") + port.project().value_or(port.command),
                QStringLiteral("Left running: its terminal or agent is gone · pid ") + QString::number(port.pid),
                QStringLiteral("warning"), 6));
        }
    }

    m_orphans = orphans;
    m_known = current;
    if (state.ports() != ports)
        state.setPorts(ports);
    Q_EMIT refreshed();
}

bool PortScanner::isOrphan(const DevPort &port, const QSet<qint32> &adopters)
{
    // An unknown parent is no evidence, so the answer is no. Process 1 counts without being among
    // the adopters.
    if (!port.parent || (*port.parent != 1 && !adopters.contains(*port.parent)))
        return false;
    // Ordinary daemons also have such a parent; requiring a project keeps those working elsewhere
    // from being reported.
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
    // The file holds the first and last port separated by whitespace: "32768 60999" gives 32768.
    // Anything unreadable or outside 1 to 65535 falls back to the default.
    const auto data = ProcFile::read(QFile::encodeName(procRoot) + "/sys/net/ipv4/ip_local_port_range");
    if (data) {
        bool ok = false;
        const qint64 first = data->simplified().split(' ').value(0).toLongLong(&ok, 10);
        if (ok && first > 0 && first <= 65535)
            return first;
    }
    return defaultDynamicPortStart;
}

PortScanner::Listing PortScanner::scan(const QString &procRoot)
{
    // A new Reader remembers nothing, so every process is walked unless no port is left to look
    // for.
    return Reader(procRoot).read();
}

PortScanner::Reader::Reader(const QString &procRoot)
    : m_live(procRoot.isEmpty())
    , m_root(m_live ? QStringLiteral("/proc") : procRoot)
{
}

PortScanner::Reader::~Reader() = default;

PortScanner::Listing PortScanner::Reader::read()
{
    const QByteArray root = QFile::encodeName(m_root);
    QHash<quint64, qint64> sockets;
    if (!m_live || !askKernelForListeningSockets(sockets)) {
        sockets.clear();
        readListeningSockets(root + "/net/tcp", sockets);
        readListeningSockets(root + "/net/tcp6", sockets);
    }
    const qint64 dynamicStart = dynamicPortStart(m_root);
    for (auto it = sockets.begin(); it != sockets.end();) {
        if (it.value() >= dynamicStart)
            it = sockets.erase(it);
        else
            ++it;
    }
    QSet<quint64> inodes;
    for (auto it = sockets.cbegin(); it != sockets.cend(); ++it)
        inodes.insert(it.key());
    const QList<qint32> pids = sockets.isEmpty() ? QList<qint32>() : processIds(root);
    const QSet<qint32> pidSet(pids.cbegin(), pids.cend());

    // The holders found last time are checked at their descriptors; then only
    // processes that are new since are walked, and, when a listening socket
    // is new, every other process too: the listing needs every holder of a
    // socket to tell which of them listens. A holder that has let go of its
    // socket makes every process be walked. At the first read nothing is
    // remembered, so every process is new and walked.
    QMap<qint32, Held> holders;
    bool reuse = QSet<quint64>(inodes).subtract(m_inodes).isEmpty();
    for (auto it = m_holders.cbegin(); it != m_holders.cend() && reuse; ++it) {
        Held held = it.value();
        held.removeIf([&](const std::pair<int, quint64> &h) { return !sockets.contains(h.second); });
        if (held.isEmpty())
            continue;
        reuse = pidSet.contains(it.key()) && stillHolds(processDir(m_root, it.key()), held);
        holders.insert(it.key(), held);
    }
    if (!reuse) {
        holders.clear();
        for (qint32 pid : pids)
            if (Held held = heldSockets(processDir(m_root, pid), sockets); !held.isEmpty())
                holders.insert(pid, held);
    } else {
        for (qint32 pid : pids)
            if (!m_pids.contains(pid))
                if (Held held = heldSockets(processDir(m_root, pid), sockets); !held.isEmpty())
                    holders.insert(pid, held);
    }
    m_inodes = inodes;
    m_pids = pidSet;
    m_holders = holders;
    return listServers(sockets, holders, m_root);
}

PortScanner::Listing PortScanner::listServers(const QHash<quint64, qint64> &sockets,
    const QMap<qint32, QList<std::pair<int, quint64>>> &holders, const QString &procRoot)
{
    // A socket is often held by more than the process that listens on it:
    // a forking server's workers, a child that inherited it (a `sleep` in
    // the server's script). The listener is the holder none of whose
    // ancestors holds the socket too; Stop ends it, and the row names it.
    // Ancestors that are left out by name (the user's service manager, which
    // hands a socket-activated server its socket) do not count. Of unrelated
    // holders the highest pid is listed.
    QHash<qint32, std::optional<QString>> commands;
    const auto commandOf = [&](qint32 pid) {
        if (!commands.contains(pid))
            commands.insert(pid, commandName(procRoot, pid));
        return commands.value(pid);
    };
    // Every holder of a socket is among `holders` (Reader::read walks them all
    // whenever a socket is new).
    const auto holds = [&](qint32 pid, quint64 inode) {
        const auto held = holders.constFind(pid);
        return held != holders.cend()
            && std::any_of(held->cbegin(), held->cend(), [inode](const auto &h) { return h.second == inode; });
    };
    const auto listenerOf = [&](qint32 pid, quint64 inode) {
        qint32 listener = pid;
        QList<qint32> seen;
        for (std::optional<qint32> parent = parentOf(procRoot, pid);
             parent && *parent > 1 && seen.size() < 64 && !seen.contains(*parent);
             parent = parentOf(procRoot, *parent)) {
            seen.append(*parent);
            if (holds(*parent, inode)) {
                if (const auto command = commandOf(*parent); command && !isExcluded(*command))
                    listener = *parent;
            }
        }
        return listener;
    };

    // Most sockets have one holder, which listens: their parents are not read.
    QHash<quint64, int> holderCount;
    for (const Held &held : holders)
        for (const auto &[fd, inode] : held)
            ++holderCount[inode];
    QMap<quint64, qint32> listeners;
    for (auto it = holders.cbegin(); it != holders.cend(); ++it) {
        const auto command = commandOf(it.key());
        if (!command || isExcluded(*command)) // no name: the process has just ended
            continue;
        for (const auto &[fd, inode] : it.value()) {
            const qint32 listener = holderCount.value(inode) > 1 ? listenerOf(it.key(), inode) : it.key();
            listeners.insert(inode, std::max(listener, listeners.value(inode, 0)));
        }
    }
    // One row a port: a server listening on IPv4 and IPv6 holds two sockets.
    QMap<qint64, DevPort> byPort;
    for (auto it = listeners.cbegin(); it != listeners.cend(); ++it) {
        const auto command = commandOf(it.value());
        if (!command)
            continue;
        DevPort record;
        record.port = sockets.value(it.key());
        record.pid = it.value();
        record.command = *command;
        byPort.insert(record.port, record);
    }

    QSet<qint32> pids;
    for (const DevPort &port : std::as_const(byPort))
        pids.insert(port.pid);
    const QHash<qint32, QString> folders = workingDirectories(pids, procRoot);
    const QHash<qint32, qint32> parents = parentPids(pids, procRoot);

    Listing listing;
    // Several servers share a parent (a forking server's ports, one shell's
    // servers): its name and each user id are read once a listing.
    QHash<qint32, std::optional<qint64>> uids;
    const auto uidOf = [&](qint32 pid) {
        if (!uids.contains(pid))
            uids.insert(pid, userId(procRoot, pid));
        return uids.value(pid);
    };
    QHash<qint32, bool> managers;
    const auto isServiceManager = [&](qint32 pid) {
        if (!managers.contains(pid))
            managers.insert(pid, commandName(procRoot, pid) == QStringLiteral("systemd"));
        return managers.value(pid);
    };
    for (DevPort port : std::as_const(byPort)) {
        if (const auto folder = folders.constFind(port.pid); folder != folders.cend())
            port.folder = *folder;
        if (const auto parent = parents.constFind(port.pid); parent != parents.cend()) {
            port.parent = *parent;
            // The user's service manager adopts the orphans of its session.
            if (*parent > 1 && !listing.adopters.contains(*parent) && isServiceManager(*parent)) {
                const auto uid = uidOf(port.pid);
                if (uid && uid == uidOf(*parent))
                    listing.adopters.insert(*parent);
            }
        }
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
        if (const auto parent = parentOf(procRoot, pid))
            parents.insert(pid, *parent);
    }
    return parents;
}
