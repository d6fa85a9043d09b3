#pragma once
// Raw loopback TCP clients for tests of the local API: bytes in, bytes out, with
// control over pieces, half-closing and stalling. The calls block, so tests run
// them off the main thread with offMain() while the main thread serves.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QtTest/QTest>

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class RawClient {
public:
    RawClient() = default;
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;
    ~RawClient() { close(); }

    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }

    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

    // Everything the server sends until it closes, or what came within the time.
    QByteArray readAll(int timeoutMs = 10000)
    {
        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        char chunk[65536];
        for (;;) {
            const int left = timeoutMs - static_cast<int>(timer.elapsed());
            pollfd p { m_fd, POLLIN, 0 };
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return received;
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                m_closed = true;
                return received;
            }
            received.append(chunk, n);
        }
    }

    int fd() const { return m_fd; }

    // Whether the server closed the connection (seen by readAll).
    bool closedByPeer() const { return m_closed; }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_closed = false;
};

// Runs blocking client work on its own thread while the main thread keeps
// serving its event loop; returns the work's result.
template <typename F> auto offMain(F work, int timeoutMs = 30000)
{
    auto future = std::async(std::launch::async, std::move(work));
    QElapsedTimer timer;
    timer.start();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (timer.elapsed() > timeoutMs)
            qFatal("client work did not finish in time");
        QTest::qWait(2);
    }
    return future.get();
}

// One request sent whole; the whole answer.
inline QByteArray roundTrip(quint16 port, const QByteArray &request)
{
    return offMain([port, request] {
        RawClient client;
        if (!client.connectTo(port) || !client.send(request))
            return QByteArray("<no connection>");
        return client.readAll();
    });
}
