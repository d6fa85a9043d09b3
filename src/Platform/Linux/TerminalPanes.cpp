/*
 * Finds the terminal that shows a tmux pane, and selects panes by running the tmux, kitty and
 * wezterm programs. Socket files are opened through OwnSocket first, and the program is given the
 * path and folder from that check instead of the caller's text. tmuxClient() chooses a client
 * process and then reads its environment and parents from /proc. selectPaneInBackground() wraps
 * the selecting functions in background jobs and drops their results.
 */
#include "Platform/Linux/TerminalPanes.h"

#include "Support/Background.h"
#include "Support/OwnSocket.h"
#include "Support/ProcFile.h"
#include "Support/SenderApp.h"

#include <QHash>

namespace TerminalPanes {

namespace {

const QString tmux = QStringLiteral("tmux");

std::optional<qint64> parentOf(qint64 pid, const QString &procRoot)
{
    const auto stat = ProcFile::read((procRoot + u'/' + QString::number(pid) + QStringLiteral("/stat")).toLocal8Bit());
    if (!stat)
        return std::nullopt;
    bool ok = false;
    // In stat the parent's id follows the state letter, so index 1 relies on the fields beginning
    // with the state. A list that is too short yields an empty string, which fails to convert and
    // gives no parent.
    const qint64 parent = ProcFile::statFields(*stat).value(1).toLongLong(&ok);
    return ok ? std::optional(parent) : std::nullopt;
}

QHash<QByteArray, QString> environmentOf(qint64 pid, const QString &procRoot)
{
    const auto contents
        = ProcFile::read((procRoot + u'/' + QString::number(pid) + QStringLiteral("/environ")).toLocal8Bit());
    QHash<QByteArray, QString> variables;
    if (!contents)
        return variables;
    for (const QByteArray &entry : contents->split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        // Splits at the first equals sign only: "A=b=c" gives A the value "b=c". Entries without a
        // name are skipped, and of two with the same name the later one stays.
        if (equals > 0)
            variables.insert(entry.left(equals), QString::fromLocal8Bit(entry.mid(equals + 1)));
    }
    return variables;
}

} // namespace

bool isOwnSocket(const QString &path)
{
    return OwnSocket::open(path).has_value();
}

SenderWindow::Location environmentLocation(qint64 pid, const QString &procRoot)
{
    const QHash<QByteArray, QString> variables = environmentOf(pid, procRoot);
    return SenderWindow::fromEnvironment([&](const char *name) { return variables.value(QByteArray(name)); });
}

QString environmentApp(qint64 pid, const QString &procRoot)
{
    const QHash<QByteArray, QString> variables = environmentOf(pid, procRoot);
    // An environment that is empty or could not be read gives no id, without applying SenderApp's
    // rules to nothing.
    if (variables.isEmpty())
        return {};
    return SenderApp::identify([&](const char *name) { return variables.value(QByteArray(name)); });
}

QList<qint64> ancestors(qint64 pid, const QString &procRoot)
{
    QList<qint64> chain;
    std::optional<qint64> parent = parentOf(pid, procRoot);
    // Processes can end and their ids be used again between two reads, so the chain might run in a
    // circle; the test for repeats and the limit of 64 make sure it ends. Parents 300, 200 and 1
    // give the list 300, 200.
    while (parent && *parent > 1 && chain.size() < 64 && !chain.contains(*parent)) {
        chain.append(*parent);
        parent = parentOf(*parent, procRoot);
    }
    return chain;
}

std::optional<TmuxClient> tmuxClient(const ProcessRunner &runner, const QString &socket, const QString &pane)
{
    const auto checked = OwnSocket::open(socket);
    if (!checked)
        return std::nullopt;
    // A pane id as target names the pane's session.
    const auto listed = runner.outputText(tmux,
        { QStringLiteral("-S"), checked->childPath(), QStringLiteral("list-clients"), QStringLiteral("-t"), pane,
            QStringLiteral("-F"), QStringLiteral("#{client_activity} #{client_pid}") },
        { checked->folder() });
    if (!listed)
        return std::nullopt;
    // Starts below zero so that a client with activity 0 can still be chosen.
    qint64 latest = -1;
    qint64 pid = 0;
    for (const QString &line : listed->split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ');
        bool activityOk = false;
        bool pidOk = false;
        const qint64 activity = fields.value(0).toLongLong(&activityOk);
        const qint64 client = fields.value(1).toLongLong(&pidOk);
        // The lines "100 41", "250 57" and "180 63" choose process 57. On equal activity the first
        // one listed stays, and a line that does not parse is passed over.
        if (activityOk && pidOk && client > 1 && activity > latest) {
            latest = activity;
            pid = client;
        }
    }
    // Still 0 when no usable client was listed, as for a session that no terminal is attached to.
    if (pid <= 1)
        return std::nullopt;
    TmuxClient client;
    client.pid = pid;
    client.terminal = environmentLocation(pid);
    client.app = environmentApp(pid);
    client.ancestors = ancestors(pid);
    return client;
}

bool selectTmuxPane(const ProcessRunner &runner, const QString &socket, const QString &pane)
{
    const auto checked = OwnSocket::open(socket);
    if (!checked)
        return false;
    const auto run = [&](const char *command) {
        const auto result = runner.runKeeping(tmux,
            { QStringLiteral("-S"), checked->childPath(), QLatin1StringView(command), QStringLiteral("-t"), pane },
            { checked->folder() });
        // No result at all counts as a refusal, just like an exit code other than 0.
        return result && result->exitCode == 0;
    };
    // The window comes first, and if tmux refuses it the pane is not tried.
    return run("select-window") && run("select-pane");
}

bool focusKittyWindow(const ProcessRunner &runner, const QString &socket, qint64 window)
{
    // Anyone can listen on an abstract name, and a socket file's owner need
    // not be who listens on it now: the listener must be this user's.
    if (!socket.startsWith(QStringLiteral("unix:")))
        return false;
    // Cuts off "unix:", so "unix:@name" leaves "@name", an abstract socket, and "unix:/run/k"
    // leaves the file path "/run/k".
    const QString path = socket.sliced(5);
    QString address = socket;
    std::optional<OwnSocket> checked;
    if (path.startsWith(u'@')) {
        // An abstract name has no file or folder to open, so just its listener is checked and the
        // address is passed on as it came.
        if (!abstractListenerIsOwn(path.toUtf8()))
            return false;
    } else {
        checked = OwnSocket::open(path);
        if (!checked || !checked->listenerIsOwn())
            return false;
        // From here on kitty gets the checked path. The object behind it is declared outside the
        // branch so that its folder lasts until the command has run.
        address = QStringLiteral("unix:") + checked->childPath();
    }
    const auto result = runner.runKeeping(QStringLiteral("kitty"),
        { QStringLiteral("@"), QStringLiteral("--to"), address, QStringLiteral("focus-window"),
            QStringLiteral("--match"), QStringLiteral("id:") + QString::number(window) },
        checked ? QList<int> { checked->folder() } : QList<int> {});
    return result && result->exitCode == 0;
}

bool activateWeztermPane(const ProcessRunner &runner, qint64 pane)
{
    const auto result = runner.run(QStringLiteral("wezterm"),
        { QStringLiteral("cli"), QStringLiteral("activate-pane"), QStringLiteral("--pane-id"), QString::number(pane) });
    return result && result->exitCode == 0;
}

void selectPaneInBackground(
    QObject *context, std::shared_ptr<const ProcessRunner> runner, const SenderWindow::Location &where)
{
    // The three tests are independent: a location that names both a tmux pane and a kitty window
    // starts a job for each. The jobs hold copies of the strings and a share of the runner, so
    // they do not depend on the caller's location staying alive.
    if (where.tmuxSocket && where.tmuxPane)
        runInBackground(
            context,
            [runner, socket = *where.tmuxSocket, pane = *where.tmuxPane] {
                return selectTmuxPane(*runner, socket, pane);
            },
            [](bool) {});
    if (where.kittyWindow && where.kittySocket)
        runInBackground(
            context,
            [runner, socket = *where.kittySocket, window = *where.kittyWindow] {
                return focusKittyWindow(*runner, socket, window);
            },
            [](bool) {});
    if (where.weztermPane)
        runInBackground(
            context, [runner, pane = *where.weztermPane] { return activateWeztermPane(*runner, pane); }, [](bool) {});
}

} // namespace TerminalPanes
