#include "Server/EventServer.h"

#include "Model/Api.h"
#include "Server/LocalSocket.h"
#include "Server/PeerOwner.h"
#include "Support/Numbers.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const QByteArray headerEnd = QByteArrayLiteral("\r\n\r\n");

// Splits at the first separator, dropping empty pieces: "/?a" gives "/" and
// "a", "?" gives nothing, "/a?" gives "/a", "/a?b?c" gives "/a" and "b?c".
QList<QStringView> splitOnce(QStringView text, QChar separator)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != separator)
            continue;
        const bool appended = i > start;
        if (appended)
            pieces.append(text.mid(start, i - start));
        start = i + 1;
        if (appended)
            break;
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Percent-decoding that keeps "+" as it is; none for a malformed escape or
// bytes that are not UTF-8.
std::optional<QString> percentDecoded(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            // The whole run at once: a character outside the BMP is two QChars.
            qsizetype end = text.indexOf(u'%', i);
            if (end < 0)
                end = text.size();
            bytes.append(text.mid(i, end - i).toUtf8());
            i = end - 1;
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1].unicode());
        const int low = hexValue(text[i + 2].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString decodedOrSame(QStringView piece)
{
    return percentDecoded(piece).value_or(piece.toString());
}

// The header block of a request, read once its terminating blank line is in.
struct Head {
    EventServer::Request request;
    // Where the body starts and how long it is.
    qsizetype bodyStart = 0;
    qsizetype bodyLength = 0;
    // Content-Length said twice (or as a list) with different values: which
    // one frames the body cannot be told, so the request is refused.
    bool conflictingLength = false;
};

Head parseHead(const QByteArray &bytes, qsizetype blankLine)
{
    Head head;
    head.bodyStart = blankLine + headerEnd.size();
    // Invalid sequences become U+FFFD; a leading byte-order mark is kept as text.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(bytes.constData(), blankLine));
    const QList<QStringView> lines = QStringView(text).split(u"\r\n");

    auto &request = head.request;
    std::optional<QStringView> lengthText;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = lines[i].left(colon).trimmed().toString().toLower();
        const QStringView value = lines[i].mid(colon + 1).trimmed();
        if (name == Api::Header::contentLength) {
            for (const QStringView piece : value.split(u',')) {
                if (lengthText && *lengthText != piece.trimmed())
                    head.conflictingLength = true;
                lengthText = piece.trimmed();
            }
        }
        request.headers.insert(name, value.toString());
    }
    // A negative length counts as none.
    const auto length = Numbers::strictInteger(lengthText.value_or(QStringView()).toString());
    head.bodyLength = length && *length > 0 ? *length : 0;

    const QList<QStringView> words = lines.value(0).split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return head;
    request.method = words[0].toString().toUpper();
    const QList<QStringView> target = splitOnce(words[1], u'?');
    request.path = target.isEmpty() ? QStringLiteral("/") : target[0].toString();
    if (target.size() != 2)
        return head;
    for (QStringView item : target[1].split(u'&', Qt::SkipEmptyParts)) {
        const QList<QStringView> pair = splitOnce(item, u'=');
        if (pair.isEmpty())
            continue;
        request.query.insert(decodedOrSame(pair[0]), pair.size() > 1 ? decodedOrSame(pair[1]) : QString());
    }
    return head;
}

// The whole request once its body is in, or none while bytes still lack some.
std::optional<EventServer::Request> withBody(Head &head, const QByteArray &bytes)
{
    if (bytes.size() - head.bodyStart < head.bodyLength)
        return std::nullopt;
    head.request.body = bytes.mid(head.bodyStart, head.bodyLength);
    return std::move(head.request);
}

} // namespace

// --- parsing and wire format -------------------------------------------------

std::optional<EventServer::Request> EventServer::parse(const QByteArray &bytes)
{
    const qsizetype blankLine = bytes.indexOf(headerEnd);
    if (blankLine < 0)
        return std::nullopt;
    Head head = parseHead(bytes, blankLine);
    if (head.conflictingLength)
        return std::nullopt;
    return withBody(head, bytes);
}

