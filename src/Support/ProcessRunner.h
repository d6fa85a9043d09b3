#pragma once
// Runs an outside program to its end and hands back its standard output. Behind
// an interface so that tests can stand in for git and gh. Blocking: call it off
// the main thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class ProcessRunner {
public:
    struct Result {
        int exitCode = -1; // -1 when the program crashed
        QByteArray output;
    };

    virtual ~ProcessRunner() = default;
    // Standard output to a pipe, standard error to the null device, the
    // application's environment and working folder. None when the program
    // cannot be started.
    virtual std::optional<Result> run(const QString &program, const QStringList &arguments) const = 0;
    // The same with descriptors of the application's that the child keeps
    // under their numbers (every other is closed on exec). A runner that
    // starts no real program may ignore them.
    virtual std::optional<Result> runKeeping(
        const QString &program, const QStringList &arguments, const QList<int> &descriptors) const
    {
        Q_UNUSED(descriptors);
        return run(program, arguments);
    }

    // The output as trimmed UTF-8 text. None when the program cannot be
    // started, ends with a code other than 0 or prints nothing.
    std::optional<QString> outputText(
        const QString &program, const QStringList &arguments, const QList<int> &descriptors = {}) const;
};

class SystemProcessRunner final : public ProcessRunner {
public:
    // A program still running after the time limit is killed and counts as
    // failed, so that one hung git or gh cannot stall its caller for good.
    explicit SystemProcessRunner(std::chrono::milliseconds limit = std::chrono::seconds(60))
        : m_limit(limit)
    {
    }
    std::optional<Result> run(const QString &program, const QStringList &arguments) const override;
    std::optional<Result> runKeeping(
        const QString &program, const QStringList &arguments, const QList<int> &descriptors) const override;

private:
    std::chrono::milliseconds m_limit;
};
