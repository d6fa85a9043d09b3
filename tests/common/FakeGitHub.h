/*
 * Each accepted socket gathers bytes until the blank line that ends the headers; the head is then
 * parsed, logged in requests, checked into faults and matched to a script by its exact route
 * string. Parsing and replies are driven by socket signals and a timer, so a test needs a running
 * event loop to get an answer. Routes must be scripted before their request arrives, and runsBody
 * builds JSON bodies to put in those scripts.
 */
#pragma once
// A scripted stand-in for the GitHub REST API on 127.0.0.1. Every request is
// recorded and checked for the headers the monitor must send; each route
// answers from its own queue (the last answer repeats).

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

class FakeGitHub {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
    };
    struct Request {
        QString path;
        QList<std::pair<QString, QString>> query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        // This string is the lookup key for scripts as well as the log entry. Items keep their
        // sent order and are joined without escaping again, so per_page=8 then page=2 on /a gives
        // /a?per_page=8&page=2, and swapping them gives a different route.
        QString route() const
        {
            QStringList items;
            for (const auto &[k, v] : query)
                items.append(k + u'=' + v);
            return items.isEmpty() ? path : path + u'?' + items.join(u'&');
        }
    };

    explicit FakeGitHub(QString token = QStringLiteral("t0ken-secret"))
        : m_token(std::move(token))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
        // Port 0 lets the system pick a free port, so fakes can run side by side; base() reads the
        // chosen port back.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Answers for a route: the path, then "?" and the decoded query items in
    // the order sent, for example /repos/team/web/actions/runs?per_page=8.
    void script(const QString &route, QList<Answer> answers) { m_routes.insert(route, std::move(answers)); }
    // Replaces the whole queue of the route with a single answer, which then repeats for every
    // request.
    void answer(const QString &route, const QByteArray &body, int status = 200)
    {
        script(route, { Answer { status, body, 0 } });
    }

    QList<Request> requests;
    // Requests that broke the contract: wrong headers or no scripted route.
    QStringList faults;

    QStringList routes() const
    {
        QStringList out;
        for (const Request &r : requests)
            out.append(r.route());
        return out;
    }

private:
    void accept(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request can arrive in several pieces, so the bytes are kept per socket between
            // readyRead signals.
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            // buffer refers into this hash, so it must not be used after the removal; lines
            // already holds its own copies.
            m_buffers.remove(socket);
            handle(socket, lines);
        });
    }

    void handle(QTcpSocket *socket, const QList<QByteArray> &lines)
    {
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request request;
        // The request line carries only path and query; the dummy scheme and host let QUrl split
        // them.
        const QUrl target(QStringLiteral("http://x") + QString::fromLatin1(first.value(1)));
        request.path = target.path();
        request.query = QUrlQuery(target).queryItems(QUrl::FullyDecoded);
        // Index 0 is the request line. Splitting at the line feed leaves a carriage return, which
        // trimmed() drops.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Logged before the checks, so a request that causes faults still shows up in requests.
        requests.append(request);

        // The value must match byte for byte. A missing header reads as empty, so its fault ends
        // right after the equals sign.
        const auto expect = [&](const char *name, const QByteArray &value) {
            if (request.headers.value(name) != value)
                faults.append(request.route() + QStringLiteral(": header ") + QLatin1StringView(name) + u'='
                    + QString::fromUtf8(request.headers.value(name)));
        };
        if (first.value(0) != "GET")
            faults.append(request.route() + QStringLiteral(": method ") + QString::fromLatin1(first.value(0)));
        expect("authorization", "Bearer " + m_token.toUtf8());
        expect("accept", "application/vnd.github+json");
        expect("x-github-api-version", "2022-11-28");
        expect("user-agent", "Tarnwick");

        // Stays in place for an unknown route, which is also a fault, and for an empty queue,
        // which is not.
        Answer answer { 404, "{\"message\":\"Not Found\"}", 0 };
        auto found = m_routes.find(request.route());
        if (found == m_routes.end()) {
            faults.append(request.route() + QStringLiteral(": no such route"));
        } else if (!found->isEmpty()) {
            // Taking stops at the last entry: a queue of 200 then 500 answers 200, 500, 500.
            answer = found->size() > 1 ? found->takeFirst() : found->first();
        }
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n"
            + "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
        // The client may hang up during delayMs, which schedules the socket for deletion, so the
        // reply must not rely on a raw pointer.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(answer.delayMs, socket, [guard, reply] {
            if (!guard)
                return;
            // The write is only queued here; disconnectFromHost closes once the pending bytes are
            // sent.
            guard->write(reply);
            guard->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QString m_token;
    QHash<QString, QList<Answer>> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// One run of an answer; fields left out of the JSON when null.
struct RunFields {
    // The strings are borrowed pointers and must live until runObject has copied them.
    qint64 id = 1;
    const char *status = "in_progress";
    const char *conclusion = nullptr;
    const char *updated = "2027-01-15T08:00:00Z";
    const char *started = "2027-01-15T08:00:00Z";
    const char *branch = "main";
    const char *event = "push";
    const char *sha = "aaaa";
    const char *name = "Build";
};

inline QJsonObject runObject(const RunFields &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), s.id);
    // A null value leaves the key out altogether instead of writing a JSON null.
    const auto put = [&o](const char *key, const char *value) {
        if (value)
            o.insert(QLatin1StringView(key), QString::fromUtf8(value));
    };
    put("status", s.status);
    put("conclusion", s.conclusion);
    put("updated_at", s.updated);
    put("run_started_at", s.started);
    put("head_branch", s.branch);
    put("event", s.event);
    put("head_sha", s.sha);
    put("name", s.name);
    put("display_title", "Fix it");
    o.insert(QStringLiteral("html_url"), QStringLiteral("https://github.com/run/%1").arg(s.id));
    return o;
}

// total_count is the number of runs passed, so an empty list gives 0 with an empty array.
inline QByteArray runsBody(std::initializer_list<RunFields> runs)
{
    QJsonArray array;
    for (const RunFields &r : runs)
        array.append(runObject(r));
    return QJsonDocument(
        QJsonObject { { QStringLiteral("total_count"), array.size() }, { QStringLiteral("workflow_runs"), array } })
        .toJson(QJsonDocument::Compact);
}