QByteArray EventServer::reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 403:
        return QByteArrayLiteral("Forbidden");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 415:
        return QByteArrayLiteral("Unsupported Media Type");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        return QByteArrayLiteral("OK");
    }
}

QByteArray EventServer::wireFormat(const Response &response)
{
    QByteArray wire;
    wire.reserve(120 + response.body.size());
    wire += "HTTP/1.1 ";
    wire += QByteArray::number(response.status);
    wire += ' ';
    wire += reasonPhrase(response.status);
    wire += "\r\nContent-Type: application/json\r\nContent-Length: ";
    wire += QByteArray::number(response.body.size());
    wire += "\r\nConnection: close\r\n\r\n";
    wire += response.body;
    return wire;
}

// --- the I/O thread ----------------------------------------------------------

namespace EventServerDetail {

using SteadyClock = std::chrono::steady_clock;

// The hand-off between the I/O thread and the main thread: complete requests
// (and peers that went away) travel one way, answers the other. A queue wakes
// its reader only when it goes from empty to not empty, so a burst of requests
// costs one wake-up and one queued call per side, not one per request.
struct ToMain {
    quint64 id = 0;
    // None: the peer went away while its request was being answered.
    std::optional<EventServer::Request> request;
};

struct ToIo {
    quint64 id = 0;
    // None: close without an answer.
    std::optional<EventServer::Response> response;
};

// What the main thread asks of the I/O thread besides answers.
struct Listen {
    // None: stop listening.
    std::optional<int> port;
    quint64 generation = 0;
};

struct Mailbox {
    QMutex lock;
    std::vector<ToMain> toMain;
    bool mainWoken = false;
    std::vector<ToIo> toIo;
    std::optional<Listen> listen;
    // A Unix listener to serve from now on (-1: none).
    std::optional<int> localListener;
    bool quit = false;
    bool ioWoken = false;
};

// Runs the server's thread: one epoll loop that owns every socket. Talks to
// the server only through the mailbox (woken by an eventfd) and queued calls;
// the server ends the loop and joins the thread before it goes away. A plain
// loop rather than Qt's: every socket notifier created, enabled or deleted
// woke the dispatcher, and its poll walked every descriptor on each turn.
class Io {
public:
    Io(EventServer *server, Mailbox *mailbox)
        : m_server(server)
        , m_mailbox(mailbox)
        , m_chunk(EventServer::readSize)
        , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
        , m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.u64 = wakeKey;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    }

    ~Io()
    {
        closeListener();
        if (m_localFd >= 0)
            ::close(m_localFd);
        for (auto &[id, connection] : m_connections)
            ::close(connection->fd);
        ::close(m_wake);
        ::close(m_epoll);
    }

    Io(const Io &) = delete;
    Io &operator=(const Io &) = delete;

    // Called by the main thread after it has put something in the mailbox.
    void wake()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    void run()
    {
        std::array<epoll_event, 64> events;
        while (!m_quit) {
            const int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), nextTimeout());
            for (int i = 0; i < n; ++i) {
                const quint64 key = events[size_t(i)].data.u64;
                if (key == wakeKey)
                    takeMail();
                else if (key == listenKey)
                    acceptAll(m_listenFd, listenKey);
                else if (key == localKey)
                    acceptAll(m_localFd, localKey);
                else
                    ready(key, events[size_t(i)].events);
            }
            runTimers();
        }
    }

