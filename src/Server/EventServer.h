#pragma once
// EventServer: the minimal HTTP/1.1 server of the local event API on 127.0.0.1.
// Socket I/O runs on its own thread; each complete request is handed to the
// handler on the main thread, which answers it now or later.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class EventExchange;
class QThread;

namespace EventServerDetail {
class Io;
struct Mailbox;
} // namespace EventServerDetail

class EventServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        // Upper case ("GET", "POST", …), or empty.
        QString method;
        // The target before any "?", not percent-decoded, or empty.
        QString path;
        // Percent-decoded query parameters.
        QHash<QString, QString> query;
        // Names trimmed and lower-cased, values trimmed.
        QHash<QString, QString> headers;
        // Exactly the Content-Length bytes after the header block.
        QByteArray body;
        // The inode of the peer's socket, by which /proc tells which process
        // sent the request; 0 when unknown.
        quint64 peerSocket = 0;
        // The peer's process over the Unix socket (the kernel tells it); 0 over TCP.
        qint64 peerPid = 0;

        bool operator==(const Request &) const = default;
    };

    struct Response {
        int status = 200;
        QByteArray body;

        bool operator==(const Response &) const = default;
    };

    // Answers one request on the main thread, at once or later through the exchange.
    using Handler = std::function<void(EventExchange *exchange)>;
    // None when the listener is ready, or a one-line message when listening failed.
    using StateHandler = std::function<void(const std::optional<QString> &message)>;
    // Runs the handling of the requests that arrived together (it must call
    // deliver once): the owner may hold back its change notifications until
    // the whole burst is handled.
    using BatchScope = std::function<void(const std::function<void()> &deliver)>;

    // Bytes an incomplete request may occupy before its connection is dropped.
    static constexpr qsizetype maxRequestSize = 1000000;
    // The most one read takes from a connection.
    static constexpr qsizetype readSize = 65536;
    // A connection whose request head or body makes no progress for this long
    // is closed. A complete request (one waiting for the user) never is.
    static constexpr std::chrono::seconds stallTimeout { 10 };

    explicit EventServer(QObject *parent = nullptr);
    ~EventServer() override;

    void setHandler(Handler handler);
    void setOnStateChange(StateHandler onStateChange);
    void setBatchScope(BatchScope scope);

    // Stops any previous listener and starts listening on 127.0.0.1 at the port.
    // Returns before the listener is ready: readiness, and a port that cannot be
    // bound, arrive through the state handler. Fails only for a port that is not
    // a TCP port number, with the message in error. Connections of an earlier
    // listener carry on until they finish.
    bool start(int port, QString *error = nullptr);

    // Also serves the API on a Unix socket at path, to this user and root only
    // (see LocalSocket::listen for the folder's rules); replaces an earlier
    // socket of this server. False with the reason in error when it cannot.
    // The socket file is removed when the server goes away.
    bool listenLocal(const QString &path, QString *error = nullptr);
    // The path listenLocal() listens on, or empty.
    QString localPath() const { return m_localPath; }

    // A complete request from the bytes received so far, or none while they do
    // not hold one yet (or never will: Content-Length headers that differ).
    static std::optional<Request> parse(const QByteArray &bytes);
    // The bytes sent for a response: status line, fixed headers, body.
    static QByteArray wireFormat(const Response &response);
    static QByteArray reasonPhrase(int status);

private:
    friend class EventServerDetail::Io;

    // Called through queued events from the I/O thread.
    void drainRequests();
    void deliver(quint64 connection, Request &&request);
    void peerGone(quint64 connection);
    void reportState(quint64 generation, const std::optional<QString> &message);
    // Hands the answer (none: close without one) to the I/O thread.
    void finish(quint64 connection, const std::optional<Response> &response);
    // Puts something in the I/O thread's mailbox and wakes it when needed.
    template <typename F> void mailToIo(F &&put);

    Handler m_handler;
    StateHandler m_onStateChange;
    BatchScope m_batchScope;
    std::unique_ptr<EventServerDetail::Mailbox> m_mailbox;
    QThread *m_thread = nullptr;
    EventServerDetail::Io *m_io = nullptr;
    quint64 m_generation = 0;
    QString m_localPath;
    dev_t m_localDevice = 0;
    ino_t m_localInode = 0;
    QHash<quint64, QPointer<EventExchange>> m_exchanges;
};

// One request in flight: the parsed request, a one-time answer, and a signal
// for a peer that went away first. The exchange deletes itself (later) once it
// is answered or cancelled, so a handler that answers later keeps a QPointer.
class EventExchange : public QObject {
    Q_OBJECT
public:
    // Receives the answer exactly once; none when the exchange ends without one.
    using Finish = std::function<void(const std::optional<EventServer::Response> &)>;

    EventExchange(EventServer::Request request, Finish finish, QObject *parent = nullptr);
    ~EventExchange() override;

    const EventServer::Request &request() const { return m_request; }

    // Sends the response; only the first call counts.
    void respond(const EventServer::Response &response);
    void respond(int status, const QByteArray &body) { respond(EventServer::Response { status, body }); }

    bool isAnswered() const { return m_answered; }
    bool isCancelled() const { return m_cancelled; }

    // The peer went away before the answer: tells the handler's work to stop.
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    friend class EventServer;

    EventServer::Request m_request;
    Finish m_finish;
    bool m_inHandler = false;
    bool m_answered = false;
    bool m_cancelled = false;
};
