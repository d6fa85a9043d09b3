#include "Platform/Linux/TerminalPanes.h"

#include "Support/Background.h"
#include "Support/ProcFile.h"
#include "Support/SenderApp.h"

#include <QHash>

#include <sys/stat.h>
#include <unistd.h>

namespace TerminalPanes {

namespace {

const QString tmux = QStringLiteral("tmux");

std::optional<qint64> parentOf(qint64 pid, const QString &procRoot)
{
    const auto stat = ProcFile::read((procRoot + u'/' + QString::number(pid) + QStringLiteral("/stat")).toLocal8Bit());
    if (!stat)
        return std::nullopt;
    bool ok = false;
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
        if (equals > 0)
            variables.insert(entry.left(equals), QString::fromLocal8Bit(entry.mid(equals + 1)));
    }
    return variables;
}

} // namespace

bool isOwnSocket(const QString &path)
{
    struct stat info { };
    if (path.isEmpty() || ::lstat(path.toLocal8Bit().constData(), &info) != 0)
        return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

SenderWindow::Location environmentLocation(qint64 pid, const QString &procRoot)
{
    const QHash<QByteArray, QString> variables = environmentOf(pid, procRoot);
    return SenderWindow::fromEnvironment([&](const char *name) { return variables.value(QByteArray(name)); });
}

QString environmentApp(qint64 pid, const QString &procRoot)
{
    const QHash<QByteArray, QString> variables = environmentOf(pid, procRoot);
    if (variables.isEmpty())
        return {};
    return SenderApp::identify([&](const char *name) { return variables.value(QByteArray(name)); });
}

QList<qint64> ancestors(qint64 pid, const QString &procRoot)
{
    QList<qint64> chain;
    std::optional<qint64> parent = parentOf(pid, procRoot);
    while (parent && *parent > 1 && chain.size() < 64 && !chain.contains(*parent)) {
        chain.append(*parent);
        parent = parentOf(*parent, procRoot);
    }
    return chain;
}

std::optional<TmuxClient> tmuxClient(const ProcessRunner &runner, const QString &socket, const QString &pane)
{
    if (!isOwnSocket(socket))
        return std::nullopt;
    // A pane id as target names the pane's session.
    const auto listed = runner.outputText(tmux,
        { QStringLiteral("-S"), socket, QStringLiteral("list-clients"), QStringLiteral("-t"), pane,
            QStringLiteral("-F"), QStringLiteral("#{client_activity} #{client_pid}") });
    if (!listed)
        return std::nullopt;
    qint64 latest = -1;
    qint64 pid = 0;
    for (const QString &line : listed->split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ');
        bool activityOk = false;
        bool pidOk = false;
        const qint64 activity = fields.value(0).toLongLong(&activityOk);
        const qint64 client = fields.value(1).toLongLong(&pidOk);
        if (activityOk && pidOk && client > 1 && activity > latest) {
            latest = activity;
            pid = client;
        }
    }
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
    if (!isOwnSocket(socket))
        return false;
    const auto run = [&](const char *command) {
        const auto result = runner.run(
            tmux, { QStringLiteral("-S"), socket, QLatin1StringView(command), QStringLiteral("-t"), pane });
        return result && result->exitCode == 0;
    };
    return run("select-window") && run("select-pane");
}

bool focusKittyWindow(const ProcessRunner &runner, const QString &socket, qint64 window)
{
    if (socket.startsWith(QStringLiteral("unix:/")) && !isOwnSocket(socket.sliced(5)))
        return false;
    const auto result = runner.run(QStringLiteral("kitty"),
        { QStringLiteral("@"), QStringLiteral("--to"), socket, QStringLiteral("focus-window"),
            QStringLiteral("--match"), QStringLiteral("id:") + QString::number(window) });
    return result && result->exitCode == 0;
}

bool activateWeztermPane(const ProcessRunner &runner, qint64 pane)
{
    const auto result = runner.run(QStringLiteral("wezterm"),
        { QStringLiteral("cli"), QStringLiteral("activate-pane"), QStringLiteral("--pane-id"), QString::number(pane) });
    return result && result->exitCode == 0;
}

void selectPaneInBackground(QObject *context, std::shared_ptr<const ProcessRunner> runner,
                            const SenderWindow::Location &where)
{
    if (where.tmuxSocket && where.tmuxPane)
        runInBackground(
            context, [runner, socket = *where.tmuxSocket, pane = *where.tmuxPane] {
                return selectTmuxPane(*runner, socket, pane);
            },
            [](bool) {});
    if (where.kittyWindow && where.kittySocket)
        runInBackground(
            context, [runner, socket = *where.kittySocket, window = *where.kittyWindow] {
                return focusKittyWindow(*runner, socket, window);
            },
            [](bool) {});
    if (where.weztermPane)
        runInBackground(
            context, [runner, pane = *where.weztermPane] { return activateWeztermPane(*runner, pane); }, [](bool) {});
}

} // namespace TerminalPanes
