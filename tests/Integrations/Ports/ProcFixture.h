/*
 * Builds a throwaway directory laid out like /proc, so that code reading socket tables and process
 * folders can be pointed at root(). The constructor lays down both tables with just their heading;
 * socket() then adds rows, and process() adds a pid folder whose fd links name sockets by inode.
 * The inode is what ties a row to its owner, so a test passes the same number to both. close(),
 * hold() and clearSockets() change the tree between two scans, and the temporary directory goes
 * away with the fixture.
 */
#pragma once
// A small proc tree on disk for the port scanner: socket tables, processes with
// their names, parents, owners, working folders and socket descriptors.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

class ProcFixture {
public:
    ProcFixture()
    {
        // QFile does not create missing folders, so net has to exist before the first write.
        QDir(root()).mkpath(QStringLiteral("net"));
        write(QStringLiteral("net/tcp"), header);
        write(QStringLiteral("net/tcp6"), header);
    }

    QString root() const { return m_dir.path(); }

    // A socket in /proc/net/tcp (ipv6 false) or tcp6; state 0A is listening.
    void socket(quint64 inode, int port, bool ipv6 = false, const char *state = "0A")
    {
        const QString local = ipv6 ? QStringLiteral("00000000000000000000000001000000") : QStringLiteral("0100007F");
        // The port is four upper-case hex digits: 5173 becomes 1435 and 80 becomes 0050. The inode
        // is the tenth field when the row is split at spaces.
        const QString line
            = QStringLiteral("   %1: %2:%3 %4:0000 %5 00000000:00000000 00:00000000 00000000  1000  0 %6 1 "
                             "0000000000000000 100 0 0 10 0\n")
                  .arg(m_lines++)
                  .arg(local)
                  .arg(QString::number(port, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                  .arg(QString(local.size(), QLatin1Char('0')))
                  .arg(QLatin1StringView(state))
                  .arg(inode);
        append(ipv6 ? QStringLiteral("net/tcp6") : QStringLiteral("net/tcp"), line);
    }

    // A process; a missing folder leaves out the cwd link, as for another user's process.
    void process(qint32 pid, const QString &comm, qint32 parent, std::optional<QString> folder,
        QList<quint64> sockets = {}, int uid = 1000)
    {
        const QString dir = QString::number(pid);
        QDir(root()).mkpath(dir + QStringLiteral("/fd"));
        write(dir + QStringLiteral("/comm"), comm + u'\n');
        // The name stands in parentheses because it may hold spaces itself; the parent is the
        // second field after the closing one.
        write(dir + QStringLiteral("/stat"),
            QStringLiteral("%1 (%2) S %3 %1 %1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n")
                .arg(pid)
                .arg(comm)
                .arg(parent));
        write(dir + QStringLiteral("/status"),
            QStringLiteral("Name:\t%1\nPid:\t%2\nPPid:\t%3\nUid:\t%4\t%4\t%4\t%4\n")
                .arg(comm)
                .arg(pid)
                .arg(parent)
                .arg(uid));
        if (folder)
            QFile::link(*folder, root() + u'/' + dir + QStringLiteral("/cwd"));
        // Sockets are numbered from 3 in the order given, so inodes {11, 12} become fd/3 and fd/4,
        // the numbers close() takes. Descriptor 0 is a link that is not a socket.
        int fd = 3;
        QFile::link(QStringLiteral("/dev/null"), root() + u'/' + dir + QStringLiteral("/fd/0"));
        for (quint64 inode : sockets)
            QFile::link(
                QStringLiteral("socket:[%1]").arg(inode), root() + u'/' + dir + QStringLiteral("/fd/%1").arg(fd++));
    }

    // Closes a process's descriptor, or (fd -1) ends the process.
    void close(qint32 pid, int fd = -1)
    {
        const QString dir = root() + u'/' + QString::number(pid);
        if (fd < 0)
            QDir(dir).removeRecursively();
        else
            QFile::remove(dir + QStringLiteral("/fd/%1").arg(fd));
    }
    // Gives an existing process one more socket descriptor.
    void hold(qint32 pid, int fd, quint64 inode)
    {
        QFile::link(QStringLiteral("socket:[%1]").arg(inode), root() + QStringLiteral("/%1/fd/%2").arg(pid).arg(fd));
    }
    // Empties both socket tables.
    void clearSockets()
    {
        write(QStringLiteral("net/tcp"), header);
        write(QStringLiteral("net/tcp6"), header);
    }

    void portRange(const QString &text)
    {
        // Without this call the file does not exist at all.
        QDir(root()).mkpath(QStringLiteral("sys/net/ipv4"));
        write(QStringLiteral("sys/net/ipv4/ip_local_port_range"), text);
    }

private:
    void write(const QString &path, const QString &text)
    {
        QFile file(root() + u'/' + path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }
    void append(const QString &path, const QString &text)
    {
        QFile file(root() + u'/' + path);
        if (file.open(QIODevice::Append))
            file.write(text.toUtf8());
    }

    static inline const QString header = QStringLiteral(
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n");
    QTemporaryDir m_dir;
    // Shared by both tables, so a row number is not repeated across them.
    int m_lines = 0;
};