private:
    static constexpr quint64 wakeKey = 0;
    static constexpr quint64 listenKey = 1;
    static constexpr quint64 localKey = 2;

    void listen(int port, quint64 generation)
    {
        closeListener();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return failed(port, generation, errno);
        // Address reuse only: SO_REUSEPORT would let a second instance share the port.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<quint16>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            const int error = errno;
            ::close(fd);
            return failed(port, generation, error);
        }
        m_listenFd = fd;
        m_listenAddress = address;
        watchFd(EPOLL_CTL_ADD, fd, listenKey, EPOLLIN);
        post([generation](EventServer *server) { server->reportState(generation, std::nullopt); });
    }

    // Takes the main thread's requests and answers.
    void takeMail()
    {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
        std::vector<ToIo> answers;
        std::optional<Listen> listenRequest;
        std::optional<int> localListener;
        {
            QMutexLocker locked(&m_mailbox->lock);
            answers.swap(m_mailbox->toIo);
            listenRequest = std::exchange(m_mailbox->listen, std::nullopt);
            localListener = std::exchange(m_mailbox->localListener, std::nullopt);
            m_quit = m_mailbox->quit;
            m_mailbox->ioWoken = false;
        }
        if (listenRequest) {
            if (listenRequest->port)
                listen(*listenRequest->port, listenRequest->generation);
            else
                closeListener();
        }
        if (localListener) {
            if (m_localFd >= 0)
                ::close(m_localFd);
            m_localFd = *localListener;
            if (m_localFd >= 0)
                watchFd(EPOLL_CTL_ADD, m_localFd, localKey, EPOLLIN);
        }
        for (ToIo &answer : answers)
            reply(answer.id, answer.response);
    }

    void ready(quint64 id, quint32 events)
    {
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        switch (found->second->phase) {
        case Phase::writing:
            return write(id);
        case Phase::waiting:
            // Watched no further, but a hang-up is reported whatever was asked
            // for: the connection is dead, nothing can reach it any more.
            if (events & (EPOLLHUP | EPOLLERR))
                drop(id);
            return;
        case Phase::reading:
        case Phase::watching:
        case Phase::discarding:
            return readable(id);
        }
    }

    void watchFd(int operation, int fd, quint64 key, quint32 events)
    {
        epoll_event event {};
        event.events = events;
        event.data.u64 = key;
        ::epoll_ctl(m_epoll, operation, fd, &event);
    }

    // Milliseconds to the next deadline (a stalled connection, the end of a
    // pause in accepting), or -1 for none.
    int nextTimeout() const
    {
        std::optional<SteadyClock::time_point> next;
        if (m_oldest)
            next = m_oldest->lastProgress + EventServer::stallTimeout;
        if (m_acceptPausedUntil && (!next || *m_acceptPausedUntil < *next))
            next = m_acceptPausedUntil;
        if (!next)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyClock::now()).count();
        return int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
    }

    void runTimers()
    {
        if (!m_oldest && !m_acceptPausedUntil)
            return;
        const auto now = SteadyClock::now();
        while (m_oldest && m_oldest->lastProgress + EventServer::stallTimeout <= now)
            drop(m_oldest->id);
        if (m_acceptPausedUntil && *m_acceptPausedUntil <= now) {
            m_acceptPausedUntil.reset();
            if (m_listenFd >= 0)
                watchFd(EPOLL_CTL_MOD, m_listenFd, listenKey, EPOLLIN);
            if (m_localFd >= 0)
                watchFd(EPOLL_CTL_MOD, m_localFd, localKey, EPOLLIN);
        }
    }

    // discarding: answered before its request was read (another user's peer,
    // a malformed head); what it still sends is read and thrown away until it
    // closes, stalls or has sent maxRequestSize bytes.
    enum class Phase { reading, watching, waiting, writing, discarding };

    struct Connection {
        quint64 id = 0;
        int fd = -1;
        Phase phase = Phase::reading;
        // Answered here without handing anything to the main thread: another
        // user's peer (or one whose owner could not be told) as soon as it is
        // accepted, a malformed head as soon as it is in.
        bool answeredEarly = false;
        quint64 peerSocket = 0;
        qint64 peerPid = 0;
        qsizetype discarded = 0;
        QByteArray buffer;
        // Where the search for the blank line resumes.
        qsizetype scanFrom = 0;
        // The header block, once its blank line is in.
        std::optional<Head> head;
        QByteArray out;
        qsizetype written = 0;
        // While the request is incomplete: its place in the list of incomplete
        // connections, least recently progressed first.
        Connection *older = nullptr;
        Connection *newer = nullptr;
        bool listed = false;
        SteadyClock::time_point lastProgress;
    };

    template <typename F> void post(F &&call)
    {
        EventServer *server = m_server;
        QMetaObject::invokeMethod(
            server, [server, call = std::forward<F>(call)] { call(server); }, Qt::QueuedConnection);
    }

    void toMain(ToMain item)
    {
        bool wake = false;
        {
            QMutexLocker locked(&m_mailbox->lock);
            m_mailbox->toMain.push_back(std::move(item));
            wake = !std::exchange(m_mailbox->mainWoken, true);
        }
        if (wake) {
            EventServer *server = m_server;
            QMetaObject::invokeMethod(
                server, [server] { server->drainRequests(); }, Qt::QueuedConnection);
        }
    }

    void failed(int port, quint64 generation, int error)
    {
        const QString message
            = QStringLiteral("Port %1: %2").arg(port).arg(QString::fromLocal8Bit(std::strerror(error)));
        post([generation, message](EventServer *server) { server->reportState(generation, message); });
    }

    void closeListener()
    {
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        m_acceptPausedUntil.reset();
    }

    void acceptAll(int listener, quint64 key)
    {
        for (;;) {
            sockaddr_in peer {};
            socklen_t length = sizeof peer;
            const int fd
                = ::accept4(listener, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (key == localKey)
                    openLocal(fd);
                else
                    open(fd, peer);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE) && m_oldest) {
                // Out of descriptors: the connection that has waited longest for
                // its request to progress makes room. Held requests are complete
                // and never on this list.
                drop(m_oldest->id);
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Nothing to make room with: pause accepting instead of spinning on the ready listener.
                watchFd(EPOLL_CTL_MOD, listener, key, 0);
                m_acceptPausedUntil = SteadyClock::now() + std::chrono::milliseconds(100);
            }
            return;
        }
    }

    void open(int fd, const sockaddr_in &peer)
    {
        // Only the application's own user (and root) may use the API: on a
        // shared machine every account can reach the loopback port.
        const PeerOwner::Answer owner = m_owners.owner(peer, m_listenAddress);
        if (owner.kind == PeerOwner::Answer::Kind::gone) {
            ::close(fd);
            return;
        }
        if (owner.kind == PeerOwner::Answer::Kind::unknown && !std::exchange(m_toldUnknownOwner, true))
            std::fputs("tarnwick: cannot tell which user a connection comes from (sock_diag and /proc/net/tcp "
                       "both failed); such connections are refused\n",
                stderr);

        const bool allowed = owner.kind == PeerOwner::Answer::Kind::owner && isAllowed(owner.uid);
        adopt(fd, allowed, owner.inode, 0);
    }

    // A connection on the Unix socket: the kernel names its peer's user and process.
    void openLocal(int fd)
    {
        ucred peer {};
        socklen_t length = sizeof peer;
        const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
        adopt(fd, known && isAllowed(peer.uid), 0, known ? peer.pid : 0);
    }

    bool isAllowed(uid_t uid) const { return uid == m_ownUid || uid == 0; }

    void adopt(int fd, bool allowed, quint64 peerSocket, qint64 peerPid)
    {
        const quint64 id = ++m_lastId;
        auto connection = std::make_unique<Connection>();
        connection->id = id;
        connection->fd = fd;
        connection->peerSocket = peerSocket;
        connection->peerPid = peerPid;
        watchFd(EPOLL_CTL_ADD, fd, id, EPOLLIN);
        list(*connection, SteadyClock::now());
        m_connections.emplace(id, std::move(connection));
        // Refused before it sends anything: a stranger's bytes are never kept.
        if (!allowed)
            answerEarly(id, 403, "{\"error\":\"" + Api::Error::otherUser.toUtf8() + "\"}");
    }

    void answerEarly(quint64 id, int status, const QByteArray &body)
    {
        Connection &connection = *m_connections.at(id);
        connection.answeredEarly = true;
        connection.head.reset();
        connection.buffer = QByteArray();
        unlist(connection);
        reply(id, EventServer::Response { status, body });
    }

    void readable(quint64 id)
    {
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        Connection &connection = *found->second;
        if (connection.phase == Phase::watching)
            return watch(id, connection);
        if (connection.phase == Phase::discarding)
            return discard(id, connection);

        const ssize_t n = ::read(connection.fd, m_chunk.data(), m_chunk.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0)
            return drop(id); // finished or failed while incomplete
        connection.buffer.append(m_chunk.data(), n);
        unlist(connection);
        list(connection, SteadyClock::now());

        // The same steps as parse(), without reading the header block again after every read.
        if (!connection.head) {
            const qsizetype blankLine = connection.buffer.indexOf(headerEnd, connection.scanFrom);
            if (blankLine >= 0) {
                connection.head = parseHead(connection.buffer, blankLine);
                if (connection.head->conflictingLength)
                    return answerEarly(id, 400, "{\"error\":\"" + Api::Error::conflictingLength.toUtf8() + "\"}");
            } else
                connection.scanFrom = std::max<qsizetype>(0, connection.buffer.size() - headerEnd.size() + 1);
        }
        std::optional<EventServer::Request> request;
        if (connection.head)
            request = withBody(*connection.head, connection.buffer);
        if (request) {
            unlist(connection);
            connection.head.reset();
            connection.buffer = QByteArray();
            connection.phase = Phase::watching;
            request->peerSocket = connection.peerSocket;
            request->peerPid = connection.peerPid;
            toMain(ToMain { id, std::move(request) });
            return;
        }
        if (connection.buffer.size() > EventServer::maxRequestSize)
            drop(id);
    }

    // What an early-answered peer still sends: read into the scratch buffer
    // and dropped, so that closing does not reset the connection before the
    // peer has read the answer.
    void discard(quint64 id, Connection &connection)
    {
        const ssize_t n = ::read(connection.fd, m_chunk.data(), m_chunk.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        connection.discarded += std::max<ssize_t>(n, 0);
        if (n <= 0 || connection.discarded > EventServer::maxRequestSize)
            return drop(id);
        unlist(connection);
        list(connection, SteadyClock::now());
    }

    // After the request: one more byte tells whether the peer went away.
    void watch(quint64 id, Connection &connection)
    {
        char byte = 0;
        const ssize_t n = ::read(connection.fd, &byte, 1);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        connection.phase = Phase::waiting;
        watchFd(EPOLL_CTL_MOD, connection.fd, id, 0);
        if (n <= 0)
            toMain(ToMain { id, std::nullopt });
    }

    // The answer for a connection; none closes it unanswered.
    void reply(quint64 id, const std::optional<EventServer::Response> &response)
    {
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        Connection &connection = *found->second;
        if (!response)
            return drop(id);
        connection.phase = Phase::writing;
        connection.out = EventServer::wireFormat(*response);
        connection.written = 0;
        write(id);
    }

    void write(quint64 id)
    {
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        Connection &connection = *found->second;
        while (connection.written < connection.out.size()) {
            const ssize_t n = ::send(connection.fd, connection.out.constData() + connection.written,
                connection.out.size() - connection.written, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                // Most answers go out at once; this one waits for room.
                watchFd(EPOLL_CTL_MOD, connection.fd, id, EPOLLOUT);
                return;
            }
            if (n <= 0)
                return drop(id); // the peer is gone; nothing more to do
            connection.written += n;
        }
        if (connection.answeredEarly) {
            // The answer is all it gets; its request is still on the way.
            ::shutdown(connection.fd, SHUT_WR);
            connection.phase = Phase::discarding;
            watchFd(EPOLL_CTL_MOD, connection.fd, id, EPOLLIN);
            list(connection, SteadyClock::now());
            return;
        }
        // Take in what the peer sent beyond the request, so that closing does not
        // reset the connection before it has read the answer.
        for (int i = 0; i < 16 && ::read(connection.fd, m_chunk.data(), m_chunk.size()) > 0; ++i) { }
        drop(id);
    }

    void drop(quint64 id)
    {
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        Connection &connection = *found->second;
        unlist(connection);
        ::close(connection.fd); // which also takes it out of the epoll set
        m_connections.erase(found);
    }

    // --- incomplete connections -------------------------------------------

    void list(Connection &connection, SteadyClock::time_point now)
    {
        connection.lastProgress = now;
        connection.older = m_newest;
        connection.newer = nullptr;
        if (m_newest)
            m_newest->newer = &connection;
        else
            m_oldest = &connection;
        m_newest = &connection;
        connection.listed = true;
    }

    void unlist(Connection &connection)
    {
        if (!connection.listed)
            return;
        (connection.older ? connection.older->newer : m_oldest) = connection.newer;
        (connection.newer ? connection.newer->older : m_newest) = connection.older;
        connection.older = connection.newer = nullptr;
        connection.listed = false;
    }

    EventServer *const m_server;
    Mailbox *const m_mailbox;
    std::vector<char> m_chunk;
    const int m_epoll;
    const int m_wake;
    bool m_quit = false;
    int m_listenFd = -1;
    int m_localFd = -1;
    sockaddr_in m_listenAddress {};
    std::optional<SteadyClock::time_point> m_acceptPausedUntil;
    // Connection ids start above the keys of the wake-up and the listeners.
    quint64 m_lastId = localKey;
    std::unordered_map<quint64, std::unique_ptr<Connection>> m_connections;
    Connection *m_oldest = nullptr;
    Connection *m_newest = nullptr;
    PeerOwner::Lookup m_owners;
    const uid_t m_ownUid = ::geteuid();
    bool m_toldUnknownOwner = false;
};

} // namespace EventServerDetail

