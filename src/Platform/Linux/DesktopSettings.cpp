/*
 * Keeps four flags in step with GNOME's settings, the notification server and the kdeglobals file,
 * and folds them into the answers of doNotDisturb() and reducedMotion(). The constructor
 * subscribes to each source before it reads it, and later notices run the same read functions
 * again, except that a D-Bus signal may carry the new value itself. The values all pass through
 * update(), which alone writes the flags after construction and emits changed(). The GLib handlers
 * hold a bare pointer to the object, so the destructor takes them off before it gives up its
 * references.
 */
#include "Platform/Linux/DesktopSettings.h"

#include "Platform/Linux/SharedLibrary.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <gio/gio.h>

namespace {

const QString notificationService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// GIO, opened only here and only when the schemas are asked for.
struct Gio {
    // The types come from GIO's own headers, so a call through a pointer is checked like a direct
    // one. A pointer stays null when the library or the symbol is not found.
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_settings_get_boolean) settings_get_boolean = nullptr;
    decltype(&g_settings_new_full) settings_new_full = nullptr;
    decltype(&g_settings_schema_has_key) settings_schema_has_key = nullptr;
    decltype(&g_settings_schema_source_get_default) settings_schema_source_get_default = nullptr;
    decltype(&g_settings_schema_source_lookup) settings_schema_source_lookup = nullptr;
    decltype(&g_settings_schema_unref) settings_schema_unref = nullptr;
    decltype(&g_signal_connect_data) signal_connect_data = nullptr;
    decltype(&g_signal_handlers_disconnect_matched) signal_handlers_disconnect_matched = nullptr;

    Gio()
    {
        static const SharedLibrary library("libgio-2.0.so.0");
        // This function and the g_signal ones live in libgobject. dlsym also searches what the
        // opened library depends on, so the one handle to libgio serves them too.
        object_unref = library.resolve<decltype(object_unref)>("g_object_unref");
        settings_get_boolean = library.resolve<decltype(settings_get_boolean)>("g_settings_get_boolean");
        settings_new_full = library.resolve<decltype(settings_new_full)>("g_settings_new_full");
        settings_schema_has_key = library.resolve<decltype(settings_schema_has_key)>("g_settings_schema_has_key");
        settings_schema_source_get_default
            = library.resolve<decltype(settings_schema_source_get_default)>("g_settings_schema_source_get_default");
        settings_schema_source_lookup
            = library.resolve<decltype(settings_schema_source_lookup)>("g_settings_schema_source_lookup");
        settings_schema_unref = library.resolve<decltype(settings_schema_unref)>("g_settings_schema_unref");
        signal_connect_data = library.resolve<decltype(signal_connect_data)>("g_signal_connect_data");
        signal_handlers_disconnect_matched
            = library.resolve<decltype(signal_handlers_disconnect_matched)>("g_signal_handlers_disconnect_matched");
    }
    // One missing symbol counts as no GIO at all, so a caller tests this once and then needs no
    // null check per function.
    bool loaded() const
    {
        return object_unref && settings_get_boolean && settings_new_full && settings_schema_has_key
            && settings_schema_source_get_default && settings_schema_source_lookup && settings_schema_unref
            && signal_connect_data && signal_handlers_disconnect_matched;
    }
};

const Gio &gio()
{
    // Built at the first call and shared from then on; a load that failed is not tried again.
    static const Gio functions;
    return functions;
}

// The settings of a schema that has this key; null where the desktop does not install it.
GSettings *settingsWith(const char *schemaId, const char *key)
{
    if (!gio().loaded())
        return nullptr;
    // GIO has no default source where no schemas are installed, hence the null test before the
    // lookup. TRUE lets the lookup go on into parent sources.
    GSettingsSchemaSource *source = gio().settings_schema_source_get_default();
    GSettingsSchema *schema = source ? gio().settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema)
        return nullptr;
    // GSettings aborts the process over a schema or key that is not installed, so both are looked
    // up before it is used. The caller owns the object returned.
    GSettings *settings
        = gio().settings_schema_has_key(schema, key) ? gio().settings_new_full(schema, nullptr, nullptr) : nullptr;
    gio().settings_schema_unref(schema);
    return settings;
}

} // namespace

