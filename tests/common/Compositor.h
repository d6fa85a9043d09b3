#pragma once
// Real Wayland compositors with XWayland for screen tests, each started by the
// test and stopped by the destructor, plus a Wayland-native window to put
// under and beside the brell.
//
//   if (const QString why = Compositor::missing(Compositor::Kind::Sway); !why.isEmpty())
//       QSKIP(qPrintable(why));
//   Compositor desktop(Compositor::Kind::Sway);
//   QVERIFY2(desktop.ready(), qPrintable(desktop.error()));
//   WaylandTestWindow below(desktop);             // maximised, flat colour
//   QVERIFY(below.waitReady());
//   BrellApp app(desktop, env);                   // X11 clients run on XWayland
//   desktop.click({640, 200});
//   QVERIFY(below.waitFor("press 640 200 1"));
//
// Compositor (a TestDisplay):
//   Kind::KWin    kwin_wayland nested in a private Xvfb (`--x11-display`), with
//                 XWayland. Debian's binary carries cap_sys_resource, which makes
//                 it fail even as root: a copy without it runs, with
//                 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. A private session bus
//                 (KWin registers org.kde.KWin there). Input: xdotool on the Xvfb.
//                 No window decoration, whichever plugin is installed.
//   Kind::Mutter  `mutter --nested --wayland` in a private Xvfb, output sized by
//                 MUTTER_DEBUG_DUMMY_MODE_SPECS, a private session bus. Input:
//                 xdotool on the Xvfb.
//   Kind::GnomeShell  `gnome-shell --nested --wayland` (GNOME Shell 43) in a
//                 private Xvfb with a private session and system bus and
//                 Tarnwick's extension from the build tree, turned on
//                 (tests/common/GnomeShellRig.h); the overview is closed once
//                 it runs. Input: xdotool on the Xvfb.
//   KWin and mutter get a home and XDG folders of their own (configuration,
//   data, cache, state), so neither the user's files nor settings change what
//   they do, and they write nothing there.
//   Kind::Sway    sway on its headless backend (pixman renderer) as user nobody
//                 with its own runtime folder (sway refuses root; a test run by
//                 another user runs it as that user). XWayland lets root in
//                 (xhost si:localuser:root). Input: one lasting virtual
//                 pointer (tests/tools/WaylandTestPointer) and wtype; screenshots
//                 with grim.
//   missing(kind)        why that compositor cannot run here (a program is not
//                        installed); empty when it can. Skip only on this.
//   ready(), error()     started; or why not (with the end of its log).
//   size()               the output's size in pixels (one output at 0,0).
//   waylandDisplay()     the socket's absolute path: WAYLAND_DISPLAY for clients
//                        of any user, whatever their XDG_RUNTIME_DIR.
//   x11Display()         XWayland's DISPLAY; hostDisplay() the Xvfb (nested only).
//   environment()        for clients: DISPLAY (XWayland), XAUTHORITY if any,
//                        WAYLAND_DISPLAY, SWAYSOCK (sway), the private bus
//                        (nested), no QT_QPA_PLATFORM.
//   sessionBus()         DBUS_SESSION_BUS_ADDRESS of the private bus (nested), or empty.
//   screenshot()         the output as the compositor shows it (mutter and KWin
//                        draw their cursor into it: move the pointer aside first).
//   start(program, args) a program that lives as long as the compositor.
//   movePointer(p), click(p, button), pressButton(b), releaseButton(b)
//                        output pixels; buttons 1 left, 2 middle, 3 right.
//                        Nested mutter 43 may hand a Wayland window its first
//                        moves late, so the first press there can report where
//                        the pointer entered: check where presses land on KWin
//                        and sway, and only that they land on mutter.
//   key("ctrl+alt+space") keys by keysym name, modifiers before the last "+".
//   swaymsg(arguments)   a sway command as its user would give it (sway only).
//   addOutput()          sway only: one more headless output (`swaymsg
//                        create_output`), as large as the first, placed to the
//                        right of the others; its name ("HEADLESS-2") or empty.
//   startPortal()        KWin only: Plasma's desktop portal on the private bus
//                        (xdg-desktop-portal with xdg-desktop-portal-kde 5.27,
//                        whose global shortcuts KWin's in-process kglobalaccel
//                        serves), as Plasma 5 sets it up (XDG_CURRENT_DESKTOP=KDE,
//                        KDE_SESSION_VERSION=5). An xdg-open of the rig's own
//                        notes what the portal opens: openedUrls().
//
// WaylandTestWindow: tests/tools/WaylandTestWindow with QT_QPA_PLATFORM=wayland,
// maximised (window pixels are output pixels), frameless, one flat colour.
//   WaylandTestWindow(desktop, {"--colour", "#c04040", "--app-id", "org.example.Term"})
//   waitReady()           its first frame is up; size() the size it last reported.
//   mark(); waitFor(prefix, ms)   the first report after the mark (or the last
//                         one found) that starts with prefix: "press X Y B",
//                         "enter X Y", "leave", "active 1|0", "state fullscreen"...
//   reports()             every line so far; count(prefix) how many start so.
//   isActive()            its last "active" report says active.
//   send("fullscreen" | "normal" | "maximized")