// --- EventServer -------------------------------------------------------------

EventServer::EventServer(QObject *parent)
    : QObject(parent)
    , m_mailbox(std::make_unique<EventServerDetail::Mailbox>())
    , m_io(new EventServerDetail::Io(this, m_mailbox.get()))
{
    EventServerDetail::Io *io = m_io;
    m_thread = QThread::create([io] { io->run(); });
    m_thread->setObjectName(QStringLiteral("dev.tarnwick.server"));
    m_thread->start();
}

EventServer::~EventServer()
{
    {
        QMutexLocker locked(&m_mailbox->lock);
        m_mailbox->quit = true;
    }
    m_io->wake();
    m_thread->wait();
    delete m_thread;
    // Closes every socket.
    delete std::exchange(m_io, nullptr);
    if (m_mailbox->localListener && *m_mailbox->localListener >= 0)
        ::close(*m_mailbox->localListener);
    if (!m_localPath.isEmpty())
        LocalSocket::remove(m_localPath, { -1, {}, m_localDevice, m_localInode });
    const auto exchanges = std::exchange(m_exchanges, {});
    for (const QPointer<EventExchange> &exchange : exchanges)
        delete exchange.data();
}

void EventServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void EventServer::setOnStateChange(StateHandler onStateChange)
{
    m_onStateChange = std::move(onStateChange);
}

