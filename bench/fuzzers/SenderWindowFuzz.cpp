// libFuzzer target: the X-Brell-Window header's reader (any local process
// sends one, and its parts reach tmux, kitty and wezterm command lines). Besides
// crashes and sanitizer findings it checks that what the reader keeps is
// written back as a header that reads the same, holds no control character
// and none of the header's separators inside a value.

#include "Support/SenderWindow.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const SenderWindow::Location location = SenderWindow::parse(text);
    const QString header = SenderWindow::encode(location);
    if (SenderWindow::parse(header) != location)
        std::abort();
    for (const QChar c : header) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            std::abort();
    }
    if (location.tmuxSocket && !location.tmuxSocket->startsWith(u'/'))
        std::abort();
    if (location.kittySocket && !location.kittySocket->startsWith(QLatin1StringView("unix:")))
        std::abort();
    if (location.isEmpty() != header.isEmpty())
        std::abort();
    return 0;
}
