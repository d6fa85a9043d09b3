/*
 * Tests the port scanner in three ways: parsing of a fabricated proc tree, the events and port
 * list that refreshes write into a BrellState, and real listening sockets opened by the test or by
 * processes it forks. The refresh tests feed the scanner listings through a fake source that its
 * worker thread calls, then wait for the refreshed signal before looking at the state. A scanner's
 * first refresh only sets the baseline, so tests that expect an announcement or a warning refresh
 * once before they add a server. The state, home folder and environment are rebuilt for each test,
 * while the sound recorder and clock last for the whole run.
 */
#include "Integrations/Ports/PortScanner.h"
#include "Integrations/Ports/ProcFixture.h"
#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/TestEnv.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest/QTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Leaves the orphan flag at its default, because the verdict is worked out by the scanner and is
// not part of what a source reports. A nullopt folder stands for a working folder that could not
// be read.
DevPort server(
    qint64 port, qint32 pid, const QString &command, std::optional<QString> folder, std::optional<qint32> parent)
{
    DevPort p;
    p.port = port;
    p.pid = pid;
    p.command = command;
    p.folder = std::move(folder);
    p.parent = parent;
    return p;
}

// A listing the test sets; the scanner reads it from its worker thread.
class FakeSource {
public:
    // Replaces the whole listing under the lock, so a scan running at the same time sees either
    // the old ports and adopters or the new ones, never a mix.
    void set(QList<DevPort> ports, QSet<qint32> adopters = {})
    {
        QMutexLocker lock(&m_mutex);
        m_listing = { std::move(ports), std::move(adopters) };
    }
    // The returned function keeps a pointer to this object, so the FakeSource must outlive the
    // scanner. The tests declare the fake first, which makes the scanner go first at the end of
    // the scope.
    PortScanner::Source source()
    {
        // The gate is passed before the mutex is taken, so a scan held at the gate does not block
        // set(). The call is counted after the gate, so a held scan does not show in calls until
        // it is released.
        return [this] {
            if (gated)
                gate.acquire();
            QMutexLocker lock(&m_mutex);
            ++calls;
            return m_listing;
        };
    }
    // Atomic because the worker thread raises it while the test thread reads it.
    std::atomic<int> calls = 0;
    // While true, each scan needs one permit from gate; overlappingRefreshesAreDropped() uses this
    // to keep a scan in flight for as long as it likes.
    std::atomic<bool> gated = false;
    QSemaphore gate;

private:
    QMutex m_mutex;
    PortScanner::Listing m_listing;
};

// Returns a copy, so a test can go on checking the event after the state has changed or dropped
// it. Nullopt means that no event with this id is present, which is how the tests check for
// dismissal and removal.
std::optional<BrellEvent> eventWithId(const BrellState &state, const QString &id)
{
    for (const BrellEvent &e : state.events())
        if (e.id == id)
            return e;
    return std::nullopt;
}

// Runs one refresh to its end and returns false if no refreshed signal comes within ten seconds.
// The wait spins the event loop, so results from the worker thread can be delivered meanwhile.
bool refreshOnce(PortScanner &scanner)
{
    // The spy must exist before refresh() is called, or a signal sent early would be missed and
    // the wait would run out.
    QSignalSpy spy(&scanner, &PortScanner::refreshed);
    scanner.refresh();
    return spy.wait(10000);
}

// Narrows a listing of the real machine to one process, since unrelated servers may be running
// there. The order of the ports is kept, which announcesRealServers() relies on.
QList<DevPort> ofProcess(const QList<DevPort> &ports, qint32 pid)
{
    QList<DevPort> own;
    for (const DevPort &p : ports)
        if (p.pid == pid)
            own.append(p);
    return own;
}

// A free loopback port below the system's dynamic range, on IPv4 and IPv6.
quint16 freeStaticPort()
{
    // Ports from this one up are left out of scans, so a test server placed there would never be
    // listed.
    const qint64 below = PortScanner::dynamicPortStart();
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The upper bound is exclusive: with a dynamic range starting at 32768 the highest port
        // drawn is 32767.
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(20000, int(below)));
        // Both probes close when they leave scope, so the caller can bind the port itself. Nothing
        // reserves it in between, and two calls may return the same number, so callers that need
        // two ports compare them.
        QTcpServer v4;
        QTcpServer v6;
        if (v4.listen(QHostAddress::LocalHost, port) && v6.listen(QHostAddress::LocalHostIPv6, port))
            return port;
    }
    // Zero means that 200 draws found no port free on both protocols, as on a host without an IPv6
    // loopback. Callers check for it before using the port.
    return 0;
}