void EventServer::setBatchScope(BatchScope scope)
{
    m_batchScope = std::move(scope);
}

bool EventServer::start(int port, QString *error)
{
    const quint64 generation = ++m_generation;
    const bool valid = port >= 0 && port <= 65535;
    // The previous listener stops either way.
    mailToIo([&](EventServerDetail::Mailbox &mailbox) {
        mailbox.listen = EventServerDetail::Listen { valid ? std::optional(port) : std::nullopt, generation };
    });
    if (!valid && error)
        *error = QStringLiteral("Port %1: not a valid port number").arg(port);
    return valid;
}

bool EventServer::listenLocal(const QString &path, QString *error)
{
    const LocalSocket::Listener listener = LocalSocket::listen(path);
    if (listener.fd < 0) {
        if (error)
            *error = listener.error;
        return false;
    }
    if (!m_localPath.isEmpty() && m_localPath != path)
        LocalSocket::remove(m_localPath, { -1, {}, m_localDevice, m_localInode });
    m_localPath = path;
    m_localDevice = listener.device;
    m_localInode = listener.inode;
    mailToIo([fd = listener.fd](EventServerDetail::Mailbox &mailbox) {
        // A listener handed over earlier but not yet taken up is replaced.
        if (mailbox.localListener && *mailbox.localListener >= 0)
            ::close(*mailbox.localListener);
        mailbox.localListener = fd;
    });
    return true;
}

