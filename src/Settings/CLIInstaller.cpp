/*
 * Checks that the running executable is an installed copy, then has a shell link it under elevated
 * rights. install() calls refusal(), builds the shell text with command() and hands it to the
 * injected runner; the outcome comes back through a callback that clears m_running and emits
 * finished. A refusal is emitted before install() returns, so listeners must be connected, and
 * their own state set, before the call.
 */
#include "Settings/CLIInstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

CLIInstaller::CLIInstaller(QString executable, Runner runner, QObject *parent)
    : QObject(parent)
    , m_executable(std::move(executable))
    , m_runner(std::move(runner))
{
}

CLIInstaller::Runner CLIInstaller::processRunner()
{
    return [](const QString &program, const QStringList &arguments, std::function<void(const Outcome &)> done) {
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setStandardOutputFile(QProcess::nullDevice());
        // Both handlers share the one callback, as either may be the one to report.
        auto finish = std::make_shared<std::function<void(const Outcome &)>>(std::move(done));
        QObject::connect(
            process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
                const QString text = QString::fromLocal8Bit(process->readAllStandardError());
                (*finish)({ status == QProcess::NormalExit ? code : -1, text });
                process->deleteLater();
            });
        QObject::connect(
            process, &QProcess::errorOccurred, process, [process, program, finish](QProcess::ProcessError error) {
                // A program that never started emits no finished signal, so it is reported here. A
                // crash emits both signals and is left to the other handler, which keeps done to a
                // single call.
                if (error != QProcess::FailedToStart)
                    return;
                (*finish)({ -1, QStringLiteral("Could not run %1: %2").arg(program, process->errorString()) });
                process->deleteLater();
            });
        process->start(program, arguments);
    };
}

std::optional<QString> CLIInstaller::refusal(const QString &executable)
{
    const QFileInfo file(executable);
    if (executable.isEmpty() || !file.isFile())
        return QStringLiteral("Can't find the app binary");
    // An installed copy sits in the bin folder of an install prefix; a build
    // tree's bin folder has the build's cache beside it.
    const QDir folder = QFileInfo(file.canonicalFilePath()).dir();
    // Links are resolved first: for /usr/bin/app the folder is /usr/bin and cdUp() moves prefix to
    // /usr, where the cache file is looked for.
    QDir prefix = folder;
    if (folder.dirName() != QLatin1StringView("bin") || !prefix.cdUp()
        || prefix.exists(QStringLiteral("CMakeCache.txt")))
        return QStringLiteral("Run an installed Tarnwick to install the CLI");
    return std::nullopt;
}

QString CLIInstaller::command(const QString &executable)
{
    QString quoted = executable;
    // A single quote can't be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and reopens it: it's becomes it'\''s.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QStringLiteral("mkdir -p /usr/local/bin && ln -sf '") + quoted + QStringLiteral("' ") + linkPath.toString();
}

void CLIInstaller::install()
{
    if (m_running)
        return;
    if (const auto why = refusal(m_executable)) {
        Q_EMIT finished(why);
        return;
    }
    // Set before the runner starts, so that an outcome reported within the call still ends with
    // the flag cleared.
    m_running = true;
    const QString target = QFileInfo(m_executable).canonicalFilePath();
    // The installer may be destroyed while the prompt is open; the callback then does nothing.
    QPointer<CLIInstaller> self(this);
    // The command is one argument of its own: no further quoting applies.
    m_runner(QStringLiteral("pkexec"), { QStringLiteral("/bin/sh"), QStringLiteral("-c"), command(target) },
        [self](const Outcome &outcome) {
            if (!self)
                return;
            // Cleared before the signal, so a slot may start another installation.
            self->m_running = false;
            if (outcome.exitCode == 0) {
                Q_EMIT self->finished(std::nullopt);
                return;
            }
            const QString text = outcome.errorText.trimmed();
            Q_EMIT self->finished(text.isEmpty() ? QStringLiteral("Installation cancelled") : text);
        });
}
