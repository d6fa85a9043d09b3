// libFuzzer target: the request parser and the event payload decoder on
// arbitrary bytes. Besides crashes and sanitizer findings it checks that a
// complete request does not change when more bytes follow, as on the socket.

#include "Model/BrellEvent.h"
#include "Server/EventServer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const std::optional<EventServer::Request> whole = EventServer::parse(bytes);
    const std::optional<EventServer::Request> front = EventServer::parse(bytes.left(bytes.size() / 2));
    if (front && front != whole)
        std::abort();
    if (whole) {
        if (whole->body.size() > bytes.size())
            std::abort();
        EventPayload::decode(whole->body);
        const QByteArray wire = EventServer::wireFormat({ static_cast<int>(size % 600), whole->body });
        if (!wire.endsWith(whole->body))
            std::abort();
    }
    if (const std::optional<EventPayload> payload = EventPayload::decode(bytes)) {
        // What decodes encodes back to the same payload.
        if (EventPayload::decode(payload->encode()) != payload)
            std::abort();
    }
    return 0;
}
