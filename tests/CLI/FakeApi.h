#pragma once
// A stand-in for the application's HTTP API on 127.0.0.1 that records every
// request and answers with a chosen status, or not at all; and a runner for the
// real brell binary that keeps the fake serving while the client waits.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class FakeApi {
public:
    FakeApi()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    int port() const { return m_server.serverPort(); }
    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

    // How the next requests are answered.
    int status = 200;
    QByteArray answer = "{\"ok\":true,\"id\":\"e1\"}";
    bool silent = false; // accept and read, but never answer

private:
    void serve(QTcpSocket *socket, const QByteArray &data)
    {
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        RecordedRequest request;
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (data.size() - headEnd - 4 < length)
            return;
        request.body = data.mid(headEnd + 4, length);
        m_requests.append(request);
        if (silent)
            return;
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<RecordedRequest> m_requests;
};

struct Outcome {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

// The variables from which the client infers the sender's application; tests
// clear them so that the bodies they compare do not depend on the terminal
// that runs the suite.
inline const QStringList senderVariables{
    QStringLiteral("BRELL_APP"), QStringLiteral("__CFBundleIdentifier"), QStringLiteral("TERM_PROGRAM"),
    QStringLiteral("TERM"), QStringLiteral("KITTY_WINDOW_ID"), QStringLiteral("KONSOLE_VERSION"),
    QStringLiteral("GNOME_TERMINAL_SCREEN"), QStringLiteral("GNOME_TERMINAL_SERVICE"),
    QStringLiteral("ALACRITTY_WINDOW_ID"), QStringLiteral("ALACRITTY_SOCKET"), QStringLiteral("WEZTERM_EXECUTABLE"),
    QStringLiteral("WEZTERM_PANE"), QStringLiteral("GHOSTTY_RESOURCES_DIR"), QStringLiteral("TILIX_ID"),
    QStringLiteral("TERMINATOR_UUID"), QStringLiteral("TERMINOLOGY"), QStringLiteral("VSCODE_PID"),
    QStringLiteral("XTERM_VERSION"), QStringLiteral("BRELL_PORT"), QStringLiteral("BRELL_MIN_SECONDS")};

inline QProcessEnvironment cleanEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : senderVariables)
        environment.remove(name);
    return environment;
}

inline QString binPath(const QString &name)
{
    return qEnvironmentVariable("TARNWICK_BIN") + u'/' + name;
}

// Runs a program to its end (at most timeoutMs) while the event loop keeps
// fake servers answering.
inline Outcome runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                          const QString &folder = {}, const QByteArray &input = {}, int timeoutMs = 15000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    Outcome outcome;
    outcome.elapsedMs = clock.elapsed();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        outcome.crashed = true;
    }
    outcome.crashed = outcome.crashed || process.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

// The client through its link, as a user types it.
inline Outcome brell(const QStringList &arguments, const QProcessEnvironment &environment, const QString &folder = {},
                     const QByteArray &input = {})
{
    return runProgram(binPath(QStringLiteral("brell")), arguments, environment, folder, input);
}

// Lets the event loop run for a while (fake servers keep answering).
inline void serveFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
