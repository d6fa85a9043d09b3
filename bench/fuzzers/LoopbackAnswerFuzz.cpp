// libFuzzer target: the client's reader of the application's answer (whatever
// listens on the port can answer). Besides crashes and sanitizer findings it
// checks that an answer complete in some bytes does not change when more
// bytes follow, as they may on the socket, that a body is never longer than
// what came, and that a closed connection always ends the reading.

#include "CLI/LoopbackHttp.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const auto whole = LoopbackHttp::parseAnswer(bytes, false);
    const auto front = LoopbackHttp::parseAnswer(bytes.left(bytes.size() / 2), false);
    if (front && (!whole || whole->status != front->status || whole->body != front->body))
        std::abort();
    if (whole && whole->body.size() > bytes.size())
        std::abort();
    const auto closed = LoopbackHttp::parseAnswer(bytes, true);
    if (!closed || closed->body.size() > bytes.size())
        std::abort();
    if (whole && (closed->status != whole->status || closed->body != whole->body))
        std::abort();
    return 0;
}
