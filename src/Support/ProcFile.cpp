/*
 * Reads a whole file through a raw descriptor and, separately, splits stat text into fields.
 */
#include "Support/ProcFile.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace ProcFile {

std::optional<QByteArray> read(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    qsizetype size = 0;
    // Most files are a line; the socket tables can be megabytes.
    qsizetype chunk = 4096;
    for (;;) {
        // Makes room after the bytes already read: 4096 first, then 8192 more, doubling up to 256
        // KiB. Only a read of 0 ends the loop, so a short read loses nothing.
        data.resize(size + chunk);
        chunk = std::min<qsizetype>(chunk * 2, 256 * 1024);
        const ssize_t n = ::read(fd, data.data() + size, size_t(data.size() - size));
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        size += n;
    }
    ::close(fd);
    data.truncate(size);
    return data;
}

QList<QByteArray> statFields(const QByteArray &stat)
{
    // "pid (comm) state ppid …"
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    // simplified() drops the space after ")", so "7 (a) b) S 1" gives "S" at index 0.
    return stat.mid(close + 1).simplified().split(' ');
}

} // namespace ProcFile
