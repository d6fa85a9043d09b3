/*
 * Finds out how the GNOME Shell extension stands, words that for the user, and installs or enables
 * it. status() combines three sources: the extension folders on disk, the running shell over
 * D-Bus, and the shell's enabled and disabled lists in GSettings. describe() turns the result into
 * text without further lookups, and enable() acts on the same Status. A Status is a snapshot, so
 * it has to be taken again after enable() to show the effect. The D-Bus calls block their caller.
 */
#include "Platform/Wayland/GnomeShellExtension.h"

#include "Platform/Linux/SharedLibrary.h"
#include "Platform/Wayland/GnomeShellWindows.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gio/gio.h>

namespace GnomeShellExtension {

namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");
constexpr char shellSchema[] = "org.gnome.shell";
constexpr char enabledKey[] = "enabled-extensions";
constexpr char disabledKey[] = "disabled-extensions";
// Applies to each call separately. enable() can make three in a row, so it may block for about
// 6000 ms in all.
constexpr int callTimeoutMs = 2000;
// GNOME Shell's ExtensionState: 1 is running.
constexpr int stateEnabled = 1;

// The shell's settings through GIO, opened on first use (only Settings on
// GNOME needs them).
struct Gio {
    decltype(&g_settings_schema_source_get_default) schema_source_get_default = nullptr;
    decltype(&g_settings_schema_source_lookup) schema_source_lookup = nullptr;
    decltype(&g_settings_schema_unref) schema_unref = nullptr;
    decltype(&g_settings_new_full) settings_new_full = nullptr;
    decltype(&g_settings_get_strv) settings_get_strv = nullptr;
    decltype(&g_settings_set_strv) settings_set_strv = nullptr;
    decltype(&g_settings_sync) settings_sync = nullptr;
    decltype(&g_strfreev) strfreev = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;

    Gio()
    {
        static const SharedLibrary library("libgio-2.0.so.0");
        schema_source_get_default
            = library.resolve<decltype(schema_source_get_default)>("g_settings_schema_source_get_default");
        schema_source_lookup = library.resolve<decltype(schema_source_lookup)>("g_settings_schema_source_lookup");
        schema_unref = library.resolve<decltype(schema_unref)>("g_settings_schema_unref");
        settings_new_full = library.resolve<decltype(settings_new_full)>("g_settings_new_full");
        settings_get_strv = library.resolve<decltype(settings_get_strv)>("g_settings_get_strv");
        settings_set_strv = library.resolve<decltype(settings_set_strv)>("g_settings_set_strv");
        settings_sync = library.resolve<decltype(settings_sync)>("g_settings_sync");
        strfreev = library.resolve<decltype(strfreev)>("g_strfreev");
        object_unref = library.resolve<decltype(object_unref)>("g_object_unref");
    }
    // One missing symbol counts as no GIO at all, so shellSettings() is the only place that has to
    // check before the table is used.
    bool loaded() const
    {
        return schema_source_get_default && schema_source_lookup && schema_unref && settings_new_full
            && settings_get_strv && settings_set_strv && settings_sync && strfreev && object_unref;
    }
};

const Gio &gio()
{
    static const Gio functions;
    return functions;
}

// The shell's settings; null where the schema is not installed.
GSettings *shellSettings()
{
    if (!gio().loaded())
        return nullptr;
    GSettingsSchemaSource *source = gio().schema_source_get_default();
    GSettingsSchema *schema = source ? gio().schema_source_lookup(source, shellSchema, TRUE) : nullptr;
    if (!schema)
        return nullptr;
    // The settings object no longer needs our schema reference once it is created, so only the
    // object is handed on; the caller must unref it.
    GSettings *settings = gio().settings_new_full(schema, nullptr, nullptr);
    gio().schema_unref(schema);
    return settings;
}

// GIO returns a newly allocated, null-terminated array, which is copied item by item and then
// freed as a whole.
QStringList strv(GSettings *settings, const char *key)
{
    QStringList list;
    gchar **items = gio().settings_get_strv(settings, key);
    for (gchar **item = items; item && *item; ++item)
        list.append(QString::fromUtf8(*item));
    gio().strfreev(items);
    return list;
}

// Replaces the key's whole value, so callers pass the full list they read before. `bytes` keeps
// the UTF-8 text alive while `pointers` refers to it.
void setStrv(GSettings *settings, const char *key, const QStringList &list)
{
    QList<QByteArray> bytes;
    for (const QString &item : list)
        bytes.append(item.toUtf8());
    QList<const gchar *> pointers;
    for (const QByteArray &item : bytes)
        pointers.append(item.constData());
    pointers.append(nullptr);
    gio().settings_set_strv(settings, key, pointers.constData());
}

// An empty map stands for every way of not knowing the extension: no shell on the bus, an error, a
// timeout, or a reply that holds no details. Callers test only for emptiness.
QVariantMap extensionInfo(const QDBusConnection &bus)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        shellService, shellPath, extensionsInterface, QStringLiteral("GetExtensionInfo"));
    message.setArguments({ GnomeShellWindows::extensionUuid });
    const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Qt delivers a D-Bus dictionary nested in a message as a QDBusArgument, which has to be
    // unpacked explicitly.
    return qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>());
}

