// tmux inside foot on a real sway: nothing in the pane names foot (TERM is
// tmux's), so "Go to terminal" finds the terminal of the client attached to
// the pane's session, and its application from that client's environment.
// Of two foot windows (two processes) the pane's own is focused, through
// sway's IPC, which names each window's process.
#include "Platform/Linux/AppTerminalWindows.h"
#include "Platform/Wayland/SwayIpc.h"
#include "Platform/Wayland/WlrToplevels.h"
#include "common/Compositor.h"
#include "common/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The process of the focused window in sway's tree; 0 for none.
qint64 focusedPid(const QJsonObject &node)
{
    if (node.value(u"focused"_s).toBool() && node.contains(u"pid"_s))
        return node.value(u"pid"_s).toInteger();
    for (const auto *children : { "nodes", "floating_nodes" })
        for (const QJsonValue &child : node.value(QLatin1StringView(children)).toArray())
            if (const qint64 pid = focusedPid(child.toObject()))
                return pid;
    return 0;
}

} // namespace

class AppTerminalWindowsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    QTemporaryDir m_files;
    std::unique_ptr<Compositor> m_sway;
    QString m_socket;

    QByteArray tmux(const QStringList &arguments)
    {
        return m_sway->run(u"tmux"_s, QStringList { u"-S"_s, m_socket } + arguments).trimmed();
    }
    // A tmux session shown in a foot window of its own; its pane and foot's process.
    std::pair<QString, qint64> footWithSession(const QString &session)
    {
        tmux({ u"new-session"_s, u"-d"_s, u"-s"_s, session, u"-x"_s, u"80"_s, u"-y"_s, u"24"_s });
        const QString pane
            = QString::fromUtf8(tmux({ u"display-message"_s, u"-p"_s, u"-t"_s, session, u"#{pane_id}"_s }));
        QProcess *foot = m_sway->start(u"foot"_s, { u"tmux"_s, u"-S"_s, m_socket, u"attach"_s, u"-t"_s, session });
        return { pane, foot->processId() };
    }
    qint64 focused() const
    {
        return focusedPid(QJsonDocument::fromJson(m_sway->swaymsg({ u"-t"_s, u"get_tree"_s, u"-r"_s })).object());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = Compositor::missing(Compositor::Kind::Sway); !why.isEmpty())
            QSKIP(qPrintable(why));
        for (const QString &program : { u"foot"_s, u"tmux"_s })
            if (QStandardPaths::findExecutable(program).isEmpty())
                QSKIP(qPrintable(program + u" is not installed"_s));
        m_sway = std::make_unique<Compositor>(Compositor::Kind::Sway);
        QVERIFY2(m_sway->ready(), qPrintable(m_sway->error()));
        m_socket = m_files.filePath(u"tmux.sock"_s);
    }
    void cleanupTestCase()
    {
        if (m_sway)
            tmux({ u"kill-server"_s });
        m_sway.reset();
    }

    void tmuxInsideFootGoesToThatFoot()
    {
        const auto toplevels = WlrToplevels::create(m_sway->waylandDisplay().toUtf8());
        QVERIFY(toplevels);
        const auto sway = SwayIpc::create(m_sway->environment().value(u"SWAYSOCK"_s));
        QVERIFY(sway);
        toplevels->setFocusByPid([&](const QString &app, const QList<qint64> &pids) { return sway->focus(app, pids); });
        AppTerminalWindows terminals(*toplevels);

        const auto [firstPane, firstFoot] = footWithSession(u"one"_s);
        QTRY_VERIFY_WITH_TIMEOUT(focused() == firstFoot, 15000);
        const auto [secondPane, secondFoot] = footWithSession(u"two"_s);
        QTRY_VERIFY_WITH_TIMEOUT(focused() == secondFoot, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(tmux({ u"list-clients"_s }).count('\n'), 1, 10000);

        WaylandTestWindow other(*m_sway, { u"--app-id"_s, u"org.example.Other"_s });
        QVERIFY(other.waitReady());
        QTRY_VERIFY(toplevels->isFrontmost(u"org.example.Other"_s));

        // What a hook inside the first pane sends: no application, the pane.
        SenderWindow::Location where;
        where.tmuxSocket = m_socket;
        where.tmuxPane = firstPane;
        QVERIFY(terminals.activate({ QString(), where }));
        QTRY_COMPARE_WITH_TIMEOUT(focused(), firstFoot, 5000);
        QTRY_VERIFY(toplevels->isFrontmost(u"foot"_s));
        where.tmuxPane = secondPane;
        QVERIFY(terminals.activate({ QString(), where }));
        QTRY_COMPARE_WITH_TIMEOUT(focused(), secondFoot, 5000);
    }
};

QTEST_GUILESS_MAIN(AppTerminalWindowsTest)
#include "AppTerminalWindowsTest.moc"
