/*
 * Connects, disconnects or queries five coding agents through one shared routine. Each public
 * handler fills an Agent record with the texts, the hook file's path and two callbacks, then
 * passes it to connectCommand() with the arguments. That routine checks the words, resolves the
 * port, calls the agent's write callback and turns the outcome into a message and an exit status.
 * The optional port carries the direction: a value means install, an empty one means uninstall.
 */
#include "CLI/ConnectCommands.h"

#include "CLI/CLI.h"
#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"
#include "Integrations/Agents/CopilotCli.h"
#include "Integrations/Agents/GeminiCli.h"
#include "Integrations/Agents/OpenCode.h"

#include <QFileInfo>

#include <functional>

namespace CLI {

namespace {

// Filled by position in the handlers below, so a new field has to go at the end with a default, as
// `what` does, or each initialiser must change with it.
struct Agent {
    QString command; // the command word, for messages
    QString name; // how messages name the agent
    QString file; // its hook file
    QString addedTail; // what follows the path in the "added" message
    bool keepsBackup; // whether the message names the backup of the file
    std::function<bool()> isInstalled;
    // An empty result means success; otherwise the error's description is what the user sees.
    std::function<std::optional<ClaudeCode::WriteError>(std::optional<int>)> write;
    QString what = QStringLiteral("hooks"); // what connect adds
};

// Returns 0 when done, 1 when the port, the socket or the write fails, and 2 for wrong usage. Both
// usage checks come before the write, so a mistyped command leaves the hook file alone.
int connectCommand(const Agent &agent, const QStringList &arguments)
{
    // value(0) gives an empty string when there are no arguments, where indexing would be out of
    // range.
    const QString word = arguments.value(0);
    if (arguments.size() > 1) {
        writeErr(QStringLiteral("brell %1: unexpected argument '%2'\nusage: brell %1 connect|disconnect|status\n")
                     .arg(agent.command, arguments[1]));
        return 2;
    }
    if (arguments.isEmpty() || word == u"status") {
        writeOut(agent.isInstalled() ? QStringLiteral("connected\n") : QStringLiteral("not connected\n"));
        return 0;
    }
    const bool connecting = word == u"connect";
    if (!connecting && word != u"disconnect") {
        writeErr(QStringLiteral("usage: brell %1 connect|disconnect|status\n").arg(agent.command));
        return 2;
    }
    const QString path = QFileInfo(agent.file).absoluteFilePath();
    // Stays empty for disconnect, which therefore still works when the configured port is out of
    // range.
    std::optional<int> hookPort;
    if (connecting) {
        // A port no curl can reach would install hooks that silently never report.
        const qint64 resolved = port();
        // Checked while still 64 bits wide: 70000 is refused here, and the narrowing to int below
        // cannot change the value.
        if (resolved < 1 || resolved > 65535) {
            writeErr(QStringLiteral("brell %1: port %2 is out of range (1-65535)\n").arg(agent.command).arg(resolved));
            return 1;
        }
        hookPort = int(resolved);
        if (const auto problem = ClaudeCode::hookSocketProblem()) {
            writeErr(QStringLiteral("brell %1: %2\n").arg(agent.command, *problem));
            return 1;
        }
    }
    // The writer keeps the file as it was once, and only when there was one.
    const QString backup = agent.file + QStringLiteral(".tarnwick-backup");
    // Has to be read before the write. Looking only afterwards could not tell a backup made by
    // this run from one left by an earlier connect, and the message would announce the old one
    // again.
    const bool backedUpBefore = QFileInfo::exists(backup);
    if (const auto error = agent.write(hookPort)) {
        writeErr(QStringLiteral("brell %1: %2\n").arg(agent.command, error->description));
        return 1;
    }
    const bool backedUpNow = !backedUpBefore && QFileInfo::exists(backup);
    const QString backupNote = agent.keepsBackup && backedUpNow
        ? QStringLiteral(" (backup: %1)").arg(QFileInfo(backup).fileName())
        : QString();
    // With a new backup this reads, for example, "Claude Code hooks added to
    // /home/u/.claude/settings.json (backup: settings.json.tarnwick-backup)".
    if (connecting)
        writeOut(agent.name + u' ' + agent.what + QStringLiteral(" added to ") + path + backupNote + agent.addedTail
            + QLatin1Char('\n'));
    else
        writeOut(agent.name + u' ' + agent.what + QStringLiteral(" removed from ") + path + QLatin1Char('\n'));
    return 0;
}

} // namespace

int claude(const QStringList &arguments)
{
    return connectCommand(
        { QStringLiteral("claude"), QStringLiteral("Claude Code"), ClaudeCode::settingsPath(), QString(), true,
            &ClaudeCode::isInstalled,
            [](std::optional<int> port) { return port ? ClaudeCode::install(*port) : ClaudeCode::uninstall(); } },
        arguments);
}

int codex(const QStringList &arguments)
{
    // Captured by reference and set by install while connectCommand() runs, so it is read only
    // after that call has returned. Uninstall leaves it false.
    bool trustLost = false;
    const int status
        = connectCommand({ QStringLiteral("codex"), QStringLiteral("Codex"), Codex::hooksPath(),
                             QStringLiteral(". Open Codex and run /hooks to trust them."), false, &Codex::isInstalled,
                             [&trustLost](std::optional<int> port) {
                                 return port ? Codex::install(*port, &trustLost) : Codex::uninstall();
                             } },
            arguments);
    // Codex skips hooks whose text changed until they are trusted again.
    if (status == 0 && trustLost)
        writeOut(QStringLiteral("Codex hooks updated · run /hooks in Codex to trust them again\n"));
    return status;
}

int copilot(const QStringList &arguments)
{
    return connectCommand(
        { QStringLiteral("copilot"), QStringLiteral("Copilot CLI"), CopilotCli::hooksPath(), QString(), false,
            &CopilotCli::isInstalled,
            [](std::optional<int> port) { return port ? CopilotCli::install(*port) : CopilotCli::uninstall(); } },
        arguments);
}

int gemini(const QStringList &arguments)
{
    return connectCommand(
        { QStringLiteral("gemini"), QStringLiteral("Gemini CLI"), GeminiCli::settingsPath(), QString(), true,
            &GeminiCli::isInstalled,
            [](std::optional<int> port) { return port ? GeminiCli::install(*port) : GeminiCli::uninstall(); } },
        arguments);
}

int opencode(const QStringList &arguments)
{
    // Overrides `what`, so the messages speak of a plugin instead of hooks.
    return connectCommand(
        { QStringLiteral("opencode"), QStringLiteral("opencode"), OpenCode::pluginPath(),
            QStringLiteral(". It loads when opencode next starts."), false, &OpenCode::isInstalled,
            [](std::optional<int> port) { return port ? OpenCode::install(*port) : OpenCode::uninstall(); },
            QStringLiteral("plugin") },
        arguments);
}

} // namespace CLI