// Forks a process named `name` that listens on 127.0.0.1:port in `folder`; with
// `orphan` it is forked twice so that its parent exits. Returns its pid or -1.
pid_t spawnListener(const char *name, const QByteArray &folder, quint16 port, bool orphan)
{
    // The listener reports its pid through this pipe once it listens. The parent blocks on the
    // read, so when a pid is returned the port is already open and can be scanned at once.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Only async-signal-safe calls from here on. The test's own sockets
        // must not be held by the child, or the scan would count them as its own.
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != pipeFds[1])
                ::close(fd);
        // The middle process exits at once and the grandchild carries on as the listener. If the
        // second fork fails, the middle process exits too, the pipe closes without data and the
        // caller gets -1.
        if (orphan && ::fork() != 0)
            ::_exit(0);
        ::prctl(PR_SET_NAME, name);
        // Stays -1 unless the folder change, the bind and the listen all succeed, so the parent
        // learns of a failure instead of waiting for a pid.
        pid_t reported = -1;
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The working folder is set before the pid is reported, because the scanner derives the
        // project from it.
        if (::chdir(folder.constData()) == 0 && ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(s, 4) == 0)
            reported = ::getpid();
        if (::write(pipeFds[1], &reported, sizeof reported) != sizeof reported)
            ::_exit(1);
        // Keeps the socket open until the process is killed; Spawned does that when the test ends.
        for (;;)
            ::pause();
    }
    ::close(pipeFds[1]);
    // Reaps the middle process. Once this returns it has exited, so the listener has already been
    // handed to its new parent.
    if (orphan)
        ::waitpid(child, nullptr, 0);
    pid_t listener = -1;
    // A short read means that every write end was closed without a report, so it counts as a
    // failure as well.
    if (::read(pipeFds[0], &listener, sizeof listener) != sizeof listener)
        listener = -1;
    ::close(pipeFds[0]);
    // A direct child that could not listen is still paused, so it is killed and reaped here; the
    // caller gets no pid to do it with.
    if (listener < 0 && !orphan) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return listener;
}

// Ends a process the test spawned when the test ends, however it ends.
struct Spawned {
    pid_t pid = -1;
    // False for a listener forked twice: it is not a child of the test, so waitpid() could not
    // reap it and its adopter has to.
    bool ownChild = true;
    ~Spawned()
    {
        // A failed spawn leaves -1 here, and kill() with -1 or 0 would signal a whole set of
        // processes instead of one.
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        if (ownChild)
            ::waitpid(pid, nullptr, 0);
    }
};

// Nullopt when the process is missing from the result, which lets the orphan test poll until the
// parent can be read.
std::optional<qint32> parentOf(pid_t pid)
{
    const auto parents = PortScanner::parentPids({ pid });
    const auto found = parents.constFind(pid);
    return found == parents.cend() ? std::nullopt : std::optional(*found);
}

// The kernel's name for this process, which may be shorter than the executable's name because it
// is cut to 15 characters. The trailing newline is trimmed so it compares equal to a scanned
// command.
QString ownCommand()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

class PortScannerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // The state is given pointers to this and to the clock, so both are declared before it and are
    // destroyed after it.
    RecordingSounds sounds;
    ManualClock clock;
    std::unique_ptr<BrellState> state;
    QString home;

