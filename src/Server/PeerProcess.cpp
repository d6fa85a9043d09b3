/*
 * Walks a procfs tree to tell which processes hold a socket and which file they run. holders()
 * turns the inode into the text that a descriptor's link shows and collects the pids whose fd
 * directory contains it; runsExecutable() then compares the device and inode of each pid's exe
 * with the wanted files. processRunsExecutable() starts from a known pid and skips the walk.
 * Nothing is cached between calls, and an entry that can't be opened or read counts as no match.
 */
#include "Server/PeerProcess.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace PeerProcess {

namespace {

bool isNumber(const char *name)
{
    // The loop would accept an empty name, so it is refused first. "1234" passes; "self" and ".."
    // do not.
    if (*name == '\0')
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// Whether one of the process's descriptors is the socket.
bool holds(int processDir, const QByteArray &target)
{
    const int fdDir = ::openat(processDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0)
        return false;
    DIR *fds = ::fdopendir(fdDir);
    // On success the stream owns fdDir and closedir() closes it; after a failure it is still ours
    // to close.
    if (!fds) {
        ::close(fdDir);
        return false;
    }
    bool found = false;
    char link[64];
    while (const dirent *entry = ::readdir(fds)) {
        if (!isNumber(entry->d_name))
            continue;
        // readlinkat() adds no terminating zero, so length and bytes are compared. The longest
        // target is 29 bytes (8 + 20 digits + 1), so a link cut off at 64 can't match, and neither
        // can the -1 of a failure.
        const ssize_t n = ::readlinkat(fdDir, entry->d_name, link, sizeof link);
        if (n == target.size() && std::memcmp(link, target.constData(), size_t(n)) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

} // namespace

QList<pid_t> holders(quint64 socketInode, const QByteArray &procRoot)
{
    QList<pid_t> found;
    if (socketInode == 0)
        return found;
    const QByteArray target = "socket:[" + QByteArray::number(socketInode) + ']';
    DIR *proc = ::opendir(procRoot.constData());
    if (!proc)
        return found;
    // This descriptor belongs to proc and must not be closed separately.
    const int procFd = ::dirfd(proc);
    while (const dirent *entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const int processDir = ::openat(procFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processDir < 0)
            continue;
        if (holds(processDir, target))
            found.append(pid_t(std::strtol(entry->d_name, nullptr, 10)));
        ::close(processDir);
    }
    ::closedir(proc);
    return found;
}

namespace {

QList<std::pair<dev_t, ino_t>> fileIds(const QList<QByteArray> &paths)
{
    QList<std::pair<dev_t, ino_t>> ids;
    for (const QByteArray &path : paths) {
        struct stat file { };
        if (::stat(path.constData(), &file) == 0)
            ids.append({ file.st_dev, file.st_ino });
    }
    return ids;
}

bool runs(pid_t pid, const QList<std::pair<dev_t, ino_t>> &wanted, const QByteArray &procRoot)
{
    // stat follows /proc/PID/exe to the file the process runs, even one
    // deleted since; another device or inode is another program.
    struct stat running { };
    const QByteArray exe = procRoot + '/' + QByteArray::number(pid) + "/exe";
    return ::stat(exe.constData(), &running) == 0 && wanted.contains(std::pair(running.st_dev, running.st_ino));
}

} // namespace

bool runsExecutable(quint64 socketInode, const QList<QByteArray> &executables, const QByteArray &procRoot)
{
    // Wanted files that don't exist drop out here; with none left the answer is no, without a walk
    // through the processes.
    const auto wanted = fileIds(executables);
    if (wanted.isEmpty())
        return false;
    const QList<pid_t> pids = holders(socketInode, procRoot);
    // all_of() is true for an empty list, so a socket without a visible holder has to be refused
    // explicitly.
    return !pids.isEmpty()
        && std::all_of(pids.begin(), pids.end(), [&](pid_t pid) { return runs(pid, wanted, procRoot); });
}

bool processRunsExecutable(pid_t pid, const QList<QByteArray> &executables, const QByteArray &procRoot)
{
    const auto wanted = fileIds(executables);
    return pid > 0 && !wanted.isEmpty() && runs(pid, wanted, procRoot);
}

QList<QByteArray> ownExecutables()
{
    QList<QByteArray> paths { QByteArrayLiteral("/proc/self/exe") };
    char name[4096];
    const ssize_t n = ::readlink("/proc/self/exe", name, sizeof name - 1);
    if (n > 0) {
        QByteArray path(name, n);
        // The kernel marks a replaced executable so; the path names the new file.
        if (path.endsWith(" (deleted)"))
            path.chop(10);
        paths.append(path);
    }
    return paths;
}

} // namespace PeerProcess