// The folders GNOME looks in for extensions, the user's own first.
QStringList searchFolders()
{
    QStringList folders { userFolder() };
    // The first standard location is the writable one, which userFolder() already covers; mid(1)
    // skips it.
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).mid(1))
        folders.append(data + QStringLiteral("/gnome-shell/extensions"));
    return folders;
}

// The copy a build tree made beside its executable; none for an installed copy.
QString buildCopy(const QString &executable)
{
    // Symbolic links are resolved first, so a link to the executable still leads to the real tree.
    // For /b/bin/app the parent /b must hold CMakeCache.txt, and the copy is then looked for under
    // /b/share/gnome-shell/extensions.
    const QDir bin = QFileInfo(QFileInfo(executable).canonicalFilePath()).dir();
    QDir prefix = bin;
    if (!prefix.cdUp() || !prefix.exists(QStringLiteral("CMakeCache.txt")))
        return {};
    const QString folder
        = prefix.filePath(QStringLiteral("share/gnome-shell/extensions/") + GnomeShellWindows::extensionUuid);
    return QFile::exists(folder + QStringLiteral("/metadata.json")) ? folder : QString();
}

bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    // Copies the files directly inside the folder, not subfolders, and stops at the first failure.
    for (const QFileInfo &file : QDir(from).entryInfoList(QDir::Files)) {
        const QString target = to + QLatin1Char('/') + file.fileName();
        // QFile::copy() does not overwrite, so an older file of the same name has to go first.
        QFile::remove(target);
        if (!QFile::copy(file.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

QString userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/gnome-shell/extensions");
}

// `answering` comes from the caller and is passed through; the rest is looked up here. On return
// buildCopy is filled only when installedAt is empty, and describe() and enable() choose between
// installing and enabling on that basis.
Status status(const QDBusConnection &bus, const QString &executable, bool answering)
{
    Status status;
    status.answering = answering;
    // The first match wins, so a copy in the user's folder hides one installed for the whole
    // system.
    for (const QString &folder : searchFolders()) {
        const QString path = folder + QLatin1Char('/') + GnomeShellWindows::extensionUuid;
        if (QFile::exists(path + QStringLiteral("/metadata.json"))) {
            status.installedAt = path;
            break;
        }
    }
    if (status.installedAt.isEmpty())
        status.buildCopy = buildCopy(executable);
    const QVariantMap info = extensionInfo(bus);
    status.known = !info.isEmpty();
    // The shell may have loaded the extension from a folder not searched above; its own answer
    // then counts as installed and cancels the build copy.
    if (status.known && status.installedAt.isEmpty())
        status.installedAt = info.value(QStringLiteral("path")).toString();
    if (!status.installedAt.isEmpty())
        status.buildCopy.clear();
    // With an empty map the state reads as 0 and the error as empty, so an unknown extension is
    // neither running nor failed.
    status.running = info.value(QStringLiteral("state")).toInt() == stateEnabled;
    status.error = info.value(QStringLiteral("error")).toString();
    if (GSettings *settings = shellSettings()) {
        // Being listed as enabled is not enough, as an entry in the disabled list overrides it.
        status.enabled = strv(settings, enabledKey).contains(GnomeShellWindows::extensionUuid)
            && !strv(settings, disabledKey).contains(GnomeShellWindows::extensionUuid);
        gio().object_unref(settings);
    }
    return status;
}

// The order of the tests matters, since the first that fits decides: an answering extension needs
// no further check, and the last text is reached only when none of the others applies. The second
// string, the action offered, is filled only where installing or enabling is the next step.
Words describe(const Status &status)
{
    if (status.answering)
        return { QStringLiteral("The Tarnwick extension for GNOME Shell is on: full screen hides the brell, Go to "
                                "terminal reaches every window, and the panel closes when the pointer leaves it."),
            {} };
    if (status.installedAt.isEmpty()) {
        if (!status.buildCopy.isEmpty())
            return { QStringLiteral("The Tarnwick extension for GNOME Shell is not installed. Without it Tarnwick sees "
                                    "only X11 windows. Install copies it into %1 and turns it on.")
                         .arg(userFolder()),
                QStringLiteral("Install and enable") };
        return { QStringLiteral(
                     "The Tarnwick extension for GNOME Shell is not installed. Without it Tarnwick sees only "
                     "X11 windows. It comes with Tarnwick's package."),
            {} };
    }
    // Looks at the error only while the extension is enabled; for one turned off, the offer to
    // enable it comes first.
    if (status.known && !status.error.isEmpty() && status.enabled)
        return { QStringLiteral("GNOME Shell could not start the Tarnwick extension: %1").arg(status.error), {} };
    if (status.running)
        return { QStringLiteral("The Tarnwick extension for GNOME Shell is on but does not answer Tarnwick. Quit "
                                "Tarnwick and start it again."),
            {} };
    // For example, a copy just placed in the user's folder has enabled true but known false until
    // the shell has scanned its folders again.
    if (status.enabled && !status.known)
        return { QStringLiteral("The Tarnwick extension for GNOME Shell is installed and turned on. GNOME Shell "
                                "loads a newly installed extension at your next login."),
            {} };
    return { QStringLiteral("The Tarnwick extension for GNOME Shell is installed but turned off. Without it Tarnwick "
                            "sees only X11 windows."),
        QStringLiteral("Enable") };
}

// Returns nothing on success and a message for the user on failure. Copies the build copy if
// nothing is installed, then asks the running shell, and falls back to writing the settings when
// the shell does not know the extension or does not confirm.
std::optional<QString> enable(const QDBusConnection &bus, const Status &status)
{
    if (status.installedAt.isEmpty()) {
        if (status.buildCopy.isEmpty())
            return QStringLiteral("There is no copy of the extension to install.");
        const QString target = userFolder() + QLatin1Char('/') + GnomeShellWindows::extensionUuid;
        if (!copyFolder(status.buildCopy, target))
            return QStringLiteral("Could not copy the extension into %1.").arg(target);
    }
    // The running shell turns on what it knows; what it does not know yet
    // loads from its settings at the next login.
    if (status.known || !extensionInfo(bus).isEmpty()) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            shellService, shellPath, extensionsInterface, QStringLiteral("EnableExtension"));
        message.setArguments({ GnomeShellWindows::extensionUuid });
        const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
        // A reply alone is not enough: the shell answers false when it did not enable the
        // extension, and the settings below are then tried instead.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool()) {
            // Extensions as a whole may be off (GNOME's Extensions app has a switch).
            QDBusMessage on = QDBusMessage::createMethodCall(
                shellService, shellPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
            // Properties.Set expects its value as a D-Bus variant, hence the QDBusVariant around
            // the bool.
            on.setArguments({ extensionsInterface, QStringLiteral("UserExtensionsEnabled"),
                QVariant::fromValue(QDBusVariant(true)) });
            // The reply is not looked at, because the extension itself has already been enabled
            // and that decides the result.
            bus.call(on, QDBus::Block, callTimeoutMs);
            return std::nullopt;
        }
    }
    GSettings *settings = shellSettings();
    if (!settings)
        return QStringLiteral("GNOME Shell's settings are not installed.");
    QStringList enabled = strv(settings, enabledKey);
    // Written only if missing, so the list gets no duplicate and keeps the other extensions.
    if (!enabled.contains(GnomeShellWindows::extensionUuid))
        setStrv(settings, enabledKey, enabled << GnomeShellWindows::extensionUuid);
    // The disabled list overrides the enabled one, so adding the extension above has no effect
    // while it is still listed here.
    QStringList disabled = strv(settings, disabledKey);
    if (disabled.removeAll(GnomeShellWindows::extensionUuid) > 0)
        setStrv(settings, disabledKey, disabled);
    // Waits for the asynchronous writes to finish before success is reported.
    gio().settings_sync();
    gio().object_unref(settings);
    return std::nullopt;
}

} // namespace GnomeShellExtension