#include "common/GnomeShellRig.h"
#include "common/TestDisplay.h"
#include "common/Xvfb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

class Compositor : public TestDisplay {
public:
    enum class Kind { KWin, Mutter, Sway, GnomeShell };
    struct Options {
        int width = 1280;
        int height = 800;
    };

    static QString name(Kind kind)
    {
        switch (kind) {
        case Kind::KWin:
            return QStringLiteral("kwin");
        case Kind::Mutter:
            return QStringLiteral("mutter");
        case Kind::Sway:
            return QStringLiteral("sway");
        case Kind::GnomeShell:
            return QStringLiteral("gnome-shell");
        }
        return {};
    }

    // Why `kind` cannot run here; empty when every program it needs is installed.
    static QString missing(Kind kind)
    {
        QStringList programs { QStringLiteral("Xwayland") };
        switch (kind) {
        case Kind::KWin:
            programs << QStringLiteral("kwin_wayland") << QStringLiteral("Xvfb") << QStringLiteral("xdotool")
                     << QStringLiteral("import") << QStringLiteral("dbus-daemon") << QStringLiteral("dbus-send");
            break;
        case Kind::Mutter:
            programs << QStringLiteral("mutter") << QStringLiteral("Xvfb") << QStringLiteral("xdotool")
                     << QStringLiteral("import") << QStringLiteral("dbus-daemon");
            break;
        case Kind::GnomeShell:
            programs << QStringLiteral("gnome-shell") << QStringLiteral("gjs") << QStringLiteral("gdbus")
                     << QStringLiteral("Xvfb") << QStringLiteral("xdotool") << QStringLiteral("import")
                     << QStringLiteral("dbus-daemon") << QStringLiteral("xdpyinfo");
            break;
        case Kind::Sway:
            programs << QStringLiteral("sway") << QStringLiteral("setpriv") << QStringLiteral("grim")
                     << QStringLiteral("wtype") << QStringLiteral("xhost");
            break;
        }
        for (const QString &program : programs) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                return QStringLiteral("%1 is not installed (needed for %2)").arg(program, name(kind));
        }
        const QString plugin
            = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
        if (!QFile::exists(plugin))
            return QStringLiteral("Qt's Wayland platform plugin is not installed (qt6-wayland)");
        return {};
    }

    // Why startPortal() cannot run here; empty when it can.
    static QString missingPortal()
    {
        for (const QString &program : { QStringLiteral("/usr/libexec/xdg-desktop-portal"),
                 QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde") })
            if (!QFileInfo(program).isExecutable())
                return program + QStringLiteral(" is not installed (xdg-desktop-portal, xdg-desktop-portal-kde)");
        return {};
    }

    explicit Compositor(Kind kind)
        : Compositor(kind, Options {})
    {
    }
    Compositor(Kind kind, const Options &options)
        : m_kind(kind)
        , m_size(options.width, options.height)
    {
        if (!m_runtime.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        m_sessionFile = m_runtime.path() + QStringLiteral("/session.env");
        m_logFile = m_runtime.path() + QStringLiteral("/compositor.log");
        switch (kind) {
        case Kind::KWin:
        case Kind::Mutter:
            startNested();
            break;
        case Kind::Sway:
            startSway();
            break;
        case Kind::GnomeShell:
            startGnomeShell();
            break;
        }
    }

    ~Compositor() override
    {
        if (const QString keep = qEnvironmentVariable("TARNWICK_COMPOSITOR_LOG"); !keep.isEmpty())
            QFile::copy(m_logFile, keep);
        // The compositor first (its clients see it go), then the tools, then the host.
        if (m_compositor)
            stop(m_compositor.get());
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
            stop(it->get());
        m_host.reset();
    }

    Compositor(const Compositor &) = delete;
    Compositor &operator=(const Compositor &) = delete;

    Kind kind() const { return m_kind; }
    bool ready() const { return m_ready; }
    QString error() const
    {
        QFile log(m_logFile);
        QByteArray tail;
        if (log.open(QIODevice::ReadOnly))
            tail = log.readAll().right(1500);
        return QStringLiteral("%1 did not start: %2\n%3").arg(name(m_kind), m_error, QString::fromUtf8(tail));
    }
    QSize size() const { return m_size; }
    QString waylandDisplay() const { return m_waylandDisplay; }
    QString x11Display() const { return m_env.value(QStringLiteral("DISPLAY")); }
    QString hostDisplay() const { return m_host ? m_host->display() : QString(); }
    QString sessionBus() const { return m_env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); }
    QProcessEnvironment environment() const override { return m_env; }

    QByteArray run(
        const QString &program, const QStringList &arguments, int timeoutMs = commandTimeoutMs) const override
    {
        return runIn(m_env, program, arguments, timeoutMs);
    }

    QImage screenshot(const QString &savePath = {}) const override
    {
        QImage image;
        if (m_host) {
            image = m_host->screenshot();
        } else {
            const QByteArray png
                = run(QStringLiteral("grim"), { QStringLiteral("-t"), QStringLiteral("png"), QStringLiteral("-") });
            image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        }
        if (!savePath.isEmpty())
            image.save(savePath);
        return image;
    }

    QProcess *start(const QString &program, const QStringList &arguments) { return spawn(program, arguments, m_env); }

    bool movePointer(const QPoint &at)
    {
        if (m_host) {
            if (!m_host->xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) }))
                return false;
            // The nested compositor reads the host's events in its own time.
            QTest::qWait(100);
            return true;
        }
        return pointerCommand(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()));
    }
    bool pressButton(int button) { return buttonCommand(QStringLiteral("mousedown"), QStringLiteral("down"), button); }
    bool releaseButton(int button) { return buttonCommand(QStringLiteral("mouseup"), QStringLiteral("up"), button); }
    bool click(const QPoint &at, int button = 1)
    {
        return movePointer(at) && buttonCommand(QStringLiteral("click"), QStringLiteral("click"), button);
    }

    // `swaymsg ARGUMENTS` as the compositor's own user (sway only): what a
    // user's key binding would do. Its output; empty when it failed.
    QByteArray swaymsg(const QStringList &arguments) const
    {
        const QStringList sockets
            = QDir(m_runtime.path()).entryList({ QStringLiteral("sway-ipc.*.sock") }, QDir::System);
        if (m_kind != Kind::Sway || sockets.isEmpty())
            return {};
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("SWAYSOCK"), m_runtime.path() + QLatin1Char('/') + sockets.first());
        const QStringList command = asSwayUser(QStringList { QStringLiteral("swaymsg") } + arguments);
        return runIn(env, command.first(), command.mid(1), commandTimeoutMs);
    }

    QString addOutput()
    {
        if (m_kind != Kind::Sway || swaymsg({ QStringLiteral("create_output") }).isEmpty())
            return {};
        ++m_outputs;
        const QString name = QStringLiteral("HEADLESS-%1").arg(m_outputs);
        const QByteArray placed = swaymsg({ QStringLiteral("output"), name, QStringLiteral("resolution"),
            QStringLiteral("%1x%2").arg(m_size.width()).arg(m_size.height()), QStringLiteral("position"),
            QString::number(m_size.width() * (m_outputs - 1)), QStringLiteral("0") });
        return placed.contains("true") ? name : QString();
    }

    // Plasma's portal on the private bus (KWin only); false when it did not come up.
    bool startPortal()
    {
        if (m_kind != Kind::KWin || !m_ready)
            return false;
        const QString bin = m_runtime.path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        QFile open(bin + QStringLiteral("/xdg-open"));
        if (!open.open(QIODevice::WriteOnly))
            return false;
        open.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n").arg(openedLog()).toUtf8());
        open.close();
        open.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        // The backend first, with this environment: started by the bus it
        // would get the bus's, which names no display.
        const QString backend = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");
        QProcess *kde = spawn(backend, {}, env, true);
        if (!waitForName(QStringLiteral("org.freedesktop.impl.portal.desktop.kde"), 15000, kde))
            return false;
        QProcess *frontend = spawn(QStringLiteral("/usr/libexec/xdg-desktop-portal"), {}, env, true);
        return waitForName(QStringLiteral("org.freedesktop.portal.Desktop"), 15000, frontend);
    }
    // What the portal asked xdg-open to open, one entry each.
    QStringList openedUrls() const
    {
        QFile log(openedLog());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Whether `name` has an owner on the private bus.
    bool hasBusName(const QString &name) const
    {
        return run(QStringLiteral("dbus-send"),
            { QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name })
            .contains("boolean true");
    }

    // Keys by keysym name: "Escape", "ctrl+alt+space".
    bool key(const QString &combination)
    {
        if (m_host)
            return m_host->xdotool({ QStringLiteral("key"), combination });
        QStringList parts = combination.split(QLatin1Char('+'));
        const QString last = parts.takeLast();
        QStringList arguments;
        for (QString modifier : parts) {
            if (modifier == QLatin1String("super"))
                modifier = QStringLiteral("logo");
            arguments << QStringLiteral("-M") << modifier;
        }
        arguments << QStringLiteral("-k") << last;
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            arguments << QStringLiteral("-m") << (*it == QLatin1String("super") ? QStringLiteral("logo") : *it);
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral("wtype"), arguments);
        return process.waitForFinished(commandTimeoutMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

private:
    static constexpr uid_t nobody = 65534;

    // A command as sway's user: nobody when the test runs as root, else the
    // test's own user.
    static QStringList asSwayUser(const QStringList &command)
    {
        if (::geteuid() != 0)
            return command;
        return QStringList { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups") }
        + command;
    }

    static void stop(QProcess *process)
    {
        if (process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }

    // With `logged` its output goes to the compositor's log (error() shows its end).
    QProcess *spawn(
        const QString &program, const QStringList &arguments, const QProcessEnvironment &env, bool logged = false)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        if (logged) {
            process->setStandardOutputFile(m_logFile, QIODevice::Append);
            process->setStandardErrorFile(m_logFile, QIODevice::Append);
        }
        process->start(program, arguments);
        process->waitForStarted(5000);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    QString openedLog() const { return m_runtime.path() + QStringLiteral("/opened.log"); }

    bool waitForName(const QString &name, int ms, const QProcess *owner) const
    {
        QElapsedTimer clock;
        clock.start();
        while (!hasBusName(name)) {
            if (clock.elapsed() > ms || owner->state() != QProcess::Running)
                return false;
            QTest::qWait(100);
        }
        return true;
    }

    // A script the compositor starts as its client once XWayland is up: it
    // writes the environment the compositor gives its clients. With `stay` it
    // then lives as long as its parent (mutter ends when its program ends).
    QString writeProbe(const QString &before, bool stay)
    {
        const QString path = m_runtime.path() + QStringLiteral("/probe");
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            return {};
        const QString tmp = m_sessionFile + QStringLiteral(".tmp");
        QString script = QStringLiteral("#!/bin/sh\n%1env > '%2' && mv '%2' '%3'\n").arg(before, tmp, m_sessionFile);
        if (stay)
            script += QStringLiteral("while kill -0 $PPID 2>/dev/null; do sleep 0.5; done\n");
        probe.write(script.toUtf8());
        probe.close();
        probe.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther);
        return path;
    }

    // Waits for the probe's report and takes the client environment from it.
    bool waitForSession(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(m_sessionFile)) {
            if (m_compositor->state() != QProcess::Running) {
                m_error = QStringLiteral("it exited");
                return false;
            }
            if (clock.elapsed() > ms) {
                m_error = QStringLiteral("no session within %1 ms").arg(ms);
                return false;
            }
            QTest::qWait(50);
        }
        QFile file(m_sessionFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QProcessEnvironment session;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                session.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_env.insert(QStringLiteral("DISPLAY"), session.value(QStringLiteral("DISPLAY")));
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
        // sway tells its clients where its IPC socket is.
        if (const QString ipc = session.value(QStringLiteral("SWAYSOCK")); !ipc.isEmpty())
            m_env.insert(QStringLiteral("SWAYSOCK"), ipc);
        else
            m_env.remove(QStringLiteral("SWAYSOCK"));
        if (const QString xauth = session.value(QStringLiteral("XAUTHORITY")); !xauth.isEmpty())
            m_env.insert(QStringLiteral("XAUTHORITY"), xauth);
        else
            m_env.remove(QStringLiteral("XAUTHORITY"));
        if (m_host)
            m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                m_host->environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
        if (m_env.value(QStringLiteral("DISPLAY")).isEmpty()) {
            m_error = QStringLiteral("no XWayland display");
            return false;
        }
        return true;
    }

    // XWayland answers once a client can draw there.
    bool waitForXWayland(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!run(QStringLiteral("xdpyinfo"), {}, 3000).contains("name of display")) {
            if (clock.elapsed() > ms) {
                m_error = QStringLiteral("XWayland does not answer on %1").arg(x11Display());
                return false;
            }
            QTest::qWait(100);
        }
        return true;
    }

    // A home and XDG folders for the compositor alone. KWin draws no window
    // decoration: an installed plugin (Breeze on every Plasma machine) would
    // put a title bar on every window.
    bool makePrivateHome(QProcessEnvironment &env)
    {
        const QString home = m_runtime.path() + QStringLiteral("/home");
        const std::pair<const char *, const char *> folders[]
            = { { "HOME", "" }, { "XDG_CONFIG_HOME", "/.config" }, { "XDG_DATA_HOME", "/.local/share" },
                  { "XDG_CACHE_HOME", "/.cache" }, { "XDG_STATE_HOME", "/.local/state" } };
        for (const auto &[name, folder] : folders) {
            const QString path = home + QLatin1StringView(folder);
            QDir().mkpath(path);
            env.insert(QLatin1StringView(name), path);
        }
        QFile kwinrc(home + QStringLiteral("/.config/kwinrc"));
        if (!kwinrc.open(QIODevice::WriteOnly) || kwinrc.write("[org.kde.kdecoration2]\nNoPlugin=true\n") < 0) {
            m_error = QStringLiteral("cannot write its configuration");
            return false;
        }
        return true;
    }

    void startNested()
    {
        Xvfb::Options hostOptions;
        hostOptions.width = m_size.width();
        hostOptions.height = m_size.height();
        hostOptions.dbus = true;
        m_host = std::make_unique<Xvfb>(hostOptions);
        if (!m_host->ready()) {
            m_error = QStringLiteral("no Xvfb");
            return;
        }
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        const QString socket = QStringLiteral("wayland-test");
        m_waylandDisplay = m_runtime.path() + QLatin1Char('/') + socket;
        const QString probe = writeProbe({}, m_kind == Kind::Mutter);
        QProcessEnvironment env = m_host->environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!makePrivateHome(env))
            return;
        QString program;
        QStringList arguments;
        if (m_kind == Kind::KWin) {
            // A copy has no file capabilities: the kernel's refusal of
            // cap_sys_resource without a user session no longer stops it.
            program = m_runtime.path() + QStringLiteral("/kwin_wayland");
            if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), program)) {
                m_error = QStringLiteral("cannot copy kwin_wayland");
                return;
            }
            QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            env.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
            env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q"));
            arguments = { QStringLiteral("--x11-display"), m_host->display(), QStringLiteral("--xwayland"),
                QStringLiteral("--socket"), socket, QStringLiteral("--width"), QString::number(m_size.width()),
                QStringLiteral("--height"), QString::number(m_size.height()), QStringLiteral("--no-lockscreen"),
                probe };
        } else {
            program = QStandardPaths::findExecutable(QStringLiteral("mutter"));
            env.insert(QStringLiteral("MUTTER_DEBUG_DUMMY_MODE_SPECS"),
                QStringLiteral("%1x%2").arg(m_size.width()).arg(m_size.height()));
            arguments = { QStringLiteral("--nested"), QStringLiteral("--wayland"), QStringLiteral("--wayland-display"),
                socket, QStringLiteral("--"), probe };
        }
        m_compositor = std::make_unique<QProcess>();
        m_compositor->setProcessEnvironment(env);
        m_compositor->setStandardOutputFile(m_logFile);
        m_compositor->setStandardErrorFile(m_logFile, QIODevice::Append);
        m_compositor->start(program, arguments);
        if (!m_compositor->waitForStarted(5000)) {
            m_error = QStringLiteral("cannot run %1").arg(program);
            return;
        }
        m_ready = waitForSession(60000) && waitForXWayland(30000);
    }

    void startGnomeShell()
    {
        Xvfb::Options hostOptions;
        hostOptions.width = m_size.width();
        hostOptions.height = m_size.height();
        hostOptions.dbus = true;
        m_host = std::make_unique<Xvfb>(hostOptions);
        if (!m_host->ready()) {
            m_error = QStringLiteral("no Xvfb");
            return;
        }
        // The test's own runtime folder, which the bus's dconf service was
        // started with: the shell and the application must read the
        // settings that service writes (dconf tells its readers through a
        // file there), or a change of enabled extensions may never reach the shell.
        const QString runtime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
            ? m_runtime.path()
            : qEnvironmentVariable("XDG_RUNTIME_DIR");
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        QProcess *systemBus = spawn(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1") },
            m_host->environment());
        systemBus->setReadChannel(QProcess::StandardOutput);
        while (!systemBus->canReadLine() && systemBus->waitForReadyRead(10000)) { }
        const QString systemAddress = QString::fromUtf8(systemBus->readLine().trimmed());
        if (systemAddress.isEmpty()) {
            m_error = QStringLiteral("no system bus");
            return;
        }
        const QProcessEnvironment env
            = GnomeShellRig::shellEnvironment(m_host->environment(), runtime, systemAddress, m_size);
        GnomeShellRig::enableAtStart(env);
        m_compositor = std::make_unique<QProcess>();
        m_compositor->setProcessEnvironment(env);
        m_compositor->setStandardOutputFile(m_logFile);
        m_compositor->setStandardErrorFile(m_logFile, QIODevice::Append);
        m_compositor->start(QStandardPaths::findExecutable(QStringLiteral("gnome-shell")),
            { QStringLiteral("--nested"), QStringLiteral("--wayland") });
        if (!m_compositor->waitForStarted(5000)) {
            m_error = QStringLiteral("cannot run gnome-shell");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        bool nudged = false;
        while (GnomeShellRig::extensionState(env) != 1) {
            if (m_compositor->state() != QProcess::Running) {
                m_error = QStringLiteral("it exited");
                return;
            }
            if (clock.elapsed() > 30000) {
                m_error = QStringLiteral("the extension does not run within 30 s (state %1)")
                              .arg(GnomeShellRig::extensionState(env));
                QFile log(m_logFile);
                if (log.open(QIODevice::ReadOnly))
                    for (const QByteArray &line : log.readAll().split('\n'))
                        if (line.contains("JS ERROR") || line.contains("xtension") || line.contains("Xwayland"))
                            m_error += QLatin1Char('\n') + QString::fromUtf8(line);
                return;
            }
            // Loaded but not started a while after the shell came up: turn it
            // on as GNOME's Extensions app would.
            if (!nudged && clock.elapsed() > 5000 && GnomeShellRig::extensionState(env) > 1) {
                GnomeShellRig::setExtensionEnabled(env, false);
                nudged = GnomeShellRig::setExtensionEnabled(env, true);
            }
            QTest::qWait(50);
        }
        m_waylandDisplay = runtime + QStringLiteral("/wayland-0");
        m_env = m_host->environment();
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_env.insert(QStringLiteral("DISPLAY"), GnomeShellRig::xwaylandDisplay(m_logFile));
        m_env.insert(QStringLiteral("XAUTHORITY"), GnomeShellRig::xauthority(runtime));
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
        m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        if (x11Display().isEmpty()) {
            m_error = QStringLiteral("no XWayland display in its log");
            return;
        }
        if (!waitForXWayland(10000))
            return;
        GnomeShellRig::setOverview(m_env, false);
        m_ready = true;
    }

    void startSway()
    {
        const QByteArray runtime = QFile::encodeName(m_runtime.path());
        m_waylandDisplay = m_runtime.path() + QStringLiteral("/wayland-test");
        // XWayland as nobody lets only nobody in, until it is told otherwise.
        const QString probe = writeProbe(QStringLiteral("xhost +si:localuser:root >/dev/null\n"), false);
        const QString config = m_runtime.path() + QStringLiteral("/config");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write its configuration");
            return;
        }
        file.write(QStringLiteral("output HEADLESS-1 resolution %1x%2 position 0 0\n"
                                  "xwayland enable\n"
                                  "default_border none\n"
                                  "focus_follows_mouse no\n"
                                  "exec %3\n")
                       .arg(m_size.width())
                       .arg(m_size.height())
                       .arg(probe)
                       .toUtf8());
        file.close();
        for (const QString &path : { m_runtime.path(), config, probe })
            if (::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), nobody, nobody) != 0) {
                m_error = QStringLiteral("cannot hand %1 to nobody").arg(path);
                return;
            }
        ::chmod(runtime.constData(), 0700);

        // Only what sway needs: nothing of the test's own session leaks in.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), m_runtime.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        m_compositor = std::make_unique<QProcess>();
        m_compositor->setProcessEnvironment(env);
        m_compositor->setStandardOutputFile(m_logFile);
        m_compositor->setStandardErrorFile(m_logFile, QIODevice::Append);
        const QStringList command = asSwayUser({ QStringLiteral("sway"), QStringLiteral("-c"), config });
        m_compositor->start(command.first(), command.mid(1));
        if (!m_compositor->waitForStarted(5000)) {
            m_error = QStringLiteral("cannot run sway");
            return;
        }
        // sway names its socket itself: find it once it is there.
        QElapsedTimer clock;
        clock.start();
        QString socket;
        while (socket.isEmpty() && clock.elapsed() < 30000 && m_compositor->state() == QProcess::Running) {
            for (const QFileInfo &entry : QDir(m_runtime.path()).entryInfoList(QDir::System)) {
                if (entry.fileName().startsWith(QLatin1String("wayland-"))
                    && !entry.fileName().endsWith(QLatin1String(".lock")))
                    socket = entry.absoluteFilePath();
            }
            if (socket.isEmpty())
                QTest::qWait(50);
        }
        if (socket.isEmpty()) {
            m_error = QStringLiteral("no Wayland socket");
            return;
        }
        m_waylandDisplay = socket;
        if (!waitForSession(30000) || !waitForXWayland(30000))
            return;
        // One pointer for the whole run.
        m_pointer = spawn(QCoreApplication::applicationDirPath() + QStringLiteral("/wayland-test-pointer"),
            { QString::number(m_size.width()), QString::number(m_size.height()) }, m_env);
        if (!readLine(m_pointer, "ready", 15000)) {
            m_error = QStringLiteral("no virtual pointer");
            return;
        }
        m_ready = true;
    }

    static bool readLine(QProcess *process, const QByteArray &expected, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (process->canReadLine())
                return process->readLine().trimmed() == expected;
            if (process->state() != QProcess::Running)
                return false;
            process->waitForReadyRead(50);
        }
        return false;
    }

    bool pointerCommand(const QString &command)
    {
        if (!m_pointer || m_pointer->state() != QProcess::Running)
            return false;
        m_pointer->write(command.toUtf8() + '\n');
        return readLine(m_pointer, "ok", 15000);
    }

    bool buttonCommand(const QString &xdotoolVerb, const QString &pointerVerb, int button)
    {
        if (m_host)
            return m_host->xdotool({ xdotoolVerb, QString::number(button) });
        return pointerCommand(QStringLiteral("%1 %2").arg(pointerVerb).arg(button));
    }

    Kind m_kind;
    QSize m_size;
    QTemporaryDir m_runtime;
    QString m_sessionFile;
    QString m_logFile;
    QString m_waylandDisplay;
    QString m_error;
    QProcessEnvironment m_env;
    bool m_ready = false;
    int m_outputs = 1;
    std::unique_ptr<Xvfb> m_host;
    std::unique_ptr<QProcess> m_compositor;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess *m_pointer = nullptr;
};

