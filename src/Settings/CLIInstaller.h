#pragma once
// Installs the brell command for everyone: links /usr/local/bin/brell to the
// installed executable, asking for administrator rights through pkexec. The
// privileged command runs without blocking the caller's event loop.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CLIInstaller : public QObject {
    Q_OBJECT
public:
    // How a finished program ended: its exit code (-1 when it could not be
    // started or crashed) and what it wrote to standard error (or why it
    // could not be started).
    struct Outcome {
        int exitCode = -1;
        QString errorText;
    };
    // Runs program with arguments and calls done once, on the caller's thread,
    // when it has ended. Injected so that tests never run the real pkexec.
    using Runner = std::function<void(
        const QString &program, const QStringList &arguments, std::function<void(const Outcome &)> done)>;

    static constexpr QStringView linkPath { u"/usr/local/bin/brell" };

    // executable: the running application's executable ("" when unknown).
    CLIInstaller(QString executable, Runner runner, QObject *parent = nullptr);

    // The runner that starts the program with QProcess.
    static Runner processRunner();

    // Why the executable cannot be linked (not found, not an installed copy);
    // none when it can.
    static std::optional<QString> refusal(const QString &executable);
    // The shell command that makes the link; the path is single-quoted.
    static QString command(const QString &executable);

    // Starts the installation; `finished` follows with none on success or the
    // text to show. A second call while one runs is ignored.
    void install();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void finished(const std::optional<QString> &failure);

private:
    QString m_executable;
    Runner m_runner;
    bool m_running = false;
};
