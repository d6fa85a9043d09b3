// libFuzzer target: the two readers of the listening sockets, the text of
// /proc/net/tcp and the kernel's sock_diag datagrams, on arbitrary bytes (the
// first half of the input is a table, the whole of it a datagram). Besides
// crashes and sanitizer findings (a message read past the datagram's end) it
// checks that every socket read has a port of TCP's range.

#include "Integrations/Ports/PortScanner.h"

#include <cstdint>
#include <cstdlib>

namespace {

void checkPorts(const QHash<quint64, qint64> &sockets)
{
    for (auto it = sockets.cbegin(); it != sockets.cend(); ++it) {
        if (it.key() == 0 || it.value() < 0 || it.value() > 65535)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    QHash<quint64, qint64> table;
    PortScanner::readSocketTable(bytes.first(bytes.size() / 2), table);
    checkPorts(table);

    // The datagram from a buffer of its own size, so that the sanitizer sees
    // any read past its end.
    QHash<quint64, qint64> dump;
    PortScanner::readSockDiag(QByteArray(bytes.data(), bytes.size()), dump);
    checkPorts(dump);
    return 0;
}
