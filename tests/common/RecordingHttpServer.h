/*
 * Bytes from each accepted connection gather in a buffer of their own until one whole request is
 * there; it is then parsed, added to the list and answered with the status and body set at that
 * moment. All of this runs from socket signals, so the test must keep its event loop turning while
 * a client waits. A connection serves one request.
 */
#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for tests: records each request
// (method, path, lower-cased headers, body) and answers with a fixed status and
// body (200 by default), or not at all.

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class RecordingHttpServer {
public:
    explicit RecordingHttpServer(QByteArray answer = QByteArrayLiteral("{}"))
        : m_answer(std::move(answer))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Port 0 lets the system pick a free port, which port() reports once this has returned true.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return m_server.serverPort(); }
    const QList<RecordedRequest> &requests() const { return m_requests; }

    // How the next requests are answered.
    int status = 200;
    bool silent = false; // read and record, but never answer
    void setAnswer(QByteArray answer) { m_answer = std::move(answer); }

private:
    void read(QTcpSocket *socket)
    {
        // A request may arrive in pieces, so its bytes wait here between calls.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        RecordedRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With 60 bytes before the blank line and a content-length of 10, parsing waits for 74
        // bytes.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // This ends the life of the buffer reference, so the body is copied out first.
        m_buffers.remove(socket);
        m_requests.append(request);
        if (silent)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(status)
            + " Answer\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(m_answer.size()) + "\r\n\r\n" + m_answer);
        // Closes only after the pending answer is written.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_answer;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<RecordedRequest> m_requests;
};
