// The client's HTTP exchange against a server that answers with chosen raw
// bytes and then closes the connection: how each form of answer is read, and
// that a malformed or hostile answer ends in "no answer" rather than a crash.

#include "CLI/LoopbackHttp.h"

#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Accepts one connection on 127.0.0.1, reads the request's head, writes the
// answer as it is and closes.
class RawServer {
public:
    // Binds to port 0, since the address starts zeroed, so the kernel picks a free port and
    // getsockname reads it back. If any of the three calls fails, the constructor returns with
    // m_port still 0 and no thread started; a test has to check port() before it connects.
    explicit RawServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 1) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The socket already listens here, so a client that connects before the thread reaches
        // accept simply waits in the backlog.
        m_thread = std::thread([this] { serve(); });
    }
    // Joins before closing, because serve() still uses the descriptor. The join lasts until
    // serve() has had its one connection, so a test that got a port must also connect to it.
    ~RawServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    // Runs on m_thread and handles a single connection. MSG_NOSIGNAL matters when the client hangs
    // up in the middle of a long answer: the send then fails instead of raising SIGPIPE, which
    // would end the whole test process.
    void serve()
    {
        const int connection = ::accept(m_fd, nullptr, nullptr);
        if (connection < 0)
            return;
        QByteArray request;
        char buffer[4096];
        // The blank line that ends the head may arrive split over two reads, so the search covers
        // everything received so far. A client that closes early ends the loop too.
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        ::send(connection, m_answer.constData(), static_cast<size_t>(m_answer.size()), MSG_NOSIGNAL);
        ::close(connection);
    }

    QByteArray m_answer;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

class LoopbackHttpTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<QByteArray>("body");

        // Seven bytes follow the head but the length says 5, so "!!" must not reach the body.
        QTest::newRow("a body of the given length, extra bytes ignored")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello!!") << 200 << QByteArray("hello");
        // The sizes are hexadecimal: 3 bytes "hel", then 2 bytes "lo", then the closing chunk of
        // size 0. The ";x=1" after the first size must not disturb its reading.
        QTest::newRow("chunks with an extension are joined")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n")
            << 200 << QByteArray("hello");
        QTest::newRow("without a length the body ends when the server closes")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\nhello") << 200 << QByteArray("hello");
        QTest::newRow("another status is passed up")
            << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\n{}") << 500 << QByteArray("{}");
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << 0 << QByteArray();
        // Ten bytes are promised and three come before the close; the partial body must not be
        // passed up as a success.
        QTest::newRow("a body shorter than its length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << 0 << QByteArray();
        QTest::newRow("a chunk cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel") << 0 << QByteArray();
        // This size is 2^63 - 2. Adding the 2 bytes of the chunk's closing CR LF would already
        // overflow a signed 64-bit integer.
        QTest::newRow("a chunk size near the largest integer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7ffffffffffffffe\r\nabc") << 0
            << QByteArray();
        // 17 MiB, sent with a truthful Content-Length, so the sheer size is what makes the client
        // give up.
        const QByteArray flood(17 * 1024 * 1024, 'x');
        QTest::newRow("an answer far larger than any the application gives")
            << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(flood.size()) + "\r\n\r\n" + flood << 0
            << QByteArray();
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RawServer server(answer);
        QVERIFY(server.port() > 0);
        LoopbackHttp::Request request;
        request.port = server.port();
        request.timeoutMs = 5000;
        const auto response = LoopbackHttp::perform(request);
        // A row with status 0 expects an empty optional, the other rows a filled one; the fields
        // are compared just when there is a response.
        QCOMPARE(response.has_value(), status != 0);
        if (response) {
            QCOMPARE(response->status, status);
            QCOMPARE(response->body, body);
        }
    }

    // A header that would split into two is not sent: the server sees no connection.
    void aHeaderWithALineBreakIsNotSent_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("CR LF in a value") << QByteArray("X-Brell-Window") << QByteArray("kitty=1;\r\nX-Injected: 1");
        QTest::newRow("a lone LF in a value") << QByteArray("X-Brell-Window") << QByteArray("a\nb");
        // The length is given because the constructor would otherwise stop at the 0 byte and leave
        // just "a".
        QTest::newRow("a 0 byte in a value") << QByteArray("X-Brell-Window") << QByteArray("a\0b", 3);
        QTest::newRow("CR in a name") << QByteArray("X\rY") << QByteArray("1");
    }
    void aHeaderWithALineBreakIsNotSent()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        // Non-blocking, so that the accept at the end returns at once when no connection is
        // queued.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(fd, 4) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        LoopbackHttp::Request request;
        request.port = ntohs(address.sin_port);
        // Nobody answers on this socket, so a request that was sent would also end without a
        // response, after this timeout. The result of perform alone therefore does not prove the
        // refusal.
        request.timeoutMs = 300;
        request.headers.append({ name, value });
        QVERIFY(!LoopbackHttp::perform(request));
        // The kernel queues a connection without any accept call, so one the client had opened
        // would be handed out here. -1 shows that it did not connect.
        QCOMPARE(::accept(fd, nullptr, nullptr), -1);
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(LoopbackHttpTest)
#include "LoopbackHttpTest.moc"