// changed() can be emitted while this still runs, before anyone is connected to it, so the creator
// has to read both answers once afterwards.
DesktopSettings::DesktopSettings(const QDBusConnection &bus, const QString &kdeglobals, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_notifications(notificationService, bus, QDBusServiceWatcher::WatchForOwnerChange)
    , m_kdeglobals(kdeglobals.isEmpty()
              ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kdeglobals")
              : kdeglobals)
{
    // GSettings tells of a change on GLib's main context, which Qt's event loop runs.
    const auto onChanged = [](GSettings *, const gchar *, DesktopSettings *self) { self->readGnome(); };
    // Where the schema or key is missing the pointer stays null and its flag keeps the default
    // true, which leaves the setting off.
    m_banner = settingsWith("org.gnome.desktop.notifications", "show-banners");
    m_interface = settingsWith("org.gnome.desktop.interface", "enable-animations");
    for (GSettings *settings : { m_banner, m_interface }) {
        if (settings)
            gio().signal_connect_data(
                settings, "changed", reinterpret_cast<GCallback>(+onChanged), this, nullptr, GConnectFlags(0));
    }
    // Must follow the connects above: GSettings reports a change only for a key that has been read
    // while a handler was connected. Without this read the handlers could stay silent.
    readGnome();

    // The notification server may come later, go and come back (Plasma's
    // plasmashell holds it): its property is read whenever it has an owner.
    // It is never started just to be asked.
    connect(&m_notifications, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopSettings::readInhibited);
    // The slot is found by its name and argument types at run time. Changing its signature without
    // changing this text still compiles, but the updates stop.
    m_bus.connect(notificationService, notificationPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(notificationPropertiesChanged(QString, QVariantMap, QStringList)));
    // With a server present the answer comes later through the event loop; until then the flag
    // stays false.
    readInhibited();

    // KConfig replaces the file as it saves: its folder tells of the new one.
    m_files.addPath(QFileInfo(m_kdeglobals).absolutePath());
    connect(&m_files, &QFileSystemWatcher::directoryChanged, this, &DesktopSettings::readKdeGlobals);
    // A write into the existing file does not alter the folder's list of entries, so the file is
    // watched as well.
    connect(&m_files, &QFileSystemWatcher::fileChanged, this, &DesktopSettings::readKdeGlobals);
    readKdeGlobals();
}

DesktopSettings::~DesktopSettings()
{
    for (GSettings *settings : { m_banner, m_interface }) {
        if (!settings)
            continue;
        // Matches on the data pointer alone, which covers whatever was connected for this object.
        // If something else still holds the settings, the unref below does not destroy them, and a
        // handler left on would call into a dead object.
        gio().signal_handlers_disconnect_matched(settings, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        gio().object_unref(settings);
    }
}

// Emits only when one of the two answers changes, not whenever a flag does. With m_inhibited
// already true, m_banners going from true to false leaves doNotDisturb() true, and nothing is
// emitted.
void DesktopSettings::update(bool &field, bool value)
{
    if (field == value)
        return;
    // Taken before the write, because field refers to one of the members these answers are
    // computed from.
    const bool quiet = doNotDisturb();
    const bool still = reducedMotion();
    field = value;
    if (quiet != doNotDisturb() || still != reducedMotion())
        Q_EMIT changed();
}

// Reads both keys whichever of them changed; update() ignores the one that stayed the same.
void DesktopSettings::readGnome()
{
    if (m_banner)
        update(m_banners, gio().settings_get_boolean(m_banner, "show-banners"));
    if (m_interface)
        update(m_animations, gio().settings_get_boolean(m_interface, "enable-animations"));
}

void DesktopSettings::readInhibited()
{
    // Without an owner the flag is cleared at once, so an inhibition does not outlast the server
    // that set it. interface() is null when there is no bus connection.
    if (!m_bus.interface() || !m_bus.interface()->isServiceRegistered(notificationService)) {
        update(m_inhibited, false);
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        notificationService, notificationPath, propertiesInterface, QStringLiteral("Get"));
    get << notificationService << QStringLiteral("Inhibited");
    // No auto-start: a server that has just gone must not be started again by us.
    get.setAutoStartService(false);
    // The watcher is a child of this object and the lambda has it as context, so a reply arriving
    // after destruction runs nothing.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A server without the property (most besides Plasma's) never inhibits.
        update(m_inhibited, !reply.isError() && reply.value().variant().toBool());
    });
}

void DesktopSettings::notificationPropertiesChanged(
    const QString &interface, const QVariantMap &changed, const QStringList &invalid)
{
    if (interface != notificationService)
        return;
    // The signal either carries the new value or just names the property as outdated; only the
    // second case needs another call to the server.
    if (changed.contains(QStringLiteral("Inhibited")))
        update(m_inhibited, changed.value(QStringLiteral("Inhibited")).toBool());
    else if (invalid.contains(QStringLiteral("Inhibited")))
        readInhibited();
}

void DesktopSettings::readKdeGlobals()
{
    QFile file(m_kdeglobals);
    // The watcher drops a file that is deleted or replaced, so it is added again here. Adding it
    // before the read means that a later change is still reported.
    if (file.exists() && !m_files.files().contains(m_kdeglobals))
        m_files.addPath(m_kdeglobals);
    // A file that cannot be opened counts as animations on. At most 1 MiB is read (1 << 20 bytes),
    // and a key beyond that is not seen.
    update(m_kdeStill, file.open(QIODevice::ReadOnly) && kdeAnimationsOff(file.read(1 << 20)));
}

// For the lines "[KDE]" and "AnimationDurationFactor[$i]=0" the first sets inKde, the second has
// its key cut at the bracket and gives the factor 0, so the result is true. A factor of 0.5 gives
// false.
bool DesktopSettings::kdeAnimationsOff(const QByteArray &kdeglobals)
{
    bool inKde = false;
    for (const QByteArray &raw : kdeglobals.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // The whole header must match, so a subgroup such as [KDE][Other] ends the section
            // too.
            inKde = line == "[KDE]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inKde || equals < 0)
            continue;
        // KConfig may mark a key immutable or expandable: AnimationDurationFactor[$i]=0.
        QByteArray key = line.left(equals).trimmed();
        if (const qsizetype bracket = key.indexOf('['); bracket >= 0)
            key.truncate(bracket);
        if (key != "AnimationDurationFactor")
            continue;
        bool ok = false;
        const double factor = line.mid(equals + 1).trimmed().toDouble(&ok);
        // The first such key in the group decides. A value that is not a number counts as
        // animations on, a negative one as off.
        return ok && factor <= 0;
    }
    return false;
}
