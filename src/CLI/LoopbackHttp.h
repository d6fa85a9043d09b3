#pragma once
// One blocking HTTP/1.1 exchange with a server on 127.0.0.1 or on a Unix socket,
// over a plain socket: the client makes a single request per run, so it does
// without an event loop.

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
    // When set, the path of a Unix socket to use instead of the port. Only a
    // server run by this user (or root) is spoken to.
    QByteArray unixSocket;
};

struct Response {
    int status = 0;
    QByteArray body;
};

// Why perform() gave nothing.
enum class Failure {
    unreachable, // no connection, no valid answer in time
    foreignSocket, // the Unix socket's server runs as another user
};

// Performs the request once. Nothing when the port is outside 0 to 65535, a
// header's name or value holds a line break or a 0 byte (nothing is sent), the
// connection fails, the deadline passes, the answer is not valid HTTP or it
// grows beyond 16 MiB; why, in failure when given.
std::optional<Response> perform(const Request &request, Failure *failure = nullptr);

// The answer in the bytes received so far. Nothing while more bytes could
// complete it; status 0 when none can (not HTTP, a bad length), or when the
// server has closed the connection (`closed`) before its end.
std::optional<Response> parseAnswer(const QByteArray &received, bool closed);

} // namespace LoopbackHttp
