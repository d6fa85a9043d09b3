#pragma once
// PeerOwner: which local user owns the other end of an accepted loopback TCP
// connection, asked of the kernel over sock_diag for exactly that connection,
// or read from /proc/net/tcp where netlink is refused.

#include <QByteArray>
#include <QtGlobal>

#include <netinet/in.h>
#include <sys/types.h>

namespace PeerOwner {

struct Answer {
    enum class Kind {
        owner, // uid holds the owner of the peer's socket
        gone, // the peer closed before it could be looked up
        unknown, // neither the kernel nor the table could tell
    };
    Kind kind = Kind::unknown;
    uid_t uid = 0;
    // The inode of the peer's socket (with owner), by which /proc names the
    // processes that hold it; 0 when not told.
    quint64 inode = 0;
};

// One lookup per connection; keeps its netlink socket between lookups. Not
// thread-safe: one per thread.
class Lookup {
public:
    Lookup();
    ~Lookup();
    Lookup(const Lookup &) = delete;
    Lookup &operator=(const Lookup &) = delete;

    // The owner of the socket at peer that is connected to local (this side).
    Answer owner(const sockaddr_in &peer, const sockaddr_in &local);

private:
    int m_netlink = -1;
    quint32 m_sequence = 0;
};

// The same from the kernel alone over the netlink socket fd; unknown when the
// kernel refuses the question.
Answer fromKernel(int netlinkFd, const sockaddr_in &peer, const sockaddr_in &local, quint32 sequence = 1);
// The same from the text of /proc/net/tcp.
Answer fromTable(const QByteArray &table, const sockaddr_in &peer, const sockaddr_in &local);
// A sock_diag netlink socket, or -1.
int openNetlink();

} // namespace PeerOwner
