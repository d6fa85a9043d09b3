#pragma once
// What a screen test needs of the display it runs on, whether a private Xvfb
// or a Wayland compositor with XWayland: the environment for its clients, a
// way to run short commands there, and screenshots.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

class TestDisplay {
public:
    // How long a short command (a screenshot, xdotool, xprop) may take: on a
    // machine busy with parallel builds and test runs, seconds.
    static constexpr int commandTimeoutMs = 30000;

    virtual ~TestDisplay() = default;

    // The environment for programs that should run on this display.
    virtual QProcessEnvironment environment() const = 0;
    // Runs a short command there and returns its standard output (empty on timeout).
    virtual QByteArray run(
        const QString &program, const QStringList &arguments, int timeoutMs = commandTimeoutMs) const = 0;
    // The whole screen as an RGB32 image; null when it cannot be had.
    virtual QImage screenshot(const QString &savePath = {}) const = 0;

    // Saves a screenshot under $TARNWICK_SHOTS (when set) for a person to look at.
    void keepScreenshot(const QImage &image, const QString &name) const
    {
        const QString folder = qEnvironmentVariable("TARNWICK_SHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

protected:
    // A short command in `env`: its standard output, empty when it outlives `timeoutMs`.
    static QByteArray runIn(
        const QProcessEnvironment &env, const QString &program, const QStringList &arguments, int timeoutMs)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return process.readAllStandardOutput();
    }
};
