#pragma once
// One blocking HTTP/1.1 exchange with a server on 127.0.0.1, over a plain socket:
// the client makes a single request per run, so it does without an event loop.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace LoopbackHttp {

struct Request {
    QByteArray method = "GET";
    QByteArray path = "/";
    int port = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutMs = 1000; // bounds the whole exchange: connect, send and receive
};

struct Response {
    int status = 0;
    QByteArray body;
};

// Performs the request once. Nothing when the port is outside 0 to 65535, the
// connection fails, the deadline passes, the answer is not valid HTTP or it
// grows beyond 16 MiB.
std::optional<Response> perform(const Request &request);

} // namespace LoopbackHttp
