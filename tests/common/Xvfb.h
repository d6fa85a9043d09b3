#pragma once
// A private X display for screen tests: Xvfb on a display number of its own
// (-displayfd), optionally a window manager and a compositing manager, and a
// private D-Bus session bus. Everything started here is stopped by the
// destructor, so screen tests run in parallel. Children of the test inherit
// DISPLAY and DBUS_SESSION_BUS_ADDRESS through environment().

#include "common/TestDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest/QTest>

#include <memory>
#include <vector>

class Xvfb : public TestDisplay {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        // "openbox" for checks that need EWMH (full screen, activation, stacking).
        QString windowManager;
        // "xcompmgr" for a compositing manager (ARGB windows, glow).
        QString compositor;
        // A private session bus (gnome-keyring, screen saver fakes, AT-SPI).
        bool dbus = false;
    };

    Xvfb()
        : Xvfb(Options {})
    {
    }
    explicit Xvfb(const Options &options)
        : m_options(options)
    {
        auto *server = spawn(QStringLiteral("sh"),
            { QStringLiteral("-c"),
                QStringLiteral("exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 %1x%2x24 "
                               "2>/dev/null")
                    .arg(options.width)
                    .arg(options.height) },
            QProcessEnvironment::systemEnvironment());
        server->setReadChannel(QProcess::StandardOutput);
        while (!server->canReadLine() && server->waitForReadyRead(30000)) { }
        const QByteArray line = server->readLine().trimmed();
        if (line.isEmpty())
            return;
        m_display = QStringLiteral(":") + QString::fromLatin1(line);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_display);
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (options.dbus && !startBus())
            return;
        if (!options.windowManager.isEmpty() && !startAndWait(options.windowManager, {}, "_NET_SUPPORTING_WM_CHECK"))
            return;
        if (!options.compositor.isEmpty() && !startAndWait(options.compositor, {}, "_NET_WM_CM_S0"))
            return;
        m_ready = true;
    }

    ~Xvfb() override
    {
        // Newest first: compositor and window manager before the server.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(3000)) {
                (*it)->kill();
                (*it)->waitForFinished(3000);
            }
        }
    }

    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    bool ready() const { return m_ready; }
    QString display() const { return m_display; }
    // The environment for programs that should run on this display (and bus).
    QProcessEnvironment environment() const override { return m_env; }

    // Runs a short command on this display and returns its standard output.
    QByteArray run(
        const QString &program, const QStringList &arguments, int timeoutMs = commandTimeoutMs) const override
    {
        return runIn(m_env, program, arguments, timeoutMs);
    }

    // Starts a program that lives as long as this display (or until stopped).
    QProcess *start(const QString &program, const QStringList &arguments) { return spawn(program, arguments, m_env); }

    // The whole screen as an image (ImageMagick's import).
    QImage screenshot(const QString &savePath = {}) const override
    {
        const QByteArray png = run(
            QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-") });
        QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        if (!savePath.isEmpty())
            image.save(savePath);
        return image;
    }

    // xdotool on this display; true when it exited 0.
    bool xdotool(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral("xdotool"), arguments);
        return process.waitForFinished(commandTimeoutMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

private:
    QProcess *spawn(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(program, arguments);
        process->waitForStarted(5000);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Starts a display client and waits until the root window shows the
    // property or selection it announces itself with.
    bool startAndWait(const QString &program, const QStringList &arguments, const char *announcement)
    {
        QProcess *process = spawn(program, arguments, m_env);
        if (process->state() != QProcess::Running)
            return false;
        const QString name = QString::fromLatin1(announcement);
        if (name.startsWith(QStringLiteral("_NET_WM_CM_S"))) {
            // A selection, which xprop cannot show: give the compositor a
            // moment to take it, and make sure it did not give up.
            QTest::qWait(500);
            return process->state() == QProcess::Running;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < commandTimeoutMs && process->state() == QProcess::Running) {
            if (run(QStringLiteral("xprop"), { QStringLiteral("-root"), name }).contains("window id"))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    bool startBus()
    {
        QProcess *bus = spawn(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1") },
            m_env);
        bus->setReadChannel(QProcess::StandardOutput);
        while (!bus->canReadLine() && bus->waitForReadyRead(30000)) { }
        const QByteArray address = bus->readLine().trimmed();
        if (address.isEmpty())
            return false;
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        return true;
    }

    Options m_options;
    QString m_display;
    QProcessEnvironment m_env;
    bool m_ready = false;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