template <typename F> void EventServer::mailToIo(F &&put)
{
    bool wake = false;
    {
        QMutexLocker locked(&m_mailbox->lock);
        put(*m_mailbox);
        wake = !std::exchange(m_mailbox->ioWoken, true);
    }
    if (wake)
        m_io->wake();
}

void EventServer::drainRequests()
{
    std::vector<EventServerDetail::ToMain> batch;
    {
        QMutexLocker locked(&m_mailbox->lock);
        batch.swap(m_mailbox->toMain);
        m_mailbox->mainWoken = false;
    }
    const auto handleAll = [this, &batch] {
        for (EventServerDetail::ToMain &item : batch) {
            if (item.request)
                deliver(item.id, std::move(*item.request));
            else
                peerGone(item.id);
        }
    };
    if (m_batchScope)
        m_batchScope(handleAll);
    else
        handleAll();
}

void EventServer::deliver(quint64 connection, Request &&request)
{
    if (!m_handler) {
        finish(connection, Response { 503, "{\"error\":\"" + Api::Error::notReady.toUtf8() + "\"}" });
        return;
    }
    QPointer<EventServer> self(this);
    auto *exchange = new EventExchange(std::move(request), [self, connection](const std::optional<Response> &response) {
        if (self)
            self->finish(connection, response);
    });
    m_exchanges.insert(connection, exchange);
    exchange->m_inHandler = true;
    const QPointer<EventExchange> guard(exchange);
    m_handler(exchange);
    if (!guard)
        return;
    exchange->m_inHandler = false;
    if (exchange->isAnswered())
        delete exchange;
}