private Q_SLOTS:
    // Runs before each test function and before each data row, so every row starts with an empty
    // state.
    void init()
    {
        env = std::make_unique<TestEnv>();
        Prefs::registerDefaults();
        home = env->home();
        // One test object serves all test functions, so sounds recorded by an earlier test would
        // otherwise still be here.
        sounds.played.clear();
        state = std::make_unique<BrellState>(&sounds, nullptr, &clock);
    }
    void cleanup()
    {
        state.reset();
        // announcesRealServers() moves the process into a folder under the home folder; it has to
        // leave that folder before the environment is torn down.
        QDir::setCurrent(QDir::rootPath());
        env.reset();
    }

    // --- reading the proc tree ---------------------------------------------

    void scanReadsTheProcTree()
    {
        ProcFixture proc;
        const QString web = home + QStringLiteral("/web");
        proc.process(150, QStringLiteral("zsh"), 100, home);
        // Listed by port whatever the order of the tables.
        proc.socket(107, 6000);
        // The space and the parentheses in the name must not upset what is read along with it: the
        // expected entry still has parent 150.
        proc.process(500, QStringLiteral("my (odd) srv"), 150, web, { 107 });
        proc.socket(101, 5173);
        // The same port on IPv6 with its own inode. Both inodes belong to pid 200, and the port is
        // expected once.
        proc.socket(102, 5173, true);
        proc.process(200, QStringLiteral("node"), 150, web, { 101, 102 });
        // No readable working folder: listed without one.
        proc.socket(103, 3000);
        proc.socket(104, 8080, false, "01"); // established, not listening
        proc.process(300, QStringLiteral("python3"), 1, std::nullopt, { 103, 104 });
        // A forking server: its workers hold the socket too; the master listens.
        proc.socket(105, 4000, true);
        proc.process(410, QStringLiteral("worker"), 400, web, { 105 });
        // The ancestor wins over its worker although its pid is lower, 400 against 410, and
        // although it is added later.
        proc.process(400, QStringLiteral("master"), 150, web, { 105 });
        // A child that inherited its server's socket (a sleep in the
        // server's script) is not the server.
        proc.socket(108, 7000);
        proc.process(600, QStringLiteral("node"), 150, web, { 108 });
        // Holds no socket itself, so pid 620 is linked to the server only through it. The scan has
        // to follow the parents past 610 to 600 to see that the two holders are related.
        proc.process(610, QStringLiteral("sh"), 600, web);
        proc.process(620, QStringLiteral("sleep"), 610, web, { 108 });
        // A socket-activated server: the service manager that holds the
        // socket for it is no server.
        proc.socket(109, 8000);
        proc.process(700, QStringLiteral("systemd"), 1, home, { 109 });
        // Here the usual choice of the ancestor is reversed: 710 is listed and the service manager
        // 700 appears only as its parent and as an adopter.
        proc.process(710, QStringLiteral("python3"), 700, web, { 109 });
        // Holders that are not related: the highest pid.
        proc.socket(110, 8100);
        proc.process(800, QStringLiteral("a"), 150, web, { 110 });
        proc.process(810, QStringLiteral("b"), 150, web, { 110 });
        // A socket no readable process holds is not guessed at.
        proc.socket(106, 9000);

        const PortScanner::Listing listing = PortScanner::scan(proc.root());
        const QList<DevPort> expected = {
            server(3000, 300, QStringLiteral("python3"), std::nullopt, 1),
            server(4000, 400, QStringLiteral("master"), web, 150),
            server(5173, 200, QStringLiteral("node"), web, 150),
            server(6000, 500, QStringLiteral("my (odd) srv"), web, 150),
            server(7000, 600, QStringLiteral("node"), web, 150),
            server(8000, 710, QStringLiteral("python3"), web, 700),
            server(8100, 810, QStringLiteral("b"), web, 150),
        };
        // Compares the order as well, so the listing must be sorted by port. Ports 8080 and 9000
        // are absent: one is not listening, the other has no holder.
        QCOMPARE(listing.ports, expected);
        QCOMPARE(listing.adopters, QSet<qint32> { 700 }); // the user's service manager
        // A root that does not exist gives an empty listing, not a failure.
        QCOMPARE(PortScanner::scan(home + QStringLiteral("/missing")).ports, QList<DevPort>());
    }

    void scanReadsALongSocketTable()
    {
        // Many reads' worth of lines, cut at every read boundary: each of the
        // listening sockets between the connections must come through.
        ProcFixture proc;
        QList<quint64> held;
        for (quint64 i = 0; i < 1500; ++i) {
            proc.socket(1000 + i, 40000, false, "06");
            // Every third entry is a listener: i runs 0, 3, up to 1497, which makes 500 of them on
            // ports 20000 to 21497. Their inodes start at 5000 and cannot clash with those of the
            // connections, which end at 2499.
            if (i % 3 == 0) {
                proc.socket(5000 + i, 20000 + int(i));
                held.append(5000 + i);
            }
        }
        // One process holds all the listeners, so any that is missing from the result was lost
        // while reading the table.
        proc.process(200, QStringLiteral("node"), 150, home, held);
        const QList<DevPort> ports = PortScanner::scan(proc.root()).ports;
        QCOMPARE(ports.size(), held.size());
        QCOMPARE(ports.first().port, 20000);
        QCOMPARE(ports.last().port, 20000 + 1497);
    }

    // Names are matched as case-sensitive prefixes. The kernel keeps only 15 characters of a
    // command, so an excluded name longer than that has to match in its cut form too.
    void excludedNames_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("listed");
        QTest::newRow("the application's own process") << QStringLiteral("tarnwick") << false;
        QTest::newRow("a system service by prefix") << QStringLiteral("systemd-resolve") << false;
        QTest::newRow("cut to 15 characters, still a prefix") << QStringLiteral("gnome-remote-de") << false;
        QTest::newRow("a desktop client") << QStringLiteral("spotify") << false;
        QTest::newRow("name merely contains an excluded text") << QStringLiteral("myspotify") << true;
        QTest::newRow("prefixes are case-sensitive") << QStringLiteral("Spotify") << true;
        QTest::newRow("an ordinary dev server") << QStringLiteral("node") << true;
    }
    void excludedNames()
    {
        QFETCH(QString, command);
        QFETCH(bool, listed);
        ProcFixture proc;
        proc.socket(11, 3000);
        proc.process(42, command, 1, home + QStringLiteral("/web"), { 11 });
        // Port, folder and holder are acceptable in every row, so only the command can decide the
        // count.
        QCOMPARE(PortScanner::scan(proc.root()).ports.size(), listed ? 1 : 0);
    }

    void dynamicPortRange_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("listed");
        // Same layout as the kernel's setting: the first and last port of the range, separated by
        // a tab. The first port already counts as dynamic.
        const QString system = QStringLiteral("32768\t60999\n");
        QTest::newRow("just below the system's range") << system << 32767 << true;
        QTest::newRow("first port of the system's range") << system << 32768 << false;
        QTest::newRow("unreadable range: 49152 on is dynamic") << QString() << 49152 << false;
        QTest::newRow("unreadable range: 49151 is listed") << QString() << 49151 << true;
        QTest::newRow("garbled range falls back to 49152") << QStringLiteral("fast\n") << 49151 << true;
    }
    void dynamicPortRange()
    {
        QFETCH(QString, range);
        QFETCH(int, port);
        QFETCH(bool, listed);
        ProcFixture proc;
        // A null range means that the fixture is given none, which is the unreadable case; the
        // garbled row does write one.
        if (!range.isNull())
            proc.portRange(range);
        proc.socket(11, port);
        proc.process(42, QStringLiteral("node"), 7, home + QStringLiteral("/web"), { 11 });
        QCOMPARE(PortScanner::scan(proc.root()).ports.size(), listed ? 1 : 0);
    }

    void orphanRule_data()
    {
        QTest::addColumn<qint32>("parent");
        QTest::addColumn<QString>("parentCommand");
        QTest::addColumn<int>("parentUid");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("orphan");
        // Data functions run before init(), so the home folder of the test is not known yet. The
        // tilde is a marker that orphanRule() replaces with the real path.
        const QString web = QStringLiteral("~/web");
        QTest::newRow("adopted by process 1, in a project") << 1 << QStringLiteral("init") << 0 << web << true;
        QTest::newRow("adopted by the user's service manager")
            << 900 << QStringLiteral("systemd") << 1000 << web << true;
        QTest::newRow("another user's service manager") << 900 << QStringLiteral("systemd") << 0 << web << false;
        QTest::newRow("its shell is still there") << 900 << QStringLiteral("bash") << 1000 << web << false;
        QTest::newRow("under the home folder's Library")
            << 1 << QStringLiteral("init") << 0 << QStringLiteral("~/Library/x") << false;
        QTest::newRow("outside the home folder")
            << 1 << QStringLiteral("init") << 0 << QStringLiteral("/srv/web") << false;
        QTest::newRow("working folder unreadable") << 1 << QStringLiteral("init") << 0 << QString() << false;
    }
    // Builds a parent and one server, then asks for the verdict on the scanned result. The scan
    // has to recognise the adopter first, since isOrphan() is only given the port and the set of
    // adopters.
    void orphanRule()
    {
        QFETCH(qint32, parent);
        QFETCH(QString, parentCommand);
        QFETCH(int, parentUid);
        QFETCH(QString, folder);
        QFETCH(bool, orphan);
        ProcFixture proc;
        // The server below runs as uid 1000. A systemd parent with that uid counts as an adopter,
        // while one with uid 0 does not. Process 1 counts in any case.
        proc.process(parent, parentCommand, parent == 1 ? 0 : 1, QStringLiteral("/"), {}, parentUid);
        proc.socket(11, 3000);
        std::optional<QString> cwd;
        // A null folder leaves cwd unset, so the server has no readable working folder and cannot
        // be tied to a project.
        if (!folder.isNull())
            cwd = QString(folder).replace(QStringLiteral("~"), home);
        proc.process(4242, QStringLiteral("node"), parent, cwd, { 11 }, 1000);
        const auto listing = PortScanner::scan(proc.root());
        QCOMPARE(listing.ports.size(), 1);
        QCOMPARE(PortScanner::isOrphan(listing.ports.first(), listing.adopters), orphan);
    }

    void rereadMatchesAFreshScan_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing changed") << "none";
        QTest::newRow("an unrelated process with a higher pid shares the port") << "worker";
        QTest::newRow("the listener closed its descriptors: its worker is left") << "closed";
        QTest::newRow("the listener exited: its worker is left") << "exited";
        QTest::newRow("an old process opened a new listening socket") << "socket";
        QTest::newRow("a new socket shared by old processes: the highest pid") << "shared";
        QTest::newRow("a remembered holder opened a second listening socket") << "second";
        QTest::newRow("an old server's new socket, inherited by a new worker") << "inherited";
        QTest::newRow("a socket stopped listening") << "stopped";
        QTest::newRow("its pid was reused by a process without it") << "reused";
    }
    // A Reader carries knowledge from one read to the next. Each row changes the tree between two
    // reads, and the second read must equal a scan that starts from nothing, so remembered holders
    // may never outlive the facts.
    void rereadMatchesAFreshScan()
    {
        QFETCH(QString, change);
        ProcFixture proc;
        const QString web = home + QStringLiteral("/web");
        proc.socket(11, 3000);
        proc.socket(12, 3000, true);
        proc.socket(13, 5000);
        proc.process(41, QStringLiteral("master"), 1, web, { 11, 12 });
        proc.process(42, QStringLiteral("worker"), 41, web, { 11, 12 }); // fds 3 and 4
        proc.process(50, QStringLiteral("vite"), 7, web, { 13 });
        proc.process(60, QStringLiteral("zsh"), 7, web);
        PortScanner::Reader reader(proc.root());
        const auto first = reader.read();
        QCOMPARE(first.ports.size(), 2);
        // Both 41 and 42 hold the sockets of port 3000; the master is chosen because it is the
        // worker's parent.
        QCOMPARE(first.ports.first().pid, 41);

        if (change == u"worker") {
            proc.process(90, QStringLiteral("other"), 7, web, { 12 });
        } else if (change == u"closed") {
            // Descriptors 3 and 4 are the master's two sockets. The process itself stays alive, so
            // the reader cannot rely on its pid still existing.
            proc.close(41, 3);
            proc.close(41, 4);
        } else if (change == u"exited") {
            proc.close(41);
        } else if (change == u"socket") {
            proc.socket(14, 4000);
            proc.hold(60, 7, 14);
        } else if (change == u"shared") {
            proc.socket(14, 4000);
            // The holders are added as 41, 60, 50, so the highest pid is neither the first nor the
            // last one and order cannot give the right answer by chance.
            proc.hold(41, 9, 14);
            proc.hold(60, 7, 14);
            proc.hold(50, 8, 14);
        } else if (change == u"inherited") {
            proc.socket(14, 4000);
            proc.hold(50, 8, 14);
            // Pid 91 is higher than 50 but is its child, so the old server must be chosen and not
            // the new process.
            proc.process(91, QStringLiteral("vite"), 50, web, { 14 });
        } else if (change == u"second") {
            proc.socket(14, 4000);
            proc.hold(50, 8, 14);
        } else if (change == u"stopped") {
            // Only inode 11 comes back. Port 3000 is still served through it, while port 5000 is
            // gone although pid 50 keeps its descriptor.
            proc.clearSockets();
            proc.socket(11, 3000);
        } else if (change == u"reused") {
            proc.close(50);
            // The same pid without the socket: port 5000 must not be credited to it from memory.
            proc.process(50, QStringLiteral("make"), 7, web);
        }
        const auto fresh = PortScanner::scan(proc.root());
        QCOMPARE(reader.read(), fresh);
        // Guards the rows themselves: a change that left the listing as it was would let a reader
        // pass by repeating its first answer.
        if (change != u"none")
            QVERIFY(fresh != first);
    }

    // --- the events of a refresh -------------------------------------------

    void firstScanOnlyRecords()
    {
        FakeSource fake;
        const QString web = home + QStringLiteral("/web");
        fake.set(
            { server(3000, 10, QStringLiteral("node"), web, 9), server(4000, 11, QStringLiteral("vite"), web, 1),
                server(5000, 12, QStringLiteral("vite"), web, 500), server(6000, 13, QStringLiteral("vite"), {}, 1) },
            { 500 });
        PortScanner scanner(state.get(), fake.source());
        QVERIFY(refreshOnce(scanner));
        QCOMPARE(state->ports().size(), 4);
        QVERIFY(state->events().isEmpty());
        // Each port carries the scanner's verdict: adopted by process 1 or by
        // the user's service manager, and in a project.
        QList<bool> orphans;
        for (const DevPort &p : state->ports())
            orphans.append(p.orphan);
        // In port order: 3000 has the ordinary parent 9; 4000 was adopted by process 1; 5000 has
        // parent 500, which is in the adopters; 6000 has parent 1 but no folder, so it is not an
        // orphan.
        QCOMPARE(orphans, (QList<bool> { false, true, true, false }));
        // An orphan already running at launch is never warned about.
        QVERIFY(refreshOnce(scanner));
        QVERIFY(state->events().isEmpty());
    }

    void announcesWarnsAndRemoves()
    {
        FakeSource fake;
        PortScanner scanner(state.get(), fake.source());
        // The baseline, taken with no servers at all, so that every server added below counts as
        // new.
        QVERIFY(refreshOnce(scanner));

        const QString web = home + QStringLiteral("/web");
        fake.set({ server(3000, 4242, QStringLiteral("node"), web, 9) });
        QVERIFY(refreshOnce(scanner));
        auto live = eventWithId(*state, QStringLiteral("port-3000"));
        QVERIFY(live);
        QCOMPARE(live->title, QStringLiteral(":3000 is live · web"));
        QCOMPARE(live->subtitle, QStringLiteral("node · pid 4242 · localhost:3000"));
        QCOMPARE(live->source, QStringLiteral("port"));
        QCOMPARE(live->status, EventStatus::info);
        QCOMPARE(live->project, QStringLiteral("web"));
        QCOMPARE(live->url, QUrl(QStringLiteral("http://localhost:3000")));
        QCOMPARE(state->flashDuration(), std::optional(std::chrono::milliseconds(4s)));

        // An orphan that appears is warned about and not announced; a server
        // outside any project is announced by its port alone.
        fake.set({ server(3000, 4242, QStringLiteral("node"), web, 9), server(4000, 77, QStringLiteral("vite"), web, 1),
            server(5000, 78, QStringLiteral("python3"), QStringLiteral("/srv"), 1) });
        // Port 5000 also has parent 1, but its folder lies outside the home folder, so it is
        // announced and not treated as an orphan.
        QVERIFY(refreshOnce(scanner));
        QVERIFY(!eventWithId(*state, QStringLiteral("port-4000")));
        QCOMPARE(eventWithId(*state, QStringLiteral("port-5000"))->title, QStringLiteral(":5000 is live"));
        auto orphan = eventWithId(*state, QStringLiteral("orphan-4000"));
        QVERIFY(orphan);
        QCOMPARE(orphan->title, QStringLiteral(":4000 · web"));
        QCOMPARE(orphan->subtitle, QStringLiteral("Left running: its terminal or agent is gone · pid 77"));
        QCOMPARE(orphan->status, EventStatus::warning);
        QCOMPARE(orphan->project, QStringLiteral("web"));
        // This refresh posted both an announcement and a warning; the warning's six seconds hold,
        // not the four of an announcement.
        QCOMPARE(state->flashDuration(), std::optional(std::chrono::milliseconds(6s)));
        QVERIFY(sounds.played.isEmpty());

        // Dismissed events are not posted again while their servers run.
        state->remove(QStringLiteral("port-3000"));
        state->remove(QStringLiteral("orphan-4000"));
        QVERIFY(refreshOnce(scanner));
        QVERIFY(!eventWithId(*state, QStringLiteral("port-3000")));
        QVERIFY(!eventWithId(*state, QStringLiteral("orphan-4000")));

        // Servers that go away take their events with them; coming back is new.
        fake.set({});
        QVERIFY(refreshOnce(scanner));
        QVERIFY(!eventWithId(*state, QStringLiteral("port-5000")));
        fake.set({ server(4000, 79, QStringLiteral("vite"), web, 1) });
        QVERIFY(refreshOnce(scanner));
        // The new pid 79 in the text proves that the warning was posted afresh after the server
        // had been gone for one refresh.
        QCOMPARE(eventWithId(*state, QStringLiteral("orphan-4000"))->subtitle,
            QStringLiteral("Left running: its terminal or agent is gone · pid 79"));
        QVERIFY(!eventWithId(*state, QStringLiteral("port-4000")));
        QCOMPARE(state->ports().size(), 1);
    }

    // The preference silences announcements and also stops the clean-up of events, but orphan
    // warnings and the port list keep working.
    void alertsOffStillWarnsAboutOrphans()
    {
        Prefs::setValue(Prefs::Keys::portAlerts, false);
        FakeSource fake;
        PortScanner scanner(state.get(), fake.source());
        QVERIFY(refreshOnce(scanner));
        const QString web = home + QStringLiteral("/web");
        fake.set(
            { server(3000, 10, QStringLiteral("node"), web, 9), server(4000, 11, QStringLiteral("vite"), web, 1) });
        QVERIFY(refreshOnce(scanner));
        QVERIFY(!eventWithId(*state, QStringLiteral("port-3000")));
        QVERIFY(eventWithId(*state, QStringLiteral("orphan-4000")));
        // Without alerts the events of a server that went away stay.
        fake.set({});
        QVERIFY(refreshOnce(scanner));
        QVERIFY(eventWithId(*state, QStringLiteral("orphan-4000")));
        // The event stays while its port is gone, so the port list is updated independently of the
        // events.
        QVERIFY(state->ports().isEmpty());
    }

    void portsWrittenOnlyWhenChanged()
    {
        FakeSource fake;
        fake.set({ server(3000, 10, QStringLiteral("node"), std::nullopt, 9) });
        PortScanner scanner(state.get(), fake.source());
        QVERIFY(refreshOnce(scanner));
        // Attached after the baseline refresh, whose first write of the list would otherwise be
        // counted.
        QSignalSpy changes(state.get(), &BrellState::changed);
        QVERIFY(refreshOnce(scanner));
        QCOMPARE(changes.size(), 0);
        fake.set({ server(3000, 10, QStringLiteral("node"), std::nullopt, 12) }); // same port, new parent
        // With alerts off no announcement can add to the count, so the single change comes from
        // the port list.
        Prefs::setValue(Prefs::Keys::portAlerts, false);
        QVERIFY(refreshOnce(scanner));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(state->ports().first().parent, std::optional<qint32>(12));
    }

    // Holds one scan at the gate and asks for more meanwhile. These requests must be dropped, not
    // queued to run afterwards.
    void overlappingRefreshesAreDropped()
    {
        FakeSource fake;
        fake.gated = true;
        PortScanner scanner(state.get(), fake.source());
        QSignalSpy done(&scanner, &PortScanner::refreshed);
        scanner.refresh();
        scanner.refresh();
        QVERIFY(scanner.scanning());
        scanner.refresh();
        fake.gate.release();
        QVERIFY(done.wait(10000));
        // Leaves time for a second scan or signal to turn up, so that the counts below would show
        // it.
        QTest::qWait(100);
        QCOMPARE(fake.calls.load(), 1);
        QCOMPARE(done.size(), 1);
        QVERIFY(!scanner.scanning());
        // The only permit has been used up, so the next scan would wait at the gate forever if it
        // stayed closed.
        fake.gated = false;
        QVERIFY(refreshOnce(scanner));
        QCOMPARE(fake.calls.load(), 2);
    }

    // --- real sockets ------------------------------------------------------

    void announcesRealServers()
    {
        const QString web = home + QStringLiteral("/web");
        QVERIFY(QDir().mkpath(web));
        // The sockets below belong to the test process, so its own working folder is what the
        // scanner reports and turns into the project name.
        QVERIFY(QDir::setCurrent(web));
        // Without a source argument the scanner reads the machine's own proc tree, so the first
        // refresh also absorbs servers that were already running.
        PortScanner scanner(state.get());
        QVERIFY(refreshOnce(scanner));

        const quint16 a = freeStaticPort();
        const quint16 b = freeStaticPort();
        QVERIFY(a && b && a != b);
        QTcpServer aV4, aV6, bV4;
        QVERIFY(aV4.listen(QHostAddress::LocalHost, a));
        QVERIFY(aV6.listen(QHostAddress::LocalHostIPv6, a));
        QVERIFY(bV4.listen(QHostAddress::LocalHost, b));
        QVERIFY(refreshOnce(scanner));

        const qint32 self = ::getpid();
        const QList<DevPort> own = ofProcess(state->ports(), self);
        QCOMPARE(own.size(), 2); // a on both protocols is listed once
        // The two ports are drawn at random, so either may be the lower one; the listing is sorted
        // by port.
        QCOMPARE(own[0].port, std::min(a, b));
        QCOMPARE(own[1].port, std::max(a, b));
        QCOMPARE(own[0].folder, web);
        QCOMPARE(own[0].command, ownCommand());
        QCOMPARE(own[0].parent, std::optional<qint32>(::getppid()));
        const auto event = eventWithId(*state, QStringLiteral("port-%1").arg(a));
        QVERIFY(event);
        QCOMPARE(event->title, QStringLiteral(":%1 is live · web").arg(a));
        QCOMPARE(event->subtitle, QStringLiteral("%1 · pid %2 · localhost:%3").arg(ownCommand()).arg(self).arg(a));

        // Announced once: a dismissed announcement stays gone while a runs;
        // b's announcement goes when b stops.
        state->remove(QStringLiteral("port-%1").arg(a));
        QVERIFY(eventWithId(*state, QStringLiteral("port-%1").arg(b)));
        bV4.close();
        QVERIFY(refreshOnce(scanner));
        QVERIFY(!eventWithId(*state, QStringLiteral("port-%1").arg(a)));
        QVERIFY(!eventWithId(*state, QStringLiteral("port-%1").arg(b)));
        // Only port a is left. Its announcement was dismissed, yet the server is still listed.
        QCOMPARE(ofProcess(state->ports(), self).size(), 1);
    }

    void leavesOutTheApplicationAndDynamicPorts()
    {
        const QByteArray folder = QFile::encodeName(home);
        const quint16 own = freeStaticPort();
        const quint16 other = freeStaticPort();
        QVERIFY(own && other && own != other);
        // Both processes have the same kind of folder, port and parent, so only the command name
        // can explain why one is listed and the other is not.
        Spawned app { spawnListener("tarnwick", folder, own, false) };
        Spawned dev { spawnListener("vite", folder, other, false) };
        QVERIFY(app.pid > 0 && dev.pid > 0);
        QTcpServer dynamic;
        const auto dynamicPort = static_cast<quint16>(PortScanner::dynamicPortStart());
        // Another program may already hold this port. The listen then fails and the check at the
        // end is left out, so the test does not depend on the machine.
        const bool haveDynamic = dynamic.listen(QHostAddress::LocalHost, dynamicPort);

        const auto ports = PortScanner::scan().ports;
        QVERIFY(ofProcess(ports, app.pid).isEmpty());
        const QList<DevPort> vite = ofProcess(ports, dev.pid);
        QCOMPARE(vite.size(), 1);
        QCOMPARE(vite.first().port, other);
        QCOMPARE(vite.first().command, QStringLiteral("vite"));
        QCOMPARE(vite.first().parent, std::optional<qint32>(::getpid()));
        QCOMPARE(vite.first().folder, home);
        if (haveDynamic)
            QVERIFY(std::none_of(ports.begin(), ports.end(), [&](const DevPort &p) { return p.port == dynamicPort; }));
    }

    void warnsAboutARealOrphanOnce()
    {
        const QString api = home + QStringLiteral("/api");
        QVERIFY(QDir().mkpath(api));
        PortScanner scanner(state.get());
        // The baseline has to come before the spawn, because an orphan found by the first refresh
        // is recorded without a warning.
        QVERIFY(refreshOnce(scanner));
        const quint16 port = freeStaticPort();
        QVERIFY(port);
        Spawned orphan { spawnListener("devserver", QFile::encodeName(api), port, true), false };
        QVERIFY(orphan.pid > 0);
        QTRY_VERIFY(parentOf(orphan.pid).has_value());
        // Where a subreaper is set, orphans get that process as parent and not process 1, so the
        // verdict on this machine cannot be foretold. Leaving here still ends the listener through
        // Spawned.
        if (parentOf(orphan.pid) != 1)
            QSKIP("orphans here are adopted by a subreaper; the fixture rows show the rule");

        QVERIFY(refreshOnce(scanner));
        const QString id = QStringLiteral("orphan-%1").arg(port);
        const auto warning = eventWithId(*state, id);
        QVERIFY(warning);
        QCOMPARE(warning->title, QStringLiteral(":%1 · api").arg(port));
        QCOMPARE(
            warning->subtitle, QStringLiteral("Left running: its terminal or agent is gone · pid %1").arg(orphan.pid));
        QVERIFY(!eventWithId(*state, QStringLiteral("port-%1").arg(port)));
        state->remove(id);
        // The orphan is still running, so only the memory of having warned about it keeps the
        // event from returning.
        QVERIFY(refreshOnce(scanner));
        QVERIFY(!eventWithId(*state, id));
    }
};

// Creates an application object without a GUI, which gives the signal spies an event loop and lets
// the tests run without a display.
QTEST_GUILESS_MAIN(PortScannerTest)
#include "PortScannerTest.moc"
