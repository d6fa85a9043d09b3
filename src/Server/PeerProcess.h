#pragma once
// PeerProcess: which programs hold the other end of a loopback connection,
// found through the socket's inode in /proc/PID/fd, and whether they run a
// given executable (compared by file identity, not by name).

#include <QByteArray>
#include <QList>

#include <sys/types.h>

namespace PeerProcess {

// The processes that have the socket with this inode open. Processes this
// user may not inspect are not seen.
QList<pid_t> holders(quint64 socketInode, const QByteArray &procRoot = QByteArrayLiteral("/proc"));

// Whether the socket is held by at least one process and every holder runs
// one of the executables (the same file: a link or another name for it
// counts, a copy does not).
bool runsExecutable(
    quint64 socketInode, const QList<QByteArray> &executables, const QByteArray &procRoot = QByteArrayLiteral("/proc"));

// Whether the process runs one of the executables (the peer of a Unix
// socket, told by the kernel).
bool processRunsExecutable(
    pid_t pid, const QList<QByteArray> &executables, const QByteArray &procRoot = QByteArrayLiteral("/proc"));

// This process's executable as it runs, and the file now at its path, which
// differ once the program has been replaced on disk (an upgrade): a client
// started since runs the new file.
QList<QByteArray> ownExecutables();

} // namespace PeerProcess
