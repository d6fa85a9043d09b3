#pragma once
// Real Wayland compositors for the tests of src/Platform/Wayland, each started
// by the test and stopped by the destructor: sway on its headless backend as
// user nobody (it refuses root), and KWin nested on a private Xvfb with a
// private session bus. Each gets a runtime folder of its own, so tests run in
// parallel.

#include "../common/Xvfb.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace WaylandFixture {

// Waits up to `ms` for `path` to exist.
inline bool waitForFile(const QString &path, int ms = 15000)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (QFile::exists(path))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// sway with one headless 1280 x 800 output; `socket()` is the absolute path
// that WAYLAND_DISPLAY may name.
class Sway {
public:
    static constexpr uid_t nobody = 65534;

    Sway()
    {
        if (!m_dir.isValid())
            return;
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        const QString config = m_dir.filePath(QStringLiteral("config"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)
            || file.write("output HEADLESS-1 resolution 1280x800 position 0 0\nxwayland disable\n") < 0)
            return;
        file.close();
        // nobody must reach its config and own its runtime folder (mode 0700).
        ::chmod(qPrintable(m_dir.path()), 0755);
        ::chmod(qPrintable(config), 0644);
        if (::mkdir(qPrintable(m_runtime), 0700) != 0 || ::chown(qPrintable(m_runtime), nobody, nobody) != 0)
            return;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("sway.log")));
        m_process.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QStringLiteral("sway"), QStringLiteral("-c"), config});
        m_ready = m_process.waitForStarted() && waitForFile(socket());
    }
    ~Sway()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    Sway(const Sway &) = delete;
    Sway &operator=(const Sway &) = delete;

    bool ready() const { return m_ready; }
    QString socket() const { return m_runtime + QStringLiteral("/wayland-1"); }
    QString runtime() const { return m_runtime; }

    // Runs `swaymsg COMMAND` as nobody and returns its output.
    QByteArray message(const QStringList &arguments) const
    {
        QProcess swaymsg;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("SWAYSOCK"), ipcSocket());
        swaymsg.setProcessEnvironment(env);
        swaymsg.start(QStringLiteral("setpriv"), QStringList {QStringLiteral("--reuid=65534"),
                                                              QStringLiteral("--regid=65534"),
                                                              QStringLiteral("--clear-groups"),
                                                              QStringLiteral("swaymsg")}
                          + arguments);
        swaymsg.waitForFinished(10000);
        return swaymsg.readAllStandardOutput();
    }

private:
    QString ipcSocket() const
    {
        const QStringList found = QDir(m_runtime).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        return found.isEmpty() ? QString() : m_runtime + u'/' + found.first();
    }

    QTemporaryDir m_dir;
    QString m_runtime;
    QProcess m_process;
    bool m_ready = false;
};

// KWin 5.27 nested on its own Xvfb, with XWayland and a private session bus.
// Debian's binary carries a file capability that makes it fail here even as
// root; a copy (cp drops capabilities) does not.
class NestedKWin {
public:
    NestedKWin() : m_xvfb(Xvfb::Options {1280, 800, {}, {}, true})
    {
        if (!m_xvfb.ready() || !m_dir.isValid())
            return;
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        const QString binary = m_dir.filePath(QStringLiteral("kwin_wayland"));
        if (::mkdir(qPrintable(m_runtime), 0700) != 0
            || !QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), binary))
            return;
        QProcessEnvironment env = m_xvfb.environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("kwin.log")));
        m_process.start(binary, {QStringLiteral("--x11-display"), m_xvfb.display(), QStringLiteral("--socket"),
                                 QStringLiteral("wayland-kwin"), QStringLiteral("--xwayland")});
        m_ready = m_process.waitForStarted() && waitForFile(socket()) && waitForService();
    }
    ~NestedKWin()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    NestedKWin(const NestedKWin &) = delete;
    NestedKWin &operator=(const NestedKWin &) = delete;

    bool ready() const { return m_ready; }
    QString socket() const { return m_runtime + QStringLiteral("/wayland-kwin"); }
    QString runtime() const { return m_runtime; }
    QString busAddress() const
    {
        return m_xvfb.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    // Calls a method of KWin's scripting object; its first reply argument.
    QByteArray scripting(const QString &method, const QStringList &arguments = {}) const
    {
        QStringList args {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                          QStringLiteral("--dest=org.kde.KWin"), QStringLiteral("/Scripting"),
                          QStringLiteral("org.kde.kwin.Scripting.") + method};
        for (const QString &argument : arguments)
            args.append(QStringLiteral("string:") + argument);
        return m_xvfb.run(QStringLiteral("dbus-send"), args).trimmed();
    }

private:
    bool waitForService() const
    {
        for (int waited = 0; waited < 15000; waited += 50) {
            if (scripting(QStringLiteral("isScriptLoaded"), {QStringLiteral("none")}).endsWith("false"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    Xvfb m_xvfb;
    QTemporaryDir m_dir;
    QString m_runtime;
    QProcess m_process;
    bool m_ready = false;
};

// A plain window of the application `appId` (Qt names a Wayland toplevel by
// the desktop file name in force when the window is shown).
inline std::unique_ptr<QRasterWindow> showWindow(const QString &appId)
{
    QGuiApplication::setDesktopFileName(appId);
    auto window = std::make_unique<QRasterWindow>();
    window->resize(400, 300);
    window->show();
    return window;
}

// Runs `Test(compositor)` in this process as a Wayland client of the
// compositor, so that the test's own windows are the ones watched.
template<typename Test, typename Compositor>
int runAsClient(int argc, char **argv)
{
    Compositor compositor;
    if (!compositor.ready()) {
        std::fprintf(stderr, "the compositor did not start\n");
        return 1;
    }
    QTemporaryDir runtime;
    ::chmod(qPrintable(runtime.path()), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    qputenv("WAYLAND_DISPLAY", compositor.socket().toUtf8());
    qputenv("QT_QPA_PLATFORM", "wayland");
    qunsetenv("DISPLAY");
    QGuiApplication app(argc, argv);
    Test test(compositor);
    return QTest::qExec(&test, argc, argv);
}

} // namespace WaylandFixture
