// CPU time of one listing of local dev servers: the /proc reader beside the
// lsof/ps pipeline (listening sockets, then working folders, then parents) on
// the same machine state. Prints both figures, their ratio and whether the two
// found the same servers.

#include "Integrations/Ports/PortScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

// The pipeline's three commands with the parsing they need; the listening
// ports below the dynamic range, for the comparison.
QSet<qint64> pipelineScan()
{
    const QByteArray listing = run(QStringLiteral("lsof"),
        { QStringLiteral("-nP"), QStringLiteral("+c"), QStringLiteral("0"), QStringLiteral("-iTCP"),
            QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-F"), QStringLiteral("pcn") });
    const qint64 dynamicStart = PortScanner::dynamicPortStart();
    QSet<qint64> ports;
    QStringList pids;
    QString pid;
    QString command;
    for (const QByteArray &line : listing.split('\n')) {
        if (line.startsWith('p')) {
            pid = QString::fromLatin1(line.mid(1));
        } else if (line.startsWith('c')) {
            command = QString::fromUtf8(line.mid(1));
        } else if (line.startsWith('n') && !PortScanner::isExcluded(command)) {
            bool ok = false;
            const qint64 port = line.mid(line.lastIndexOf(':') + 1).toLongLong(&ok);
            if (ok && port < dynamicStart) {
                ports.insert(port);
                if (!pids.contains(pid))
                    pids.append(pid);
            }
        }
    }
    if (!pids.isEmpty()) {
        const QString joined = pids.join(u',');
        run(QStringLiteral("lsof"),
            { QStringLiteral("-a"), QStringLiteral("-p"), joined, QStringLiteral("-d"), QStringLiteral("cwd"),
                QStringLiteral("-F"), QStringLiteral("pn") });
        run(QStringLiteral("ps"), { QStringLiteral("-o"), QStringLiteral("pid=,ppid="), QStringLiteral("-p"), joined });
    }
    return ports;
}

qsizetype processCount()
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    return std::count_if(entries.begin(), entries.end(), [](const QString &name) {
        bool ok = false;
        name.toInt(&ok);
        return ok;
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // --min-ratio N: fail when the scanner is less than N times cheaper.
    double minRatio = 0;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--min-ratio")); at >= 0)
        minRatio = arguments.value(at + 1).toDouble();
    const int scannerRounds = 100;
    const int steadyRounds = 20;
    const int pipelineRounds = 10;

    // A scan afresh, and the application's scan every 5 seconds, which
    // remembers the holders of the listening sockets from the one before.
    QSet<qint64> scanned;
    qsizetype servers = 0;
    double before = cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < scannerRounds; ++i) {
        const auto listing = PortScanner::scan();
        servers = listing.ports.size();
        if (i == 0)
            for (const DevPort &port : listing.ports)
                scanned.insert(port.port);
    }
    const double fresh = (cpuSeconds(RUSAGE_SELF) - before) / scannerRounds;
    // Half a second apart, so that the processes the machine starts meanwhile
    // are walked as they would be.
    PortScanner::Reader reader;
    reader.read();
    double scannerCpu = 0;
    for (int i = 0; i < steadyRounds; ++i) {
        QThread::msleep(500);
        before = cpuSeconds(RUSAGE_SELF);
        reader.read();
        scannerCpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    const double scanner = scannerCpu / steadyRounds;

    QSet<qint64> piped;
    const double ownBefore = cpuSeconds(RUSAGE_SELF);
    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (int i = 0; i < pipelineRounds; ++i)
        piped = pipelineScan();
    const double pipeline
        = (cpuSeconds(RUSAGE_SELF) - ownBefore + cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) / pipelineRounds;

    std::printf("servers listed:            %lld\n", static_cast<long long>(servers));
    std::printf("same listening ports:      %s\n", scanned == piped ? "yes" : "no");
    std::printf("processes on the machine:  %lld\n", static_cast<long long>(processCount()));
    std::printf("scanner, a scan afresh:    %.3f ms CPU (%d rounds)\n", fresh * 1000, scannerRounds);
    std::printf("scanner, as it runs:       %.3f ms CPU (%d rounds 0.5 s apart)\n", scanner * 1000, steadyRounds);
    std::printf(
        "lsof/ps pipeline:          %.3f ms CPU (%d rounds, children included)\n", pipeline * 1000, pipelineRounds);
    const double ratio = scanner > 0 ? pipeline / scanner : 0.0;
    std::printf("scanner as it runs is %.1fx cheaper, afresh %.1fx (target: at least %.0fx)\n", ratio,
        fresh > 0 ? pipeline / fresh : 0.0, minRatio);
    return ratio >= minRatio ? 0 : 1;
}
