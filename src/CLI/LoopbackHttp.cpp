/*
 * Sends one HTTP/1.1 request over a loopback TCP connection or a Unix socket and collects the
 * answer, blocking the caller until it is complete or the time is up. The sockets are
 * non-blocking, and waitFor() supplies the waiting with poll(), so connecting, sending and
 * receiving share one deadline that perform() fixes before it opens the socket. The received bytes
 * pile up in one buffer, which parseAnswer() reads again from the start after each arrival. It
 * keeps no state between calls and uses parseHead() and dechunk() to tell an unfinished answer
 * from an impossible one.
 */
#include "CLI/LoopbackHttp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace LoopbackHttp {

namespace {

using Clock = std::chrono::steady_clock;

// The application's answers are a few hundred bytes. Whatever else listens on
// the port must not make the client hold gigabytes until the deadline.
constexpr qsizetype maxAnswer = 16 * 1024 * 1024;

// Owns the descriptor, so that each early return in perform() closes the connection.
class Socket {
public:
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        // A failed ::socket() leaves -1 here, and then there is nothing to close.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same number twice, the second time perhaps after it was given to
    // another file.
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Milliseconds left before the deadline, at least 0.
int remaining(Clock::time_point deadline)
{
    // The cast drops fractions, so 0.6 ms left counts as 0. The result fits an int because the
    // deadline starts at most an int's worth of milliseconds away.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// True also when poll() reports an error or a hang-up on the descriptor: the caller learns which
// from its next call on the socket.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p { fd, events, 0 };
        // The time left is worked out again on each pass, so signals that interrupt the wait do
        // not lengthen it. With 0 left, poll() still reports what is ready at that moment.
        const int n = ::poll(&p, 1, remaining(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool connectTo(int fd, int port, Clock::time_point deadline)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    // On a non-blocking socket EINPROGRESS is the normal case. After EINTR too the connection goes
    // on being made in the background, so both are waited for below and connect() is not called
    // again.
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    if (!waitFor(fd, POLLOUT, deadline))
        return false;
    // A socket becomes writable when connecting fails as well as when it succeeds. SO_ERROR tells
    // the two apart: 0 means connected.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool connectToPath(int fd, const QByteArray &path, Clock::time_point deadline)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path as long as the field is refused too, since the zeroed address must keep at least one
    // 0 byte after the copy to end the path.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // A full backlog: a non-blocking Unix socket says EAGAIN and is not
        // left connecting, so it tries again shortly.
        if (errno != EAGAIN || remaining(deadline) == 0)
            return false;
        ::usleep(5000);
    }
}

// Asks the kernel, not the peer, who is at the other end, so the server cannot claim another user.
// A failed query counts as a foreign server.
bool runByThisUser(int fd)
{
    ucred server {};
    socklen_t length = sizeof server;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &length) == 0
        && (server.uid == ::geteuid() || server.uid == 0);
}

// send() may take just a part of the data, so the loop goes on from what was taken until nothing
// is left. Empty data succeeds without a call.
bool sendAll(int fd, const QByteArray &data, Clock::time_point deadline)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a connection closed by the server into an ordinary error; without it
        // SIGPIPE would end the process.
        const ssize_t n = ::send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

// What is known about the answer once its head has arrived.
struct Head {
    // Status 0 marks a head that is not valid HTTP, and a contentLength of -1 means that no length
    // was given, which differs from a length of 0.
    int status = 0;
    qsizetype bodyStart = -1;
    qsizetype contentLength = -1;
    bool chunked = false;
};

// Gives nothing while the blank line that ends the head has not come, and a Head with status 0
// when the head is there but unusable. For "HTTP/1.1 200 OK", "Content-Length: 5" and the blank
// line, the end is found at 34 and the body starts at 38.
std::optional<Head> parseHead(const QByteArray &data)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    Head head;
    head.bodyStart = end + 4;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes
    // from the parts used below.
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1."))
        return Head {};
    bool ok = false;
    head.status = statusLine[1].toInt(&ok);
    if (!ok || statusLine[1].size() != 3)
        return Head {};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        // Header names are compared in lower case because HTTP does not distinguish case in them.
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") {
            const qsizetype n = value.toLongLong(&ok);
            if (!ok || n < 0)
                return Head {};
            head.contentLength = n;
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            head.chunked = true;
        }
    }
    return head;
}

