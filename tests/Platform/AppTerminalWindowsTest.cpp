// tmux inside foot on a real sway: nothing in the pane names foot (TERM is
// tmux's), so "Go to terminal" finds the terminal of the client attached to
// the pane's session, and its application from that client's environment.
#include "Platform/Linux/AppTerminalWindows.h"
#include "Platform/Wayland/WlrToplevels.h"
#include "common/Compositor.h"
#include "common/TestEnv.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace Qt::Literals::StringLiterals;

class AppTerminalWindowsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    QTemporaryDir m_files;
    std::unique_ptr<Compositor> m_sway;
    QString m_socket;

    QByteArray tmux(const QStringList &arguments)
    {
        return m_sway->run(u"tmux"_s, QStringList{u"-S"_s, m_socket} + arguments).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = Compositor::missing(Compositor::Kind::Sway); !why.isEmpty())
            QSKIP(qPrintable(why));
        for (const QString &program : {u"foot"_s, u"tmux"_s})
            if (QStandardPaths::findExecutable(program).isEmpty())
                QSKIP(qPrintable(program + u" is not installed"_s));
        m_sway = std::make_unique<Compositor>(Compositor::Kind::Sway);
        QVERIFY2(m_sway->ready(), qPrintable(m_sway->error()));
        m_socket = m_files.filePath(u"tmux.sock"_s);
    }
    void cleanupTestCase()
    {
        if (m_sway)
            tmux({u"kill-server"_s});
        m_sway.reset();
    }

    void tmuxInsideFootGoesToFoot()
    {
        const auto toplevels = WlrToplevels::create(m_sway->waylandDisplay().toUtf8());
        QVERIFY(toplevels);
        AppTerminalWindows terminals(*toplevels);

        tmux({u"new-session"_s, u"-d"_s, u"-s"_s, u"work"_s, u"-x"_s, u"80"_s, u"-y"_s, u"24"_s});
        const QString pane = QString::fromUtf8(tmux({u"display-message"_s, u"-p"_s, u"-t"_s, u"work"_s, u"#{pane_id}"_s}));
        QVERIFY2(pane.startsWith(u'%'), qPrintable(pane));
        m_sway->start(u"foot"_s, {u"tmux"_s, u"-S"_s, m_socket, u"attach"_s, u"-t"_s, u"work"_s});
        QTRY_VERIFY_WITH_TIMEOUT(toplevels->hasWindow(u"foot"_s), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!tmux({u"list-clients"_s}).isEmpty(), 10000);

        WaylandTestWindow other(*m_sway, {u"--app-id"_s, u"org.example.Other"_s});
        QVERIFY(other.waitReady());
        QTRY_VERIFY(toplevels->isFrontmost(u"org.example.Other"_s));

        // What a hook inside that pane sends: no application, the pane.
        SenderWindow::Location where;
        where.tmuxSocket = m_socket;
        where.tmuxPane = pane;
        QVERIFY(terminals.activate({QString(), where}));
        QTRY_VERIFY_WITH_TIMEOUT(toplevels->isFrontmost(u"foot"_s), 5000);
    }
};

QTEST_GUILESS_MAIN(AppTerminalWindowsTest)
#include "AppTerminalWindowsTest.moc"