void EventServer::peerGone(quint64 connection)
{
    const QPointer<EventExchange> exchange = m_exchanges.value(connection);
    if (exchange)
        exchange->cancel();
}

void EventServer::reportState(quint64 generation, const std::optional<QString> &message)
{
    // A report of a listener that a later start replaced no longer matters.
    if (generation == m_generation && m_onStateChange)
        m_onStateChange(message);
}

void EventServer::finish(quint64 connection, const std::optional<Response> &response)
{
    m_exchanges.remove(connection);
    EventServerDetail::Io *io = m_io;
    if (!io)
        return;
    // The I/O thread formats the answer: the main thread only hands it over.
    mailToIo([&](EventServerDetail::Mailbox &mailbox) {
        mailbox.toIo.push_back(EventServerDetail::ToIo { connection, response });
    });
}

// --- EventExchange -----------------------------------------------------------

EventExchange::EventExchange(EventServer::Request request, Finish finish, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_finish(std::move(finish))
{
}

EventExchange::~EventExchange()
{
    if (!m_answered && m_finish)
        m_finish(std::nullopt);
}

void EventExchange::respond(const EventServer::Response &response)
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_finish)
        m_finish(response);
    // An answer given inside the handler is deleted by the server as the
    // handler returns, without a posted event.
    if (!m_inHandler)
        deleteLater();
}

void EventExchange::cancel()
{
    if (m_answered || m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
    deleteLater();
}
