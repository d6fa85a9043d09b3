/*
 * Sends raw HTTP bytes to a real local server and checks the status, the JSON body and the effect
 * on the shared state. A table covers the replies to single requests, among them refused origins
 * and hosts, content types, unknown paths and malformed bodies. The remaining tests post events or
 * open and close the panel, then read the result back over HTTP or straight from the state. Each
 * test starts its own server, so no event or tab carries over. Requests are built by request() and
 * their replies taken apart by ask(), which also checks the framing.
 */
#include "Server/EventRouter.h"

#include "Model/BrellState.h"
#include "Support/AppInfo.h"
#include "common/LocalServer.h"
#include "common/RawHttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QTest>

#include <memory>

// Lets the tab be a column of a data table. It has to stand at global scope, ahead of the first
// use of the type in a test.
Q_DECLARE_METATYPE(BrellState::Tab)

namespace {

struct Answer {
    int status = 0;
    QJsonObject body;
    // Kept apart from the status because a reply can have the right code and body and still
    // announce a wrong length.
    bool wellFormed = false;
};

// A request as raw bytes: method, target, extra header lines, JSON body.
QByteArray request(const char *method, const char *target, const QByteArray &headers = {}, const QByteArray &body = {})
{
    // Nothing is added on its own, not even a Host line, so a row controls exactly what the server
    // sees. Extra headers must each bring their own line end.
    QByteArray bytes = QByteArray(method) + ' ' + target + " HTTP/1.1\r\n" + headers;
    // An empty body sends no length at all, which is how the rows without a body reach the server.
    if (!body.isEmpty())
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

const QByteArray json = "Content-Type: application/json\r\n";

} // namespace

class EventRouterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServer> m_local;

    Answer ask(const QByteArray &bytes)
    {
        const QByteArray reply = roundTrip(m_local->port, bytes);
        Answer answer;
        // Without a blank line this is -1, and wellFormed then comes out false.
        const qsizetype split = reply.indexOf("\r\n\r\n");
        // Splitting at the line feed leaves a carriage return on each line except the last, whose
        // own was cut off with the separator.
        const QList<QByteArray> head = reply.left(split).split('\n');
        const QByteArray body = reply.mid(split + 4);
        // In "HTTP/1.1 200 OK" the code starts at index 9 and has three digits. A missing or
        // unreadable line gives 0, which matches no expected status.
        answer.status = head.value(0).mid(9, 3).toInt();
        answer.body = QJsonDocument::fromJson(body).object();
        // The head must be the status line and exactly three headers, with the length in third
        // place and equal to the bytes received. A header added to the server's replies, or moved,
        // needs a change here.
        answer.wellFormed
            = split > 0 && head.size() == 4 && head[2] == "Content-Length: " + QByteArray::number(body.size()) + '\r';
        return answer;
    }

    // The check inside leaves only this helper when it fails. The calling test goes on, though it
    // is already marked as failed.
    void post(const QByteArray &body) { QCOMPARE(ask(request("POST", "/event", json, body)).status, 200); }

private Q_SLOTS:
    void init()
    {
        m_local = std::make_unique<LocalServer>();
        QVERIFY(m_local->start());
    }
    void cleanup() { m_local.reset(); }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");

        // The version is read from the application, so a new release does not break the rows.
        const QJsonObject health { { QStringLiteral("ok"), true },
            { QStringLiteral("app"), QStringLiteral("Tarnwick") }, { QStringLiteral("version"), AppInfo::version() } };
        const auto error = [](const QString &text) { return QJsonObject { { QStringLiteral("error"), text } }; };
        const QJsonObject browser = error(QStringLiteral("browser requests are not allowed"));
        const QJsonObject notFound = error(QStringLiteral("not found"));
        const QJsonObject ok { { QStringLiteral("ok"), true } };

