// Reading a tmux client's terminal from /proc (a fixture tree), and the socket
// check that guards every command run on a socket from a header.
#include "Platform/Linux/TerminalPanes.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

class TerminalPanesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_proc;

    void process(qint64 pid, const QByteArray &comm, qint64 parent, const QByteArray &variables = {})
    {
        const QString dir = m_proc.filePath(QString::number(pid));
        QDir().mkpath(dir);
        QFile stat(dir + QStringLiteral("/stat"));
        QVERIFY(stat.open(QIODevice::WriteOnly));
        stat.write(QByteArray::number(pid) + " (" + comm + ") S " + QByteArray::number(parent) + " 1 1 0 -1\n");
        QFile env(dir + QStringLiteral("/environ"));
        QVERIFY(env.open(QIODevice::WriteOnly));
        env.write(variables);
    }

private Q_SLOTS:
    void theClientsTerminalFromProc()
    {
        // tmux client 300 in a shell 200 in an xterm 100 started by init.
        process(100, "xterm", 1);
        process(200, "bash) S 7 (x", 100); // a name that looks like the fields after it
        process(300, "tmux: client", 200,
            QByteArray("TERM=xterm\0WINDOWID=4194318\0TMUX_PANE=\0KITTY_LISTEN_ON=tcp:1.2.3.4:5\0", 70));
        const QString root = m_proc.path();
        QCOMPARE(TerminalPanes::ancestors(300, root), (QList<qint64> { 200, 100 }));
        QCOMPARE(SenderWindow::encode(TerminalPanes::environmentLocation(300, root)), QStringLiteral("x11=4194318;"));

        // A loop in the parents (a fixture's, or a pid reused) ends.
        process(400, "a", 401);
        process(401, "b", 400);
        QCOMPARE(TerminalPanes::ancestors(400, root), (QList<qint64> { 401, 400 }));
        // Gone processes tell nothing.
        QVERIFY(TerminalPanes::ancestors(999, root).isEmpty());
        QVERIFY(TerminalPanes::environmentLocation(999, root).isEmpty());
    }

    void onlyOwnSocketsAreUsed()
    {
        QTemporaryDir dir;
        QLocalServer server;
        const QString socket = dir.filePath(QStringLiteral("s"));
        QVERIFY(server.listen(socket));
        QVERIFY(TerminalPanes::isOwnSocket(socket));
        QFile plain(dir.filePath(QStringLiteral("f")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QVERIFY(!TerminalPanes::isOwnSocket(plain.fileName()));
        QVERIFY(!TerminalPanes::isOwnSocket(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!TerminalPanes::isOwnSocket(QString()));
    }
};

QTEST_GUILESS_MAIN(TerminalPanesTest)
#include "TerminalPanesTest.moc"
