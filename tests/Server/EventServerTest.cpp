/*
 * Checks an HTTP event server at two levels: parsing and answer bytes as plain functions, then the
 * running server over real sockets. For the socket tests a fixture puts a server on a free port,
 * with a handler that either echoes the request or keeps the exchange for the test to answer.
 * Handlers run on the main thread while clients block on their sockets, so clients go through
 * offMain and the main thread stays free to answer. Tests that need the handler set it before the
 * start. Expected answers are built byte for byte, so even a change in header order fails here.
 */
#include "Server/EventServer.h"

#include "common/RawHttp.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest/QTest>

#include <memory>
#include <vector>

using Request = EventServer::Request;
using Headers = QHash<QString, QString>;
// The alias is needed because the comma in QHash<QString, QString> would split it into two macro
// arguments.
Q_DECLARE_METATYPE(Headers)

namespace {

// Builds the whole answer as the client should read it. Content-Length counts the bytes of the
// body, and Connection: close goes with a server that ends the connection after its answer. With
// the body {} the length line reads 2.
QByteArray wire(int status, const QByteArray &reason, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The answer body of the echo handler: method, path and body of the request.
QByteArray echo(const Request &request)
{
    // An empty body still leaves the blank after the path, so GET /health echoes with a trailing
    // space, which the expected values below repeat.
    return request.method.toUtf8() + ' ' + request.path.toUtf8() + ' ' + request.body;
}

// A server on a free port whose handler answers at once (echo) or holds each
// exchange for the test to answer.
struct Served {
    std::unique_ptr<EventServer> server = std::make_unique<EventServer>();
    quint16 port = TestEnv::freePort();
    // A QPointer turns null once its exchange is deleted, so a test can see that one has gone
    // without touching freed memory.
    QList<QPointer<EventExchange>> held;
    // One entry for each report of the server: no value means it is listening, a string is the
    // error text.
    QList<std::optional<QString>> states;
    int cancelled = 0;
    bool wrongThread = false;

    void answerAtOnce()
    {
        server->setHandler([this](EventExchange *exchange) {
            wrongThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            exchange->respond(200, echo(exchange->request()));
        });
    }

    void hold()
    {
        server->setHandler([this](EventExchange *exchange) {
            QObject::connect(exchange, &EventExchange::cancelled, exchange, [this] { ++cancelled; });
            held.append(exchange);
        });
    }

    // Returns true only when the server took the port and its latest report says it is listening.
    // That report may come through the event loop, so it is awaited for up to 5 seconds. After a
    // failed start the error stays in states for the test to read.
    bool start()
    {
        server->setOnStateChange([this](const std::optional<QString> &state) { states.append(state); });
        if (!server->start(port))
            return false;
        return QTest::qWaitFor([this] { return !states.isEmpty(); }, 5000) && states.last() == std::nullopt;
    }
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the rows for its namesake.
// The class has no fields, so the tests share nothing through it.
class EventServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row with complete set to false expects no request at all. Its remaining cells are fillers
    // that are not compared.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Headers>("query");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("body");

        const Headers none;
        QTest::newRow("no blank line yet: wait") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << false << QString()
                                                 << QString() << none << none << QByteArray();
        QTest::newRow("plain GET") << QByteArray("GET /health HTTP/1.1\r\n\r\n") << true << QStringLiteral("GET")
                                   << QStringLiteral("/health") << none << none << QByteArray();
        QTest::newRow("method upper-cased, version ignored")
            << QByteArray("post /event HTTP/1.1 extra\r\n\r\n") << true << QStringLiteral("POST")
            << QStringLiteral("/event") << none << none << QByteArray();
        QTest::newRow("blanks between words collapse")
            << QByteArray("GET    /a   HTTP/1.1\r\n\r\n") << true << QStringLiteral("GET") << QStringLiteral("/a")
            << none << none << QByteArray();
        // Only the query is percent-decoded: %20 becomes a blank in y but stays as three
        // characters in the path, so a route has to be compared in its encoded form.
        QTest::newRow("query decoded, path not")
            << QByteArray("GET /e%20v?x=1&y=a%20b HTTP/1.1\r\n\r\n") << true << QStringLiteral("GET")
            << QStringLiteral("/e%20v")
            << Headers { { QStringLiteral("x"), QStringLiteral("1") }, { QStringLiteral("y"), QStringLiteral("a b") } }
            << none << QByteArray();
        QTest::newRow("name without value")
            << QByteArray("GET /?a HTTP/1.1\r\n\r\n") << true << QStringLiteral("GET") << QStringLiteral("/")
            << Headers { { QStringLiteral("a"), QString() } } << none << QByteArray();
        QTest::newRow("just a question mark is the root")
            << QByteArray("GET ? HTTP/1.1\r\n\r\n") << true << QStringLiteral("GET") << QStringLiteral("/") << none
            << none << QByteArray();
        // The query is b=1?2&&b=3&c==d. The empty item between the two & signs is skipped, b=3
        // replaces 1?2, and c is split at its first = sign, which leaves =d as the value.
        QTest::newRow("only the first ? splits; later item with the same name wins")
            << QByteArray("GET /a?b=1?2&&b=3&c==d HTTP/1.1\r\n\r\n") << true << QStringLiteral("GET")
            << QStringLiteral("/a")
            << Headers { { QStringLiteral("b"), QStringLiteral("3") }, { QStringLiteral("c"), QStringLiteral("=d") } }
            << none << QByteArray();
        // %zz is not hex, and %ff gives a byte that is not valid UTF-8, so both values stay as
        // sent. %e2%9c%93 is the three-byte UTF-8 form of U+2713 and is decoded.
        QTest::newRow("plus stays, bad escapes stay undecoded")
            << QByteArray("GET /?q=a+b&r=%zz&s=%ff&t=%e2%9c%93 HTTP/1.1\r\n\r\n") << true << QStringLiteral("GET")
            << QStringLiteral("/")
            << Headers { { QStringLiteral("q"), QStringLiteral("a+b") }, { QStringLiteral("r"), QStringLiteral("%zz") },
                   { QStringLiteral("s"), QStringLiteral("%ff") }, { QStringLiteral("t"), QString(QChar(0x2713)) } }
            << none << QByteArray();
        // Raw UTF-8 may stand next to escapes: the four bytes of the emoji are followed by %21, an
        // exclamation mark. Names are decoded like values, so the one in the second item ends in a
        // blank. %EF%BB%BF is a byte-order mark and has to survive as U+FEFF.
        QTest::newRow("characters beside an escape keep their bytes")
            << QByteArray("GET /?e=\xf0\x9f\x98\x80%21&\xc3\xa9%20=1&%EF%BB%BFb=2 HTTP/1.1\r\n\r\n") << true
            << QStringLiteral("GET") << QStringLiteral("/")
            << Headers { { QStringLiteral("e"), QStringLiteral("\U0001F600!") },
                   { QStringLiteral("\u00e9 "), QStringLiteral("1") },
                   { QStringLiteral("\ufeffb"), QStringLiteral("2") } }
            << none << QByteArray();
        // A header name ends at the first colon, so the second colon stays in the value v: w. Both
        // spellings of Content-Type fall on the same lower-case key, and b replaces a.
        QTest::newRow("header names lower-cased and trimmed, no-colon line ignored, later wins")
            << QByteArray(
                   "GET / HTTP/1.1\r\nContent-Type: a\r\n  X-One :  v: w  \r\njunk line\r\nCONTENT-TYPE:b\r\n\r\n")
            << true << QStringLiteral("GET") << QStringLiteral("/") << none
            << Headers { { QStringLiteral("content-type"), QStringLiteral("b") },
                   { QStringLiteral("x-one"), QStringLiteral("v: w") } }
            << QByteArray();
        QTest::newRow("body is exactly Content-Length bytes")
            << QByteArray("POST /event HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloEXTRA") << true
            << QStringLiteral("POST") << QStringLiteral("/event") << none
            << Headers { { QStringLiteral("content-length"), QStringLiteral("5") } } << QByteArray("hello");
        QTest::newRow("body shorter than Content-Length: wait")
            << QByteArray("POST /event HTTP/1.1\r\nContent-Length: 6\r\n\r\nhello") << false << QString() << QString()
            << none << none << QByteArray();
        // A length that is no number does not hold the request up: it is complete with an empty
        // body, and the header keeps its text.
        QTest::newRow("Content-Length abc counts as 0")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\nbody") << true << QStringLiteral("POST")
            << QStringLiteral("/") << none << Headers { { QStringLiteral("content-length"), QStringLiteral("abc") } }
            << QByteArray();
        QTest::newRow("negative Content-Length counts as 0")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\nbody") << true << QStringLiteral("POST")
            << QStringLiteral("/") << none << Headers { { QStringLiteral("content-length"), QStringLiteral("-5") } }
            << QByteArray();
        QTest::newRow("Content-Length with a plus sign")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: +2\r\n\r\nbody") << true << QStringLiteral("POST")
            << QStringLiteral("/") << none << Headers { { QStringLiteral("content-length"), QStringLiteral("+2") } }
            << QByteArray("bo");
        // The number does not fit into 64 bits. Counting it as 0 makes the request complete, where
        // a huge value would mean waiting for a body that never comes.
        QTest::newRow("overflowing Content-Length counts as 0")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n") << true
            << QStringLiteral("POST") << QStringLiteral("/") << none
            << Headers { { QStringLiteral("content-length"), QStringLiteral("99999999999999999999999") } }
            << QByteArray();
        QTest::newRow("two Content-Length headers that agree")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nbody") << true
            << QStringLiteral("POST") << QStringLiteral("/") << none
            << Headers { { QStringLiteral("content-length"), QStringLiteral("2") } } << QByteArray("bo");
        // No request does not mean "wait" here, because more bytes cannot settle which length
        // counts. Over a socket the server answers this with 400, as a row of
        // incompleteOrOversized_data() shows.
        QTest::newRow("two Content-Length headers that differ never make a request")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nbody") << false << QString()
            << QString() << none << none << QByteArray();
        QTest::newRow("a Content-Length list that differs never makes a request")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 4, 2\r\n\r\nbody") << false << QString() << QString()
            << none << none << QByteArray();
        QTest::newRow("one-word request line: no method or path, headers kept")
            << QByteArray("GET\r\nA: 1\r\n\r\n") << true << QString() << QString() << none
            << Headers { { QStringLiteral("a"), QStringLiteral("1") } } << QByteArray();
        // The bytes ff and fe never occur in UTF-8 and give one replacement character each. The
        // byte c3 starts a two-byte character that the line end cuts off, which gives one as well.
        QTest::newRow("invalid UTF-8 is replaced")
            << QByteArray("GET /\xff\xfe HTTP/1.1\r\nX: \xc3\r\n\r\n") << true << QStringLiteral("GET")
            << (QStringLiteral("/") + QChar(QChar::ReplacementCharacter) + QChar(QChar::ReplacementCharacter)) << none
            << Headers { { QStringLiteral("x"), QString(QChar(QChar::ReplacementCharacter)) } } << QByteArray();
        QTest::newRow("a leading byte-order mark is part of the method")
            << QByteArray("\xef\xbb\xbfGET / HTTP/1.1\r\n\r\n") << true << (QChar(0xfeff) + QStringLiteral("GET"))
            << QStringLiteral("/") << none << none << QByteArray();
        QTest::newRow("empty head") << QByteArray("\r\n\r\n") << true << QString() << QString() << none << none
                                    << QByteArray();
    }
    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, complete);
        const std::optional<Request> request = EventServer::parse(bytes);
        QCOMPARE(request.has_value(), complete);
        if (!request)
            return;
        QTEST(request->method, "method");
        QTEST(request->path, "path");
        QTEST(request->query, "query");
        QTEST(request->headers, "headers");
        QTEST(request->body, "body");
    }

    void wireFormat_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("ok") << 200 << QByteArray("OK");
        QTest::newRow("bad request") << 400 << QByteArray("Bad Request");
        QTest::newRow("forbidden") << 403 << QByteArray("Forbidden");
        QTest::newRow("not found") << 404 << QByteArray("Not Found");
        QTest::newRow("media type") << 415 << QByteArray("Unsupported Media Type");
        QTest::newRow("unavailable") << 503 << QByteArray("Service Unavailable");
        // 500 keeps its number on the status line, but the words after it are OK, as for any
        // status without a text of its own.
        QTest::newRow("any other status reads OK") << 500 << QByteArray("OK");
    }
    void wireFormat()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QCOMPARE(EventServer::wireFormat({ status, "{\"a\":1}" }), wire(status, reason, "{\"a\":1}"));
    }

    void answersOnTheMainThreadAndCloses()
    {
        Served s;
        s.answerAtOnce();
        QVERIFY(s.start());
        // If the server has not closed the connection after the read, a marker replaces the reply,
        // so the compare fails and shows why.
        const QByteArray reply = offMain([port = s.port] {
            RawClient client;
            client.connectTo(port);
            client.send("POST /event HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
            const QByteArray bytes = client.readAll();
            return client.closedByPeer() ? bytes : QByteArray("<left open>");
        });
        QCOMPARE(reply, wire(200, "OK", "POST /event {}"));
        QVERIFY(!s.wrongThread);

        // Socket work happens on the server's own thread.
        bool found = false;
        for (const QString &task :
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Linux keeps a thread name to 15 bytes and comm adds a line end, so the text here is
            // 15 characters long and compared with startsWith().
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            found |= comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("dev.tarnwick.se");
        }
        QVERIFY(found);
    }

    void withoutHandlerAnswers503()
    {
        Served s;
        QVERIFY(s.start());
        QCOMPARE(roundTrip(s.port, "GET /health HTTP/1.1\r\n\r\n"),
            wire(503, "Service Unavailable", "{\"error\":\"not ready\"}"));
    }

    void requestInOneBytePieces()
    {
        Served s;
        s.answerAtOnce();
        QVERIFY(s.start());
        const QByteArray request = "POST /event HTTP/1.1\r\nContent-Length: 11\r\n\r\n{\"title\":1}";
        const QByteArray reply = offMain([port = s.port, request] {
            RawClient client;
            client.connectTo(port);
            for (char byte : request) {
                client.send(QByteArray(1, byte));
                // The pause gives the bytes a chance to arrive in separate reads, so the request
                // can be cut anywhere in its head and body.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return client.readAll();
        });
        QCOMPARE(reply, wire(200, "OK", "POST /event {\"title\":1}"));
    }

    // Incomplete requests end without an answer; complete ones are served
    // even when the peer already finished sending.
    void incompleteOrOversized_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("halfClose");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray big(EventServer::maxRequestSize + 100000, 'a');
        QTest::newRow("body short of Content-Length, then the peer finishes")
            << QByteArray("POST /event HTTP/1.1\r\nContent-Length: 50\r\n\r\n{}") << true << QByteArray();
        QTest::newRow("head without end, then the peer finishes")
            << QByteArray("GET / HTTP/1.1\r\n") << true << QByteArray();
        // The peer does not finish sending in this row and the next, so it is the size alone that
        // must make the server close.
        QTest::newRow("more than a megabyte of header, still incomplete")
            << QByteArray("GET / HTTP/1.1\r\nX: " + big) << false << QByteArray();
        QTest::newRow("huge Content-Length with a body beyond the limit")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n" + big) << false << QByteArray();
        // One byte over the limit can only ever be read complete.
        const QByteArray head = "POST /big HTTP/1.1\r\nContent-Length: ";
        // The whole request has to be maxRequestSize + 1 bytes: 36 of head, 6 digits of length, 4
        // of line ends, and the body. With a limit of 1,000,000 the body gets 999,955 bytes, and
        // that number does have six digits. A limit that changes the count of digits needs another
        // constant here.
        const qsizetype bodyLength = EventServer::maxRequestSize + 1 - head.size() - 6 - 4;
        const QByteArray body(bodyLength, 'b');
        QTest::newRow("complete request of 1,000,001 bytes is served")
            << QByteArray(head + QByteArray::number(bodyLength) + "\r\n\r\n" + body) << false
            << wire(200, "OK", "POST /big " + body);
        // The peer has announced 40 bytes in one header, sent 2 and not finished sending; the 400
        // must come without waiting for more.
        QTest::newRow("Content-Length headers that differ are refused at once")
            << QByteArray("POST /event HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n{}") << false
            << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: 46\r\n"
                          "Connection: close\r\n\r\n{\"error\":\"conflicting Content-Length headers\"}");
        QTest::newRow("complete request, then the peer finishes sending")
            << QByteArray("GET /health HTTP/1.1\r\n\r\n") << true << wire(200, "OK", "GET /health ");
    }
    void incompleteOrOversized()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, halfClose);
        QFETCH(QByteArray, expected);
        // Guards the arithmetic of the data function: with a wrong count of digits the row would
        // miss the exact edge of the limit.
        if (QTest::currentDataTag() == QByteArray("complete request of 1,000,001 bytes is served"))
            QCOMPARE(request.size(), EventServer::maxRequestSize + 1);
        Served s;
        s.answerAtOnce();
        QVERIFY(s.start());
        const auto [reply, closed] = offMain([port = s.port, request, halfClose] {
            RawClient client;
            client.connectTo(port);
            client.send(request); // may fail once the server drops the connection
            // Half-closing tells the server that no more bytes will come, while the client can
            // still read the answer.
            if (halfClose)
                client.shutdownWrite();
            const QByteArray bytes = client.readAll();
            return std::pair(bytes, client.closedByPeer());
        });
        QCOMPARE(reply.size(), expected.size());
        QCOMPARE(reply, expected);
        QVERIFY(closed);
    }

    void peerGoneCancelsTheHandler()
    {
        Served s;
        s.hold();
        QVERIFY(s.start());
        // Shared so that the client outlives the offMain() call and the connection stays open
        // until the close() below.
        auto client = std::make_shared<RawClient>();
        offMain(
            [client, port = s.port] { return client->connectTo(port) && client->send("GET /wait HTTP/1.1\r\n\r\n"); });
        QTRY_COMPARE(s.held.size(), 1);
        QVERIFY(!s.held[0]->isCancelled());
        client->close();
        QTRY_COMPARE(s.cancelled, 1);
        // The exchange goes away by itself; answering is no longer possible.
        QTRY_VERIFY(s.held[0].isNull());
    }

    void heldRequestsAreIndependent()
    {
        Served s;
        s.hold();
        QVERIFY(s.start());
        auto first = std::make_shared<RawClient>();
        auto second = std::make_shared<RawClient>();
        offMain([&] {
            return first->connectTo(s.port) && first->send("GET /one HTTP/1.1\r\n\r\n") && second->connectTo(s.port)
                && second->send("GET /two HTTP/1.1\r\n\r\n");
        });
        QTRY_COMPARE(s.held.size(), 2);
        // The exchanges may arrive in either order. If /two came first, two is 0 and the other one
        // is at 1 - two, which is 1.
        const int two = s.held[0]->request().path == QStringLiteral("/two") ? 0 : 1;
        s.held[two]->respond(500, "2");
        QCOMPARE(offMain([second] { return second->readAll(); }), wire(500, "OK", "2"));
        QVERIFY(!s.held[1 - two].isNull());
        QCOMPARE(s.cancelled, 0);
        s.held[1 - two]->respond(200, "1");
        QCOMPARE(offMain([first] { return first->readAll(); }), wire(200, "OK", "1"));
    }

    void stalledAndGarbageClientsDoNotBlockOthers()
    {
        Served s;
        s.answerAtOnce();
        QVERIFY(s.start());
        const auto [garbageReplies, stalledOpen] = offMain([port = s.port] {
            // Kept until the end of the lambda, so that the 300 unfinished connections are open
            // together while the junk is sent.
            std::vector<std::unique_ptr<RawClient>> stalled;
            for (int i = 0; i < 300; ++i) {
                auto client = std::make_unique<RawClient>();
                client->connectTo(port);
                client->send(
                    i % 2 ? QByteArray("POST /event HTTP/1.1\r\nContent-Length: 10\r\n\r\n{") : QByteArray("GE"));
                stalled.push_back(std::move(client));
            }
            // Random bytes, some with a blank line so that they parse: every
            // answer is the wire format or nothing.
            QList<QByteArray> replies;
            auto *random = QRandomGenerator::global();
            for (int i = 0; i < 40; ++i) {
                // 1 to 3999 bytes, as the upper bound is exclusive. The lower bound keeps
                // junk.size() from being 0 when it is used as a bound below.
                QByteArray junk(static_cast<qsizetype>(random->bounded(1, 4000)), Qt::Uninitialized);
                for (char &c : junk)
                    c = static_cast<char>(random->bounded(256));
                if (i % 2)
                    junk.insert(random->bounded(junk.size()), "\r\n\r\n");
                RawClient client;
                client.connectTo(port);
                client.send(junk);
                // Without this, junk that has no blank line would leave the server waiting for the
                // rest of a head.
                client.shutdownWrite();
                replies.append(client.readAll());
            }
            bool open = true;
            for (auto &client : stalled)
                open &= !client->closedByPeer();
            return std::pair(replies, open);
        });
        for (const QByteArray &reply : garbageReplies)
            QVERIFY2(reply.isEmpty() || reply.startsWith("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"),
                reply.left(80).constData());
        QVERIFY(stalledOpen);
        QCOMPARE(roundTrip(s.port, "GET /after HTTP/1.1\r\n\r\n"), wire(200, "OK", "GET /after "));
    }

    void restartMovesToTheNewPort()
    {
        Served s;
        s.answerAtOnce();
        QVERIFY(s.start());
        const quint16 second = TestEnv::freePort();
        QVERIFY(s.server->start(second));
        // start() has returned true, but its report may still be on its way through the event
        // loop.
        QTRY_COMPARE(s.states.size(), 2);
        QCOMPARE(s.states.last(), std::nullopt);
        QCOMPARE(roundTrip(second, "GET /x HTTP/1.1\r\n\r\n"), wire(200, "OK", "GET /x "));
        QCOMPARE(roundTrip(s.port, "GET /x HTTP/1.1\r\n\r\n"), QByteArray("<no connection>"));
    }

    void portTakenOrInvalid()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        Served s;
        s.port = squatter.serverPort();
        QVERIFY(!s.start());
        QCOMPARE(s.states.last(), QStringLiteral("Port %1: Address already in use").arg(s.port));
    }

    void invalidPortStopsTheOldListener()
    {
        Served s;
        s.answerAtOnce();
        QVERIFY(s.start());
        QString error;
        // Called on the server itself, because Served::port has 16 bits: 70000 would be cut to
        // 4464, which is a valid port.
        QVERIFY(!s.server->start(70000, &error));
        QCOMPARE(error, QStringLiteral("Port 70000: not a valid port number"));
        // The old listener may take a moment to close, so the round trip is repeated until no
        // connection is made. A bad port number thus leaves the server without a port, not on its
        // former one.
        QTRY_COMPARE(roundTrip(s.port, "GET / HTTP/1.1\r\n\r\n"), QByteArray("<no connection>"));
    }
};

// Creates a QCoreApplication, whose thread the handler check in Served compares with.
QTEST_GUILESS_MAIN(EventServerTest)
#include "EventServerTest.moc"
