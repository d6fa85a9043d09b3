// Which program holds the other end of a socket, read from /proc: the same
// file by any name counts, another file with the same bytes does not.

#include "Server/PeerProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

class PeerProcessTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_pair[2] = { -1, -1 };

    quint64 inode(int fd)
    {
        struct stat file { };
        return ::fstat(fd, &file) == 0 ? quint64(file.st_ino) : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair) == 0);
        const QString self = QCoreApplication::applicationFilePath();
        QVERIFY(QFile::link(self, m_dir.filePath(u"link"_s)));
        QVERIFY(QFile::copy(self, m_dir.filePath(u"copy"_s)));
    }
    void cleanupTestCase()
    {
        ::close(m_pair[0]);
        ::close(m_pair[1]);
    }

    void holders()
    {
        QCOMPARE(PeerProcess::holders(inode(m_pair[1])), QList<pid_t> { ::getpid() });
        QVERIFY(PeerProcess::holders(0).isEmpty());
    }

    void runsExecutable_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("socketHeld");
        QTest::addColumn<bool>("runs");
        QTest::newRow("the program itself") << u"self"_s << true << true;
        QTest::newRow("a link to it is the same file") << u"link"_s << true << true;
        QTest::newRow("a copy is another program") << u"copy"_s << true << false;
        QTest::newRow("a file that is not there") << u"missing"_s << true << false;
        QTest::newRow("a socket nobody holds") << u"self"_s << false << false;
    }
    void runsExecutable()
    {
        QFETCH(QString, executable);
        QFETCH(bool, socketHeld);
        QFETCH(bool, runs);
        const QString path
            = executable == u"self" ? QCoreApplication::applicationFilePath() : m_dir.filePath(executable);
        const quint64 socket = socketHeld ? inode(m_pair[1]) : 0;
        QCOMPARE(PeerProcess::runsExecutable(socket, { path.toLocal8Bit() }), runs);
    }

    // A program replaced on disk since it started runs the old file; the
    // client started after the upgrade runs the new one at the same path.
    void ownExecutables()
    {
        const QList<QByteArray> own = PeerProcess::ownExecutables();
        QCOMPARE(own.first(), QByteArray("/proc/self/exe"));
        QCOMPARE(own.last(), QFile::encodeName(QCoreApplication::applicationFilePath()));
    }
};

QTEST_GUILESS_MAIN(PeerProcessTest)
#include "PeerProcessTest.moc"
