/*
 * Opens a listening Unix stream socket at a path and later takes its file away again. The
 * listening step checks the path, makes the folder private, clears a leftover socket file and only
 * then binds, since each step relies on the one before. Failures come back as text beside a
 * descriptor that stays -1. On success the device and inode of the new file travel with the
 * descriptor, and removal compares them so that a file since put at the same path by someone else
 * survives.
 */
#include "Server/LocalSocket.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace LocalSocket {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates the folder when missing; refuses one that another user owns or
// others may enter, since whoever can write there can take the socket's name.
std::optional<QString> checkFolder(const QByteArray &folder)
{
    // An existing name passes here, whatever it is; the checks below decide whether it will do.
    // Only the last folder is created, so a missing parent is an error.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(folder), reason(errno));
    struct stat info { };
    // lstat looks at the name itself, so a symbolic link to a folder fails the S_ISDIR test
    // instead of being followed.
    if (::lstat(folder.constData(), &info) != 0)
        return QStringLiteral("cannot read %1: %2").arg(QFile::decodeName(folder), reason(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(QFile::decodeName(folder));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(QFile::decodeName(folder));
    // The mask holds the group and other bits: 0755 & 077 is 055, so the folder is set to 0700,
    // while 0700 & 077 is 0 and nothing changes.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.constData(), 0700) != 0)
        return QStringLiteral("cannot close %1 to other users: %2").arg(QFile::decodeName(folder), reason(errno));
    return std::nullopt;
}

// Whether something accepts connections at the address.
bool answers(const sockaddr_un &address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

} // namespace

Listener listen(const QString &path)
{
    Listener result;
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The limit counts encoded bytes, not characters, and >= keeps one byte of sun_path for the
    // ending zero, which the zeroed address supplies because the copy below leaves it out.
    if (!path.startsWith(u'/') || file.size() >= qsizetype(sizeof address.sun_path)) {
        result.error = QStringLiteral("%1 is not an absolute path of at most %2 bytes")
                           .arg(path)
                           .arg(sizeof address.sun_path - 1);
        return result;
    }
    std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
    if (auto error = checkFolder(QFile::encodeName(QFileInfo(path).path()))) {
        result.error = *error;
        return result;
    }

    struct stat existing { };
    if (::lstat(file.constData(), &existing) == 0) {
        // This test comes before the probe and the unlink, so an ordinary file at the path is
        // never deleted.
        if (!S_ISSOCK(existing.st_mode)) {
            result.error = QStringLiteral("%1 exists and is not a socket").arg(path);
            return result;
        }
        if (answers(address)) {
            result.error = QStringLiteral("another program already listens on %1").arg(path);
            return result;
        }
        // Left by a run that ended without removing it.
        ::unlink(file.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.error = reason(errno);
        return result;
    }
    // The folder keeps others out while the file still has the umask's mode.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    // The order matters: the file exists only after bind, gets its final mode before listen lets
    // anyone connect, and is then read for its identity. The first failure skips the rest and
    // leaves its errno for the message.
    if (!bound || ::chmod(file.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::lstat(file.constData(), &existing) != 0) {
        // The message is built before the cleanup, whose calls could overwrite errno.
        result.error = QStringLiteral("cannot listen on %1: %2").arg(path, reason(errno));
        // When bind itself failed, the name at the path is not ours to remove.
        if (bound)
            ::unlink(file.constData());
        ::close(fd);
        return result;
    }
    result.fd = fd;
    result.device = existing.st_dev;
    result.inode = existing.st_ino;
    return result;
}

// Leaves the descriptor alone; closing it is up to the caller. An inode of 0, as in a Listener
// that never started, removes nothing.
void remove(const QString &path, const Listener &listener)
{
    const QByteArray file = QFile::encodeName(path);
    struct stat info { };
    if (listener.inode != 0 && ::lstat(file.constData(), &info) == 0 && info.st_dev == listener.device
        && info.st_ino == listener.inode)
        ::unlink(file.constData());
}

} // namespace LocalSocket