class WaylandTestWindow {
public:
    explicit WaylandTestWindow(Compositor &desktop, const QStringList &arguments = {})
        : m_desktop(desktop)
    {
        QProcessEnvironment env = desktop.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/wayland-test-window"), arguments);
        m_process.waitForStarted(5000);
    }
    ~WaylandTestWindow()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    WaylandTestWindow(const WaylandTestWindow &) = delete;
    WaylandTestWindow &operator=(const WaylandTestWindow &) = delete;

    bool waitReady(int ms = 30000)
    {
        if (waitFor("ready ", ms, true).isEmpty())
            return false;
        mark();
        return true;
    }
    // The size it last reported.
    QSize size()
    {
        readReports();
        for (auto it = m_reports.crbegin(); it != m_reports.crend(); ++it) {
            const QList<QByteArray> parts = it->split(' ');
            if (parts.size() == 3 && (parts[0] == "ready" || parts[0] == "size"))
                return QSize(parts[1].toInt(), parts[2].toInt());
        }
        return {};
    }

    // The first report starting with `prefix` after the last one found or
    // mark() (or among all of them, with `seen`); empty when none came in time.
    QByteArray waitFor(const QByteArray &prefix, int ms = 15000, bool seen = false)
    {
        QElapsedTimer clock;
        clock.start();
        qsizetype from = seen ? 0 : m_checked;
        do {
            readReports();
            for (qsizetype i = from; i < m_reports.size(); ++i) {
                if (m_reports[i].startsWith(prefix)) {
                    m_checked = i + 1;
                    return m_reports[i];
                }
            }
            from = m_reports.size();
            if (m_process.state() != QProcess::Running)
                return {};
            QTest::qWait(20);
        } while (clock.elapsed() < ms);
        return {};
    }
    // Reports so far are old news for waitFor().
    void mark()
    {
        readReports();
        m_checked = m_reports.size();
    }

    // Whether its last "active" report says it is active (Qt may leave a
    // loss of activation unreported when the seat has no keyboard).
    bool isActive()
    {
        readReports();
        for (auto it = m_reports.crbegin(); it != m_reports.crend(); ++it) {
            if (it->startsWith("active "))
                return *it == "active 1";
        }
        return false;
    }

    QList<QByteArray> reports()
    {
        readReports();
        return m_reports;
    }
    int count(const QByteArray &prefix)
    {
        readReports();
        return int(std::count_if(
            m_reports.cbegin(), m_reports.cend(), [&](const QByteArray &line) { return line.startsWith(prefix); }));
    }
    void send(const QByteArray &command)
    {
        m_process.write(command + '\n');
        m_process.waitForBytesWritten(1000);
    }
    QProcess &process() { return m_process; }

private:
    void readReports()
    {
        while (m_process.canReadLine())
            m_reports.append(m_process.readLine().trimmed());
    }

    Compositor &m_desktop;
    QProcess m_process;
    QList<QByteArray> m_reports;
    qsizetype m_checked = 0;
};
