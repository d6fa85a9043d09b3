#include "Support/ProcessRunner.h"

#include "Support/DescriptorLimit.h"

#include <QProcess>

#include <fcntl.h>

std::optional<QString> ProcessRunner::outputText(
    const QString &program, const QStringList &arguments, const QList<int> &descriptors) const
{
    const auto result = descriptors.isEmpty() ? run(program, arguments) : runKeeping(program, arguments, descriptors);
    if (!result || result->exitCode != 0)
        return std::nullopt;
    QString text = QString::fromUtf8(result->output).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<ProcessRunner::Result> SystemProcessRunner::run(
    const QString &program, const QStringList &arguments) const
{
    return runKeeping(program, arguments, {});
}

std::optional<ProcessRunner::Result> SystemProcessRunner::runKeeping(
    const QString &program, const QStringList &arguments, const QList<int> &descriptors) const
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    // git and gh get the descriptor limit the application was started with.
    // The kept descriptors lose close-on-exec in the child only, so that no
    // other child started meanwhile inherits them.
    process.setChildProcessModifier([descriptors] {
        DescriptorLimit::restoreInChild();
        for (const int fd : descriptors)
            ::fcntl(fd, F_SETFD, 0);
    });
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return std::nullopt;
    // waitForFinished keeps reading the pipe into the process's buffer, so a
    // large output cannot stall the child.
    if (!process.waitForFinished(static_cast<int>(m_limit.count()))) {
        process.kill();
        process.waitForFinished(-1);
        return Result { -1, {} };
    }
    const QByteArray output = process.readAllStandardOutput();
    Result result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = output;
    return result;
}
