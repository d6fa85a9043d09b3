// Many agents waiting at once: 300 real curl permission hooks are held open
// while events keep being posted. Measures POST /event latency meanwhile and
// how fast every request is released once all the curls are killed.
//
//   hook_bench [hooks=300] [events=3000]
// Exits 1 when the p99 latency reaches 5 ms or the release takes a second or more.

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Model/BrellState.h"
#include "Server/EventRouter.h"
#include "Server/EventServer.h"
#include "Support/Prefs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

QString permissionCommand(quint16 port)
{
    return ClaudeCode::hookCommand(port, u"PermissionRequest"_s, u"/hooks/claude"_s);
}

// Each n gets its own session id, so no two hooks share one. The release check in main finds these
// events by the prefix claude-bench-, so the id here and that prefix must change together.
QByteArray permissionBody(int n)
{
    const QJsonObject body { { u"session_id"_s, u"bench-%1"_s.arg(n) }, { u"cwd"_s, u"/home/dev/project-%1"_s.arg(n) },
        { u"hook_event_name"_s, u"PermissionRequest"_s }, { u"tool_name"_s, u"Bash"_s },
        { u"tool_input"_s, QJsonObject { { u"command"_s, u"npm test -- --shard %1"_s.arg(n) } } } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// One blocking POST /event from a plain socket; the time until the answer is read.
double postEvent(quint16 port, int n)
{
    // The bodies cycle through 40 ids: n = 1 and n = 41 both report load-1. As 40 is even, an id
    // keeps its status from one round to the next and only the title's number changes.
    const QByteArray body = "{\"id\":\"load-" + QByteArray::number(n % 40) + "\",\"title\":\"build "
        + QByteArray::number(n) + "\",\"status\":\"" + (n % 2 ? "running" : "success") + "\"}";
    // Connection: close matters to the reading below, which takes the end of the connection as the
    // end of the answer.
    const QByteArray request = "POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // The clock starts before the socket is made, so connecting counts towards the latency.
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        // A negative value marks a failure; measure counts it and keeps it out of the latencies.
        return -1;
    }
    qsizetype sent = 0;
    while (sent < request.size()) {
        // send may take only part of the request, so the loop goes on from the first byte not yet
        // sent.
        const ssize_t n2 = ::send(fd, request.constData() + sent, static_cast<size_t>(request.size() - sent), 0);
        if (n2 <= 0)
            break;
        sent += n2;
    }
    char buffer[4096];
    QByteArray reply;
    while (true) {
        // Zero means that the server closed the connection, a negative value that reading failed.
        // Both end the loop, and the status line then decides whether the request counts.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        reply.append(buffer, got);
    }
    ::close(fd);
    const auto end = std::chrono::steady_clock::now();
    if (!reply.startsWith("HTTP/1.1 200"))
        return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Times in milliseconds, of the successful requests only. They stay 0 when every request failed,
// so failed has to be read beside them.
struct Figures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    int failed = 0;
};

// Posts one request after another, so at most one load connection is open at a time.
Figures measure(quint16 port, int count)
{
    std::vector<double> times;
    Figures f;
    for (int i = 0; i < count; ++i) {
        const double ms = postEvent(port, i);
        if (ms < 0)
            ++f.failed;
        else
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        f.p50 = times[times.size() / 2];
        // With 3000 times this is index 2970, which leaves 29 slower ones above it. With 100 or
        // fewer it is the last index, so p99 equals the maximum.
        f.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        f.max = times.back();
    }
    return f;
}

// Runs the measurement off the main thread, which keeps serving meanwhile.
Figures measureWhileServing(quint16 port, int count)
{
    Figures figures;
    // Set only after figures is written, and atomic because the two threads share it.
    std::atomic<bool> done = false;
    std::thread client([&] {
        figures = measure(port, count);
        done = true;
    });
    // The server answers only while this thread handles events. Going straight to join would leave
    // the client waiting for an answer that never comes.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A std::thread must be joined before it is destroyed, or the program terminates.
    client.join();
    return figures;
}

// Handles events until ready() holds. The condition is tested before the clock, so one that
// already holds succeeds whatever the timeout; it runs once per round and must stand being
// repeated.
template <typename Predicate> bool spinUntil(Predicate ready, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so such an argument ends up as the minimum, 1
    // hook or 100 posts, and not as the default.
    const int hooks = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const int posts = argc > 2 ? std::max(100, atoi(argv[2])) : 3000;

    // Own preferences folder: the benchmark never touches the user's settings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    Prefs::registerDefaults();

    BrellState state;
    EventRouter router(state);
    EventServer server;
    // The handler keeps a reference to router, which is declared before server and so outlives it.
    server.setHandler([&router](EventExchange *exchange) { router.handle(exchange); });
    bool ready = false;
    server.setOnStateChange([&ready](const std::optional<QString> &error) { ready = !error; });
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe is closed before the server starts, as
    // the two could not listen on it together.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    // A successful start() is not enough: the state callback must also report no error, and events
    // are handled for up to 5 seconds to let it.
    if (!server.start(port) || !spinUntil([&] { return ready; }, 5000)) {
        std::fprintf(stderr, "hook_bench: the server did not start\n");
        return 1;
    }

    // The baseline, taken before any curl runs, with a third of the posts: 1000 of the default
    // 3000.
    const Figures idle = measureWhileServing(port, posts / 3);

    std::vector<std::unique_ptr<QProcess>> curls;
    for (int i = 0; i < hooks; ++i) {
        auto process = std::make_unique<QProcess>();
        // Runs in the child before the shell starts and makes it the leader of a new process
        // group, whose id is its pid. The kill below relies on this to reach the curl along with
        // the shell.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(u"/bin/sh"_s, { u"-c"_s, permissionCommand(port) });
        process->write(permissionBody(i));
        // Ends the command's standard input once the body is written, so a reader waiting for its
        // end can go on.
        process->closeWriteChannel();
        curls.push_back(std::move(process));
    }
    // Waits until all the requests are held at the same time; spinUntil also drives the server and
    // the pending writes to the shells.
    if (!spinUntil([&] { return state.approvals().size() == hooks; }, 60'000)) {
        std::fprintf(stderr, "hook_bench: only %lld of %d requests arrived\n",
            static_cast<long long>(state.approvals().size()), hooks);
        return 1;
    }

    const Figures loaded = measureWhileServing(port, posts);

    QElapsedTimer release;
    release.start();
    // A negative pid addresses the whole process group. Killing the shell alone could leave its
    // curl running with the request still open.
    for (const auto &process : curls)
        ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
    // The list keeps the 150 most recent events, so only the newest hook events
    // are still there to read; every request, listed or not, must be released.
    qsizetype listed = 0;
    const auto allReleased = [&] {
        if (!state.approvals().isEmpty())
            return false;
        // The predicate runs many times, so the count starts afresh on each pass; it is complete
        // only when the pass reaches the end.
        listed = 0;
        for (const BrellEvent &e : state.events()) {
            if (!e.id.startsWith(u"claude-bench-"_s))
                continue;
            if (e.subtitle != u"Answered in the terminal"_s)
                return false;
            ++listed;
        }
        return true;
    };
    const bool released = spinUntil(allReleased, 10'000);
    // Read before the processes are waited for, so that collecting them does not count as release
    // time.
    const double releaseMs = static_cast<double>(release.nsecsElapsed()) / 1e6;
    for (const auto &process : curls)
        process->waitForFinished(2000);

    std::printf("hook_bench: POST /event, no hooks waiting:   p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%d requests, %d "
                "failed)\n",
        idle.p50, idle.p99, idle.max, posts / 3, idle.failed);
    std::printf(
        "hook_bench: POST /event, %d hooks waiting: p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%d requests, %d failed)\n",
        hooks, loaded.p50, loaded.p99, loaded.max, posts, loaded.failed);
    std::printf("hook_bench: %d curls killed: all released after %.1f ms, the %lld hook events still listed all read "
                "\"Answered in the terminal\"%s\n",
        hooks, releaseMs, static_cast<long long>(listed), released ? "" : " (NOT all released)");

    // Failed requests are missing from the percentiles, and if all failed p99 would be 0 and look
    // perfect. So a single failure in either round fails the benchmark.
    const bool ok = released && releaseMs < 1000 && loaded.p99 < 5.0 && loaded.failed == 0 && idle.failed == 0;
    std::printf("hook_bench: %s (targets: p99 < 5 ms, release < 1000 ms)\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
