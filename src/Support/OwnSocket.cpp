/*
 * Walks to a socket's folder from /, checking each folder's owner and write permission, and keeps
 * the last folder's descriptor with the socket's name. childPath() spells a path through that
 * descriptor, so later uses start at the checked folder instead of walking the original path
 * again. The two listener checks build different address forms but share one connect, which
 * compares the peer's user with this process's effective user.
 */
#include "Support/OwnSocket.h"

#include <QFile>

#include <cstddef>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A folder others cannot change under this user: theirs or root's, and not
// writable by anyone else unless sticky (then only an entry's owner can
// rename or remove it).
bool safeFolder(const struct stat &info)
{
    if (!S_ISDIR(info.st_mode) || (info.st_uid != ::geteuid() && info.st_uid != 0))
        return false;
    if (info.st_mode & S_ISVTX)
        return true;
    const bool groupWrites = (info.st_mode & S_IWGRP) && info.st_gid != ::getegid();
    return !(info.st_mode & S_IWOTH) && !groupWrites;
}

// Connects a stream socket to the address and reads the listener's user.
bool connectedToOwn(const sockaddr_un &address, socklen_t length)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ucred peer {};
    socklen_t size = sizeof peer;
    // For a connected Unix socket the kernel reports the credentials of the side that called
    // listen(), so nothing needs to be exchanged with the peer.
    const bool own = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0
        && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
    ::close(fd);
    return own;
}

} // namespace

std::optional<OwnSocket> OwnSocket::open(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (!bytes.startsWith('/') || bytes.contains('\0'))
        return std::nullopt;
    QList<QByteArray> components = bytes.split('/');
    // Leading, doubled and trailing slashes leave empty pieces, so "/tmp//s" becomes "tmp" and
    // "s".
    components.removeAll(QByteArray());
    if (components.isEmpty())
        return std::nullopt;
    const QByteArray name = components.takeLast();

    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat info { };
    for (qsizetype i = 0;; ++i) {
        // Checks the opened folder itself before looking up the next name in it. For /run/x/s the
        // passes check /, /run and /run/x, and the last stays open.
        if (folder < 0 || ::fstat(folder, &info) != 0 || !safeFolder(info)) {
            if (folder >= 0)
                ::close(folder);
            return std::nullopt;
        }
        if (i == components.size())
            break;
        const QByteArray &component = components[i];
        // A refused or failed step gives -1, which the check at the top of the next pass turns
        // into nullopt.
        const int next = component == "." || component == ".."
            ? -1
            : ::openat(folder, component.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    // Without following links, a symbolic link in the socket's place fails the type test.
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode)
        || info.st_uid != ::geteuid()) {
        ::close(folder);
        return std::nullopt;
    }
    return OwnSocket(folder, name);
}

OwnSocket::OwnSocket(OwnSocket &&other) noexcept
    : m_folder(std::exchange(other.m_folder, -1))
    , m_name(other.m_name)
{
}

OwnSocket &OwnSocket::operator=(OwnSocket &&other) noexcept
{
    if (this != &other) {
        if (m_folder >= 0)
            ::close(m_folder);
        m_folder = std::exchange(other.m_folder, -1);
        m_name = other.m_name;
    }
    return *this;
}

OwnSocket::~OwnSocket()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

QString OwnSocket::childPath() const
{
    return QStringLiteral("/proc/self/fd/") + QString::number(m_folder) + u'/' + QFile::decodeName(m_name);
}

bool OwnSocket::listenerIsOwn() const
{
    const QByteArray path = QFile::encodeName(childPath());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An equal size is refused too, as the terminating 0 byte, already there from the zeroed
    // address, needs a place.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return connectedToOwn(address, socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1));
}

bool abstractListenerIsOwn(const QByteArray &name)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The "@" stands in for the leading 0 byte, so a name may fill sun_path completely: "@abc"
    // takes four bytes.
    if (!name.startsWith('@') || name.size() < 2 || size_t(name.size()) > sizeof address.sun_path)
        return false;
    // The leading 0 byte marks the abstract namespace; the name is the bytes after it, unterminated.
    std::memcpy(address.sun_path + 1, name.constData() + 1, size_t(name.size() - 1));
    // The length must be exact, since any 0 bytes after the name would count as part of it.
    return connectedToOwn(address, socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size())));
}
