#pragma once
// A Claude Code permission hook run as the agent runs it: the installed curl
// command in a shell, the hook's JSON on standard input, the reply on output.

#include "Integrations/Agents/ClaudeCodeSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace permission_hook {

using namespace Qt::Literals::StringLiterals;

// The hook command installed for permission requests: waits up to 590 seconds,
// body on standard input, the reply on standard output.
QString permissionCommand(quint16 port)
{
    return ClaudeCode::hookCommand(port, u"PermissionRequest"_s, u"/hooks/claude"_s);
}

QByteArray permissionBody(const QString &session, const QString &command)
{
    const QJsonObject body { { u"session_id"_s, session },
        { u"transcript_path"_s, u"/home/dev/.claude/projects/web/x.jsonl"_s }, { u"cwd"_s, u"/home/dev/web"_s },
        { u"permission_mode"_s, u"default"_s }, { u"hook_event_name"_s, u"PermissionRequest"_s },
        { u"tool_name"_s, u"Bash"_s },
        { u"tool_input"_s, QJsonObject { { u"command"_s, command }, { u"description"_s, u"Run it"_s } } } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// One hook run: the shell and its curl in a process group of their own, so that
// killing the group takes curl too, as when the agent gives up.
class Hook {
public:
    Hook(quint16 port, const QByteArray &body)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"BRELL_APP"_s, u"org.gnome.Terminal"_s);
        m_process.setProcessEnvironment(env);
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(u"/bin/sh"_s, { u"-c"_s, permissionCommand(port) });
        m_process.write(body);
        m_process.closeWriteChannel();
    }
    ~Hook()
    {
        if (m_process.state() != QProcess::NotRunning) {
            kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() { return m_process.waitForStarted(5000); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    void kill() { ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL); }
    QByteArray output() { return m_output += m_process.readAllStandardOutput(); }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace permission_hook

using permission_hook::Hook;
using permission_hook::permissionBody;
using permission_hook::permissionCommand;
