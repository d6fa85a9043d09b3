#pragma once
// A stand-in for the application's HTTP API on 127.0.0.1 that records every
// request and answers with a chosen status, or not at all; and a runner for the
// real brell binary that keeps the fake serving while the client waits.

#include "common/RecordingHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

// The stand-in, listening from the start.
class FakeApi : public RecordingHttpServer {
public:
    FakeApi()
        : RecordingHttpServer(QByteArrayLiteral("{\"ok\":true,\"id\":\"e1\"}"))
    {
        listen();
    }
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
inline const QStringList senderVariables { QStringLiteral("BRELL_APP"), QStringLiteral("__CFBundleIdentifier"),
    QStringLiteral("TERM_PROGRAM"), QStringLiteral("TERM"), QStringLiteral("KITTY_WINDOW_ID"),
    QStringLiteral("KONSOLE_VERSION"), QStringLiteral("GNOME_TERMINAL_SCREEN"),
    QStringLiteral("GNOME_TERMINAL_SERVICE"), QStringLiteral("ALACRITTY_WINDOW_ID"), QStringLiteral("ALACRITTY_SOCKET"),
    QStringLiteral("WEZTERM_EXECUTABLE"), QStringLiteral("WEZTERM_PANE"), QStringLiteral("GHOSTTY_RESOURCES_DIR"),
    QStringLiteral("TILIX_ID"), QStringLiteral("TERMINATOR_UUID"), QStringLiteral("TERMINOLOGY"),
    QStringLiteral("VSCODE_PID"), QStringLiteral("XTERM_VERSION"), QStringLiteral("WINDOWID"),
    QStringLiteral("KITTY_LISTEN_ON"), QStringLiteral("TMUX"), QStringLiteral("TMUX_PANE"),
    QStringLiteral("BRELL_PORT"), QStringLiteral("BRELL_MIN_SECONDS"), QStringLiteral("BRELL_SOCKET") };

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
