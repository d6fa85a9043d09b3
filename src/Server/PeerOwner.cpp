/*
 * Finds the user and socket inode at the far end of an IPv4 TCP connection on this machine. A
 * lookup asks the kernel over a netlink socket first, and searches the text of /proc/net/tcp only
 * when that answer is unknown. Both ways search for the peer's own socket, so the two addresses
 * swap roles: the peer is its local end and we are its remote end. A socket that is missing or in
 * TIME_WAIT counts as gone, which is a final answer and does not lead to the table.
 */
#include "Server/PeerOwner.h"

#include "Support/ProcFile.h"

#include <QByteArrayView>

#include <cstdio>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PeerOwner {

namespace {

constexpr unsigned int timeWait = 6; // TCP_TIME_WAIT: a socket that no longer has an owner

// An address as the table prints it: the four bytes as one native hexadecimal
// number, then the port in host order.
QByteArray tableAddress(const sockaddr_in &address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned int>(address.sin_addr.s_addr),
        static_cast<unsigned int>(ntohs(address.sin_port)));
    return QByteArray(text);
}

// NLMSG_NEXT without its C cast, which warns of alignment: the buffer is
// aligned for nlmsghdr and every message starts NLMSG_ALIGN'ed. A last
// message without its padding ends the walk.
nlmsghdr *nextMessage(nlmsghdr *message, unsigned int &length)
{
    const unsigned int step = NLMSG_ALIGN(message->nlmsg_len);
    // The lengths are unsigned, so a plain subtraction could wrap: a last message of 70 bytes has
    // a step of 72, and 70 - 72 would be huge. With 0 left, NLMSG_OK fails before the new pointer
    // is read.
    length = step < length ? length - step : 0;
    return reinterpret_cast<nlmsghdr *>(reinterpret_cast<char *>(message) + step);
}

} // namespace

int openNetlink()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    // The kernel answers at once; the bound only keeps a lost answer from
    // stopping the caller's thread.
    const timeval bound { 1, 0 };
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return fd;
}

// Sends one question and reads until a message with its sequence number settles it. A failed send
// or receive, including the receive timeout, gives an empty Answer.
Answer fromKernel(int netlinkFd, const sockaddr_in &peer, const sockaddr_in &local, quint32 sequence)
{
    if (netlinkFd < 0)
        return {};
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without a dump flag this asks for the one socket with exactly these addresses, not for a
    // list.
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    // One bit per TCP state, all set, so the state does not narrow the search.
    request.body.idiag_states = ~0U;
    // The peer's socket: its local end is our peer, its remote end is us.
    request.body.id.idiag_sport = peer.sin_port;
    // Ports and addresses stay in network byte order on both sides, so they are copied without
    // conversion.
    request.body.id.idiag_dport = local.sin_port;
    request.body.id.idiag_src[0] = peer.sin_addr.s_addr;
    request.body.id.idiag_dst[0] = local.sin_addr.s_addr;
    // The cookie would tie the question to one known socket; we know only its addresses.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlinkFd, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return {};
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(netlinkFd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        auto length = static_cast<unsigned int>(n);
        for (auto *message = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(message, length);
             message = nextMessage(message, length)) {
            if (message->nlmsg_seq != sequence) // the late answer to an earlier question
                continue;
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto *error
                    = reinterpret_cast<const nlmsgerr *>(reinterpret_cast<const char *>(message) + NLMSG_HDRLEN);
                // ENOENT means that no such socket exists. Other errors say nothing about the
                // peer, so they leave the answer open. The length is checked first, as the error
                // field lies beyond the header.
                if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT)
                    return { Answer::Kind::gone };
                return {};
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto *socket
                = reinterpret_cast<const inet_diag_msg *>(reinterpret_cast<const char *>(message) + NLMSG_HDRLEN);
            // A TIME_WAIT entry reports uid 0, so passing it on as an owner would name root.
            if (socket->idiag_state == timeWait)
                return { Answer::Kind::gone };
            return { Answer::Kind::owner, socket->idiag_uid, socket->idiag_inode };
        }
    }
}

// Takes the first row whose two addresses match. The heading row drops out by itself, because its
// column titles never equal an address.
Answer fromTable(const QByteArray &table, const sockaddr_in &peer, const sockaddr_in &local)
{
    const QByteArray localText = tableAddress(peer);
    const QByteArray remoteText = tableAddress(local);
    // sl, local address, remote address, state, queues, timer, retransmits, uid, timeout, inode
    constexpr int fieldCount = 10;
    const char *p = table.constData();
    const char *const end = p + table.size();
    while (p < end) {
        const auto *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *const lineEnd = newline ? newline : end;
        // The views point into table, so splitting a row copies nothing.
        QByteArrayView fields[fieldCount];
        int count = 0;
        for (const char *q = p; q < lineEnd && count < fieldCount;) {
            // Columns are padded with runs of spaces, which are skipped so that they make no empty
            // fields.
            while (q < lineEnd && *q == ' ')
                ++q;
            const char *start = q;
            while (q < lineEnd && *q != ' ')
                ++q;
            if (q > start)
                fields[count++] = QByteArrayView(start, q - start);
        }
        p = lineEnd + 1;
        // Eight fields are the least that reach the uid at index 7; the inode at index 9 may be
        // missing.
        if (count < 8 || fields[1] != localText || fields[2] != remoteText)
            continue;
        bool ok = false;
        // The state is printed in hexadecimal, so "06" is TIME_WAIT and "0A" is 10; the uid and
        // inode are decimal.
        const unsigned int state = fields[3].toByteArray().toUInt(&ok, 16);
        if (ok && state == timeWait)
            return { Answer::Kind::gone };
        const uint uid = fields[7].toByteArray().toUInt(&ok, 10);
        if (!ok)
            return {};
        // A missing or unreadable inode becomes 0 and the uid still counts. When the field is
        // missing, ok keeps its true value from the uid.
        const quint64 inode = count == fieldCount ? fields[9].toByteArray().toULongLong(&ok, 10) : 0;
        return Answer { Answer::Kind::owner, uid, ok ? inode : 0 };
    }
    return { Answer::Kind::gone };
}

Lookup::Lookup()
    : m_netlink(openNetlink())
{
}

Lookup::~Lookup()
{
    if (m_netlink >= 0)
        ::close(m_netlink);
}

// Changes m_netlink and m_sequence without a lock, so one Lookup serves one thread at a time.
Answer Lookup::owner(const sockaddr_in &peer, const sockaddr_in &local)
{
    // An earlier failure to open the socket is not final; each call tries again.
    if (m_netlink < 0)
        m_netlink = openNetlink();
    // A new number for each question lets fromKernel pass over an answer that arrives after its
    // own question timed out.
    const Answer kernel = fromKernel(m_netlink, peer, local, ++m_sequence);
    if (kernel.kind != Answer::Kind::unknown)
        return kernel;
    const auto table = ProcFile::read(QByteArrayLiteral("/proc/net/tcp"));
    return table ? fromTable(*table, peer, local) : Answer {};
}

} // namespace PeerOwner