        QTest::newRow("health") << request("GET", "/health") << 200 << health;
        QTest::newRow("root is health too") << request("GET", "/") << 200 << health;
        QTest::newRow("health with a query") << request("GET", "/health?x=1") << 200 << health;
        // Any Origin header is refused, even one that names this machine, and even for a request
        // that would only read.
        QTest::newRow("origin refused even for health")
            << request("GET", "/health", "Origin: http://localhost:7777\r\n") << 403 << browser;
        // The header being there is what counts, not its value.
        QTest::newRow("empty origin refused")
            << request("POST", "/event", "Origin:\r\n" + json, "{}") << 403 << browser;
        QTest::newRow("foreign host refused (DNS rebinding)")
            << request("GET", "/events", "Host: attacker.example:7777\r\n") << 403 << browser;
        // The name has to match as a whole: a comparison by prefix would let this one through.
        QTest::newRow("host that only starts like loopback")
            << request("GET", "/health", "Host: 127.0.0.1.evil.example\r\n") << 403 << browser;
        QTest::newRow("host with a non-numeric port")
            << request("GET", "/health", "Host: localhost:x\r\n") << 403 << browser;
        QTest::newRow("localhost with port") << request("GET", "/health", "Host: localhost:7777\r\n") << 200 << health;
        // Two Host lines whose names differ in case. Both are loopback names, so header and host
        // names must be matched without regard to case.
        QTest::newRow("loopback address, upper-case name")
            << request("GET", "/health", "Host: 127.0.0.1\r\nhost: LOCALHOST\r\n") << 200 << health;
        // The colons inside the brackets belong to the address; only the one after them starts the
        // port.
        QTest::newRow("IPv6 loopback") << request("GET", "/health", "Host: [::1]:9\r\n") << 200 << health;
        QTest::newRow("GET /event is unknown") << request("GET", "/event") << 404 << notFound;
        QTest::newRow("DELETE /event is unknown") << request("DELETE", "/event") << 404 << notFound;
        // There is no target to read at all, and the server must still send a complete reply.
        QTest::newRow("one-word request line") << QByteArray("GET\r\n\r\n") << 404 << notFound;
        QTest::newRow("POST without JSON content type") << request("POST", "/event", "Content-Type: text/plain\r\n",
            "{\"title\":\"a\"}") << 415 << error(QStringLiteral("send Content-Type: application/json"));
        QTest::newRow("JSON named only in a parameter is not JSON")
            << request("POST", "/event", "Content-Type: text/plain; x=application/json\r\n", "{\"title\":\"a\"}") << 415
            << error(QStringLiteral("send Content-Type: application/json"));
        QTest::newRow("a media type that only starts like JSON is not JSON")
            << request("POST", "/event", "Content-Type: application/jsonp\r\n", "{\"title\":\"a\"}") << 415
            << error(QStringLiteral("send Content-Type: application/json"));
        QTest::newRow("JSON in any letter case, with blanks and a charset")
            << request("POST", "/clear", "Content-Type:  APPLICATION/Json ; charset=utf-8\r\n", "{}") << 200 << ok;
        // The content type is looked at before the path, so an unknown path gives 415 here and 404
        // only in the next row, where the type is right.
        QTest::newRow("POST without any content type")
            << request("POST", "/nowhere") << 415 << error(QStringLiteral("send Content-Type: application/json"));
        QTest::newRow("POST to an unknown path") << request("POST", "/nowhere", json, "{}") << 404 << notFound;
        const QJsonObject invalid = error(QStringLiteral("invalid JSON; expected at least {\"title\": \"\u2026\"}"));
        // A number in quotes is not converted; the event is refused as a whole.
        QTest::newRow("progress as text")
            << request("POST", "/event", json, "{\"title\":\"a\",\"progress\":\"5\"}") << 400 << invalid;
        QTest::newRow("not JSON") << request("POST", "/event", json, "title=a") << 400 << invalid;
        // The byte 0xff cannot occur in UTF-8, so the text is refused rather than stored with a
        // replacement character.
        QTest::newRow("invalid UTF-8 in the body")
            << request("POST", "/event", json, "{\"title\":\"\xff\"}") << 400 << invalid;
        QTest::newRow("empty body") << request("POST", "/event", json) << 400 << invalid;
        // A title is needed for an ordinary event but not for a dismissal, and a dismissal that
        // names nothing is not an error.
        QTest::newRow("dismiss without id answers an empty id")
            << request("POST", "/event", json, "{\"status\":\"dismiss\"}") << 200
            << QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("id"), QString() } };
        QTest::newRow("unknown tab") << request("POST", "/open", json, "{\"tab\":\"logs\"}") << 400
                                     << error(QStringLiteral("unknown tab; use activity, agents, ci or ports"));
        QTest::newRow("open without body") << request("POST", "/open", json) << 200 << ok;
        QTest::newRow("close") << request("POST", "/close", json) << 200 << ok;
        QTest::newRow("clear") << request("POST", "/clear", json, "{}") << 200 << ok;
    }
    void answers()
    {
        QFETCH(QByteArray, bytes);
        const Answer answer = ask(bytes);
        // Checked first, since status and body mean little if the reply could not be taken apart.
        QVERIFY(answer.wellFormed);
        QTEST(answer.status, "status");
        QTEST(answer.body, "body");
    }

    void eventGetsAnIdAndIsListedFirst()
    {
        const Answer first = ask(
            request("POST", "/event", "Content-Type: Application/JSON; charset=utf-8\r\n", "{\"title\":\"Build\"}"));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body.value(QStringLiteral("ok")), true);
        const QString id = first.body.value(QStringLiteral("id")).toString();
        // The request named no id, so the server made one. It is kept to recognise the event in
        // the list below.
        QVERIFY(!id.isEmpty());

        post("{\"id\":\"b\",\"title\":\"Deploy\",\"subtitle\":\"web\",\"status\":\"running\",\"progress\":0.5,"
             "\"url\":\"https://example.com/run/1\",\"project\":\"site\",\"app\":\"org.gnome.Terminal\"}");
        const Answer listed = ask(request("GET", "/events"));
        QCOMPARE(listed.status, 200);
        const QJsonArray events = listed.body.value(QStringLiteral("events")).toArray();
        QCOMPARE(events.size(), 2);
        // Compared as a whole object, so a field too many fails as well. The app that was posted
        // is not in the list, and the source, which was not posted, reads "custom".
        QCOMPARE(events[0].toObject(),
            (QJsonObject { { QStringLiteral("id"), QStringLiteral("b") },
                { QStringLiteral("source"), QStringLiteral("custom") },
                { QStringLiteral("title"), QStringLiteral("Deploy") },
                { QStringLiteral("status"), QStringLiteral("running") },
                { QStringLiteral("subtitle"), QStringLiteral("web") }, { QStringLiteral("progress"), 0.5 },
                { QStringLiteral("url"), QStringLiteral("https://example.com/run/1") },
                { QStringLiteral("project"), QStringLiteral("site") } }));
        // The older event comes second. Its status was not given and reads "info", and the fields
        // it never had are left out rather than listed as empty.
        QCOMPARE(events[1].toObject(),
            (QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("source"), QStringLiteral("custom") },
                { QStringLiteral("title"), QStringLiteral("Build") },
                { QStringLiteral("status"), QStringLiteral("info") } }));
    }

    void dismissRemovesTheEvent()
    {
        // The id is chosen here so that the dismissal below can name the same event.
        post("{\"id\":\"x\",\"title\":\"a\"}");
        QCOMPARE(m_local->state.events().size(), 1);
        const Answer answer = ask(request("POST", "/event", json, "{\"id\":\"x\",\"status\":\"dismiss\"}"));
        QCOMPARE(answer.body,
            (QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("id"), QStringLiteral("x") } }));
        QVERIFY(m_local->state.events().isEmpty());
    }

    void clearKeepsActiveEvents()
    {
        // One finished and one running event, so the test shows both that something is removed and
        // that something stays.
        post("{\"id\":\"done\",\"title\":\"a\",\"status\":\"success\"}");
        post("{\"id\":\"busy\",\"title\":\"b\",\"status\":\"running\"}");
        QCOMPARE(ask(request("POST", "/clear", json, "{}")).status, 200);
        QCOMPARE(m_local->state.events().size(), 1);
        QCOMPARE(m_local->state.events()[0].id, QStringLiteral("busy"));
    }

    void openAndClose_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<BrellState::Tab>("tab");
        QTest::newRow("tab in capitals selects it") << QByteArray("{\"tab\":\"CI\"}") << true << BrellState::Tab::ci;
        // The request is refused before the panel is touched, unlike a tab that is not text, which
        // is ignored while the panel still opens.
        QTest::newRow("unknown tab neither expands nor switches")
            << QByteArray("{\"tab\":\"logs\"}") << false << BrellState::Tab::agents;
        QTest::newRow("no body just expands") << QByteArray() << true << BrellState::Tab::agents;
        QTest::newRow("tab that is not text is ignored")
            << QByteArray("{\"tab\":3}") << true << BrellState::Tab::agents;
        QTest::newRow("body that is not an object") << QByteArray("[\"ports\"]") << true << BrellState::Tab::agents;
    }
    void openAndClose()
    {
        QFETCH(QByteArray, body);
        // A known start, so that agents in the tab column means that the request has left the tab
        // alone.
        m_local->state.setTab(BrellState::Tab::agents);
        ask(request("POST", "/open", json, body));
        // ask() has waited for the reply, so the state can be read at once. A new server starts
        // with the panel closed, which the row with the unknown tab relies on.
        QTEST(m_local->state.isExpanded(), "expanded");
        QTEST(m_local->state.tab(), "tab");
        ask(request("POST", "/close", json));
        QVERIFY(!m_local->state.isExpanded());
    }
};

// The tests use sockets and state but no windows, so an application without a GUI is enough and no
// display is needed.
QTEST_GUILESS_MAIN(EventRouterTest)
#include "EventRouterTest.moc"
