#include "Support/ProcessRunner.h"

#include "Support/DescriptorLimit.h"

#include <QProcess>

std::optional<QString> ProcessRunner::outputText(const QString &program, const QStringList &arguments) const
{
    const auto result = run(program, arguments);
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
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    // git and gh get the descriptor limit the application was started with.
    process.setChildProcessModifier(&DescriptorLimit::restoreInChild);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return std::nullopt;
    // waitForFinished keeps reading the pipe into the process's buffer, so a
    // large output cannot stall the child.
    if (!process.waitForFinished(static_cast<int>(m_limit.count()))) {
        process.kill();
        process.waitForFinished(-1);
        return Result{-1, {}};
    }
    const QByteArray output = process.readAllStandardOutput();
    Result result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = output;
    return result;
}