// The decoded body of a chunked message, or nothing while it is incomplete.
std::optional<QByteArray> dechunk(const QByteArray &data, qsizetype from)
{
    // Decoding starts over on each call, so no position has to be kept between arrivals. "4",
    // "Wiki", "0", each ended by a line break, gives the body "Wiki".
    QByteArray body;
    qsizetype at = from;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        QByteArray sizeText = data.mid(at, lineEnd - at);
        // Extensions may follow the size after a semicolon; they are dropped before the number is
        // read.
        const qsizetype semicolon = sizeText.indexOf(';');
        if (semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        // Chunk sizes are hexadecimal: "1a" announces 26 bytes.
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return QByteArray(); // malformed: take what came as the end of the message
        at = lineEnd + 2;
        if (size == 0)
            return body;
        // Compared without adding to size: a chunk size near the largest
        // integer would overflow the sum and pass for a chunk that has come.
        if (size > data.size() - at - 2)
            return std::nullopt;
        body.append(data.constData() + at, size);
        // Steps over the chunk and the line break that closes it. The check above made sure that
        // both have arrived, so the position stays within the data.
        at += size + 2;
    }
}

} // namespace

std::optional<Response> perform(const Request &request, Failure *failure)
{
    // Set first, so that the returns below need not name a reason; only the foreign socket
    // replaces it. It stays set after a success too, so it has a meaning only when nothing is
    // returned.
    if (failure)
        *failure = Failure::unreachable;
    const bool local = !request.unixSocket.isEmpty();
    if (!local && (request.port < 0 || request.port > 65535))
        return std::nullopt;
    // A line break would end the header and start one the caller never wrote.
    const auto plain
        = [](const QByteArray &text) { return !text.contains('\r') && !text.contains('\n') && !text.contains('\0'); };
    for (const auto &[name, value] : request.headers) {
        if (!plain(name) || !plain(value))
            return std::nullopt;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeoutMs);

    // Without SOCK_NONBLOCK a connect, send or receive could block past the deadline.
    Socket socket(::socket(local ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return std::nullopt;
    if (local) {
        if (!connectToPath(socket.fd(), request.unixSocket, deadline))
            return std::nullopt;
        // Whoever can put a socket at that path must not be told what we send.
        if (!runByThisUser(socket.fd())) {
            if (failure)
                *failure = Failure::foreignSocket;
            return std::nullopt;
        }
    } else {
        if (!connectTo(socket.fd(), request.port, deadline))
            return std::nullopt;
        // Lets small segments go out without waiting for earlier ones to be acknowledged. The
        // result is ignored, since the exchange works without the option.
        const int one = 1;
        ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    const QByteArray host = local ? QByteArrayLiteral("localhost") : "127.0.0.1:" + QByteArray::number(request.port);
    QByteArray message = request.method + ' ' + request.path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : request.headers)
        message += name + ": " + value + "\r\n";
    // A POST with no body still says "Content-Length: 0", so the server need not guess whether one
    // follows.
    if (!request.body.isEmpty() || request.method != "GET")
        message += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    // Asking the server to close gives an answer without a length its end.
    message += "Connection: close\r\n\r\n" + request.body;
    if (!sendAll(socket.fd(), message, deadline))
        return std::nullopt;

    QByteArray received;
    char buffer[16384];
    for (;;) {
        // Looking before waiting returns a complete answer at once, even if the server keeps the
        // connection open. On the first pass the buffer is empty and yields nothing.
        if (auto answer = parseAnswer(received, false))
            return answer->status != 0 ? answer : std::nullopt;
        if (!waitFor(socket.fd(), POLLIN, deadline))
            return std::nullopt;
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        // Readiness is a hint: recv() may still find nothing, and then the wait resumes under the
        // same deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // After the end of the stream or a hard error no more bytes come, so what has arrived is
        // judged one last time as final.
        if (n <= 0) {
            const auto answer = parseAnswer(received, true);
            return answer && answer->status != 0 ? answer : std::nullopt;
        }
        received.append(buffer, n);
        if (received.size() > maxAnswer)
            return std::nullopt;
    }
}

std::optional<Response> parseAnswer(const QByteArray &received, bool closed)
{
    const std::optional<Head> head = parseHead(received);
    if (!head)
        return closed ? std::optional(Response {}) : std::nullopt;
    // A head that is not HTTP ends the exchange at once: more bytes cannot mend it.
    if (head->status == 0)
        return Response {};
    // Chunked coding goes before a Content-Length when the head has both, as HTTP requires.
    if (head->chunked) {
        if (auto body = dechunk(received, head->bodyStart))
            return Response { head->status, *body };
    } else if (head->contentLength >= 0) {
        // With the body starting at 38 and a length of 5, the answer is complete at 43 bytes;
        // bytes beyond that are left out.
        if (received.size() - head->bodyStart >= head->contentLength)
            return Response { head->status, received.mid(head->bodyStart, head->contentLength) };
    } else if (closed) {
        // A message without a length ends when the server closes the connection.
        return Response { head->status, received.mid(head->bodyStart) };
    }
    return closed ? std::optional(Response {}) : std::nullopt;
}

} // namespace LoopbackHttp
