#pragma once
// What running GNOME Shell 43 nested on a test's Xvfb takes, for Compositor's
// Kind::GnomeShell: the shell insists on a system bus (a private dbus-daemon
// serves), finds Tarnwick's extension where the build put it (the build
// tree's share folder first in XDG_DATA_DIRS, as a system extension), and
// turns off extensions at its next start when a file left by a shell stopped
// in its first minute says so. XWayland takes the first free display and
// writes its cookie to the newest .mutter-Xwaylandauth.* in the runtime
// folder; the shell starts in the Activities overview. The shell's D-Bus
// interfaces are driven with gdbus, as a user's tools would.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>

namespace GnomeShellRig {

inline const QString extensionUuid = QStringLiteral("tarnwick@tarnwick.dev");

// The build tree's share folder (tests run from build/tests).
inline QString buildShare()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share"));
}

// The environment the shell starts in, from the host display's (session bus
// included) and the private system bus's address.
inline QProcessEnvironment shellEnvironment(
    QProcessEnvironment env, const QString &runtime, const QString &systemBus, const QSize &size)
{
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    env.insert(QStringLiteral("XDG_DATA_DIRS"), buildShare() + QStringLiteral(":/usr/local/share:/usr/share"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(
        QStringLiteral("MUTTER_DEBUG_DUMMY_MODE_SPECS"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The file a shell stopped early leaves would turn our extension off.
    QFile::remove(runtime + QStringLiteral("/gnome-shell-disable-extensions"));
    return env;
}

// Lists the extension as turned on in the shell's settings (dconf on the
// private session bus), where the shell reads it at start.
inline bool enableAtStart(const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("gsettings"),
        { QStringLiteral("set"), QStringLiteral("org.gnome.shell"), QStringLiteral("enabled-extensions"),
            QStringLiteral("['%1']").arg(extensionUuid) });
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// `gdbus call` on the session bus, to the shell's object unless told otherwise.
inline QByteArray gdbus(const QProcessEnvironment &env, const QStringList &arguments,
    const QString &destination = QStringLiteral("org.gnome.Shell"),
    const QString &path = QStringLiteral("/org/gnome/Shell"))
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("gdbus"),
        QStringList { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), destination,
            QStringLiteral("--object-path"), path }
            + arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.readAllStandardOutput();
}

// GNOME Shell's ExtensionState for ours: 1 runs, 2 is off, -1 unknown.
inline int extensionState(const QProcessEnvironment &env)
{
    const QByteArray info = gdbus(env,
        { QStringLiteral("--method"), QStringLiteral("org.gnome.Shell.Extensions.GetExtensionInfo"), extensionUuid });
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("'state': <([0-9.]+)>")).match(QString::fromUtf8(info));
    return match.hasMatch() ? int(match.captured(1).toDouble()) : -1;
}

// Turns the extension on or off as GNOME's Extensions app does.
inline bool setExtensionEnabled(const QProcessEnvironment &env, bool enabled)
{
    return gdbus(env,
        { QStringLiteral("--method"),
            enabled ? QStringLiteral("org.gnome.Shell.Extensions.EnableExtension")
                    : QStringLiteral("org.gnome.Shell.Extensions.DisableExtension"),
            extensionUuid })
        .contains("true");
}

inline void setOverview(const QProcessEnvironment &env, bool shown)
{
    gdbus(env,
        { QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
            QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"),
            shown ? QStringLiteral("<true>") : QStringLiteral("<false>") });
}

// The XWayland display the shell names in its log; empty until it does.
inline QString xwaylandDisplay(const QString &logFile)
{
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Using public X11 display (:[0-9]+)"))
                                              .match(QString::fromUtf8(log.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

// XWayland's cookie: the newest one the shell wrote.
inline QString xauthority(const QString &runtime)
{
    const QFileInfoList files = QDir(runtime).entryInfoList(
        { QStringLiteral(".mutter-Xwaylandauth.*") }, QDir::Files | QDir::Hidden, QDir::Time);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

} // namespace GnomeShellRig
