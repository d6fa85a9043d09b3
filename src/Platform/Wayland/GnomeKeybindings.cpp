/*
 * Keeps the shortcuts as entries in GNOME's custom-keybinding list, each entry being a path in
 * that list plus a name, command and binding stored under the path. bind() and setRequestWaiting()
 * go through add(), which asks takenBy() first; unbinding and the end of a request go through
 * removeEntries(), which saves the user's own answer triggers in Prefs for the next request.
 * Without GIO or its schemas m_mediaKeys stays null, and the methods that write return early.
 * GSettings objects and schemas are reference counted by hand, so each one obtained here is
 * released here.
 */
#include "Platform/Wayland/GnomeKeybindings.h"

#include "Platform/Linux/SharedLibrary.h"
#include "Support/Prefs.h"

#include <gio/gio.h>

namespace {

using Action = ShortcutActions::Action;

constexpr char mediaKeysSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char customSchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char customKey[] = "custom-keybindings";
// GIO is opened on the first use, on GNOME only: linked in, it and GObject
// cost every other desktop their pages from the start.
struct Gio {
    decltype(&g_free) free = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_settings_get_string) settings_get_string = nullptr;
    decltype(&g_settings_get_value) settings_get_value = nullptr;
    decltype(&g_settings_new_full) settings_new_full = nullptr;
    decltype(&g_settings_reset) settings_reset = nullptr;
    decltype(&g_settings_schema_list_keys) settings_schema_list_keys = nullptr;
    decltype(&g_settings_schema_source_get_default) settings_schema_source_get_default = nullptr;
    decltype(&g_settings_schema_source_lookup) settings_schema_source_lookup = nullptr;
    decltype(&g_settings_schema_unref) settings_schema_unref = nullptr;
    decltype(&g_settings_set_string) settings_set_string = nullptr;
    decltype(&g_settings_set_strv) settings_set_strv = nullptr;
    decltype(&g_settings_sync) settings_sync = nullptr;
    decltype(&g_signal_connect_data) signal_connect_data = nullptr;
    decltype(&g_signal_handlers_disconnect_matched) signal_handlers_disconnect_matched = nullptr;
    decltype(&g_strfreev) strfreev = nullptr;
    decltype(&g_variant_get_string) variant_get_string = nullptr;
    decltype(&g_variant_get_strv) variant_get_strv = nullptr;
    decltype(&g_variant_is_of_type) variant_is_of_type = nullptr;
    decltype(&g_variant_unref) variant_unref = nullptr;

    Gio()
    {
        // Static, so the library object outlives this constructor, as the function pointers taken
        // from it must.
        static const SharedLibrary library("libgio-2.0.so.0");
        free = library.resolve<decltype(&g_free)>("g_free");
        object_unref = library.resolve<decltype(&g_object_unref)>("g_object_unref");
        settings_get_string = library.resolve<decltype(&g_settings_get_string)>("g_settings_get_string");
        settings_get_value = library.resolve<decltype(&g_settings_get_value)>("g_settings_get_value");
        settings_new_full = library.resolve<decltype(&g_settings_new_full)>("g_settings_new_full");
        settings_reset = library.resolve<decltype(&g_settings_reset)>("g_settings_reset");
        settings_schema_list_keys
            = library.resolve<decltype(&g_settings_schema_list_keys)>("g_settings_schema_list_keys");
        settings_schema_source_get_default
            = library.resolve<decltype(&g_settings_schema_source_get_default)>("g_settings_schema_source_get_default");
        settings_schema_source_lookup
            = library.resolve<decltype(&g_settings_schema_source_lookup)>("g_settings_schema_source_lookup");
        settings_schema_unref = library.resolve<decltype(&g_settings_schema_unref)>("g_settings_schema_unref");
        settings_set_string = library.resolve<decltype(&g_settings_set_string)>("g_settings_set_string");
        settings_set_strv = library.resolve<decltype(&g_settings_set_strv)>("g_settings_set_strv");
        settings_sync = library.resolve<decltype(&g_settings_sync)>("g_settings_sync");
        signal_connect_data = library.resolve<decltype(&g_signal_connect_data)>("g_signal_connect_data");
        signal_handlers_disconnect_matched
            = library.resolve<decltype(&g_signal_handlers_disconnect_matched)>("g_signal_handlers_disconnect_matched");
        strfreev = library.resolve<decltype(&g_strfreev)>("g_strfreev");
        variant_get_string = library.resolve<decltype(&g_variant_get_string)>("g_variant_get_string");
        variant_get_strv = library.resolve<decltype(&g_variant_get_strv)>("g_variant_get_strv");
        variant_is_of_type = library.resolve<decltype(&g_variant_is_of_type)>("g_variant_is_of_type");
        variant_unref = library.resolve<decltype(&g_variant_unref)>("g_variant_unref");
    }
    // All or nothing: a single unresolved symbol makes lookup() return null, so no code past it
    // has to test function pointers one by one.
    bool loaded() const
    {
        return free && object_unref && settings_get_string && settings_get_value && settings_new_full && settings_reset
            && settings_schema_list_keys && settings_schema_source_get_default && settings_schema_source_lookup
            && settings_schema_unref && settings_set_string && settings_set_strv && settings_sync && signal_connect_data
            && signal_handlers_disconnect_matched && strfreev && variant_get_string && variant_get_strv
            && variant_is_of_type && variant_unref;
    }
};

const Gio &gio()
{
    static const Gio functions;
    return functions;
}

const QString entryPrefix
    = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tarnwick-");

// Whether the user wants our bindings; the answer keys' triggers as the user
// last left them (GNOME Settings may have changed them while they existed).
constexpr QLatin1StringView boundKey { "gnomeShortcuts" };
constexpr QLatin1StringView answerTriggersKey { "gnomeAnswerTriggers" };

// Schemas whose keys hold the desktop's own shortcuts.
constexpr const char *shortcutSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.shell.keybindings",
    mediaKeysSchema,
};

// Returns a reference the caller must release with settings_schema_unref(), or null. Looking the
// schema up first matters because GIO treats opening settings for a schema that is not installed
// as a programming error, not as a failure to report.
GSettingsSchema *lookup(const char *id)
{
    if (!gio().loaded())
        return nullptr;
    GSettingsSchemaSource *source = gio().settings_schema_source_get_default();
    // TRUE also searches the parent sources, so a schema in a system directory is found behind one
    // of the user's own.
    return source ? gio().settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

QString fromUtf8(const gchar *text)
{
    return QString::fromUtf8(text ? text : "");
}

// Accelerators in one key's value: "as" lists and single "s" keys.
QStringList accelerators(GSettings *settings, const char *key)
{
    QStringList found;
    GVariant *value = gio().settings_get_value(settings, key);
    if (gio().variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        // The array is ours to free, but its strings belong to the variant. They are therefore
        // copied into QStrings before the variant is released below.
        const gchar **items = gio().variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i)
            found.append(fromUtf8(items[i]));
        gio().free(items);
    } else if (gio().variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        found.append(fromUtf8(gio().variant_get_string(value, nullptr)));
    }
    gio().variant_unref(value);
    return found;
}

// The schema is relocatable, having no path of its own, so one must be passed; GSettings requires
// it to begin and end with a slash. The caller owns the returned object and must unref it; null
// means that the schema is missing.
GSettings *customEntry(const QString &path)
{
    GSettingsSchema *schema = lookup(customSchema);
    if (!schema)
        return nullptr;
    GSettings *settings = gio().settings_new_full(schema, nullptr, path.toUtf8().constData());
    gio().settings_schema_unref(schema);
    return settings;
}

QString stringKey(GSettings *settings, const char *key)
{
    gchar *text = gio().settings_get_string(settings, key);
    const QString value = fromUtf8(text);
    gio().free(text);
    return value;
}

} // namespace

// Both schemas are needed: one holds the list of paths, the other describes what is stored at each
// path. Also false when GIO could not be loaded, since lookup() then returns null.
bool GnomeKeybindings::isAvailable()
{
    GSettingsSchema *media = lookup(mediaKeysSchema);
    GSettingsSchema *custom = lookup(customSchema);
    const bool available = media && custom;
    if (media)
        gio().settings_schema_unref(media);
    if (custom)
        gio().settings_schema_unref(custom);
    return available;
}

GnomeKeybindings::GnomeKeybindings(QString brell, QObject *parent)
    : DesktopShortcuts(parent)
    , m_brell(std::move(brell))
{
    if (GSettingsSchema *schema = lookup(mediaKeysSchema)) {
        m_mediaKeys = gio().settings_new_full(schema, nullptr, nullptr);
        gio().settings_schema_unref(schema);
        // GNOME Settings edits the list too.
        void (*onChanged)(GnomeKeybindings *, const gchar *, GSettings *)
            = [](GnomeKeybindings *self, const gchar *, GSettings *) { Q_EMIT self->changed(); };
        // No key is named after "changed", so a change to any key of the schema emits the signal.
        // G_CONNECT_SWAPPED passes `this` as the first argument and the settings object as the
        // last, which is the order the lambda declares.
        gio().signal_connect_data(
            m_mediaKeys, "changed", reinterpret_cast<GCallback>(onChanged), this, nullptr, G_CONNECT_SWAPPED);
    }
    // A run that ended while a request waited left its answer keys behind.
    removeEntries({ Action::allow, Action::deny, Action::always });
}

GnomeKeybindings::~GnomeKeybindings()
{
    if (m_mediaKeys) {
        // Disconnect before removing entries: removal writes the list, and the handler must not
        // emit changed() from an object that is being destroyed. The settings object is released
        // last because removeEntries() still reads and writes through it.
        gio().signal_handlers_disconnect_matched(m_mediaKeys, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        if (m_waiting)
            removeEntries({ Action::allow, Action::deny, Action::always });
        gio().object_unref(m_mediaKeys);
    }
}

QString GnomeKeybindings::place() const
{
    return QStringLiteral("GNOME Settings \u25b8 Keyboard \u25b8 Custom Shortcuts");
}

// The trailing slash is part of what GSettings accepts as a path. The common prefix is how
// takenBy() tells our entries from the user's own.
QString GnomeKeybindings::entryPath(Action action)
{
    return entryPrefix + ShortcutActions::word(action) + u'/';
}

namespace {

// An accelerator's modifiers by one name each (control, alt, super, shift, …)
// and its key, as GTK writes them: "<Primary><Alt>y".
struct Parsed {
    QStringList modifiers;
    QString key;
};

Parsed parse(const QString &accelerator)
{
    Parsed parsed;
    QString rest = accelerator.trimmed();
    // Takes one <...> group off the front per turn and maps synonyms to one name, dropping
    // repeats. "<Primary><Ctrl>y" gives the single modifier "control" and the key "y". A "<" that
    // is never closed ends the loop, and the remaining text becomes the key.
    while (rest.startsWith(u'<')) {
        const qsizetype close = rest.indexOf(u'>');
        if (close < 0)
            break;
        QString name = rest.mid(1, close - 1).toLower();
        rest = rest.mid(close + 1);
        if (name == u"primary" || name == u"ctrl" || name == u"control")
            name = QStringLiteral("control");
        else if (name == u"mod1")
            name = QStringLiteral("alt");
        else if (name == u"mod4")
            name = QStringLiteral("super");
        if (!parsed.modifiers.contains(name))
            parsed.modifiers.append(name);
    }
    parsed.key = rest;
    return parsed;
}

} // namespace

// Gives a form for comparison only. Sorting makes the order of modifiers irrelevant and lower case
// that of letters: "<Primary><Alt>Y" and "<Alt><Control>y" both become "<alt><control>y".
QString GnomeKeybindings::normalize(const QString &accelerator)
{
    Parsed parsed = parse(accelerator);
    parsed.modifiers.sort();
    QString normal;
    for (const QString &m : std::as_const(parsed.modifiers))
        normal += u'<' + m + u'>';
    return normal + parsed.key.toLower();
}

QString GnomeKeybindings::accelerator(const QString &trigger)
{
    QStringList parts = trigger.split(u'+');
    // The last part is the key and the parts before it are modifiers. split() returns at least one
    // part even for an empty string, so takeLast() has something to take.
    const QString key = parts.takeLast().toLower();
    QString text;
    for (const QString &part : std::as_const(parts)) {
        const QString m = part.toLower();
        text += m == u"ctrl" ? QStringLiteral("<Control>") : u'<' + part.left(1).toUpper() + m.mid(1) + u'>';
    }
    return text + key;
}

// Keeps the modifiers in the order written: "<Primary><Shift>y" becomes "Ctrl+Shift+Y". Modifiers
// without a key give an empty string, as they make no usable shortcut.
QString GnomeKeybindings::readable(const QString &accelerator)
{
    const Parsed parsed = parse(accelerator);
    if (parsed.key.isEmpty())
        return {};
    QStringList parts;
    for (const QString &m : parsed.modifiers)
        parts.append(m == u"control" ? QStringLiteral("Ctrl") : m.left(1).toUpper() + m.mid(1));
    const QString &key = parsed.key;
    parts.append(key.size() == 1 ? key.toUpper() : key.left(1).toUpper() + key.mid(1));
    return parts.join(u'+');
}

QStringList GnomeKeybindings::entries() const
{
    return m_mediaKeys ? accelerators(m_mediaKeys, customKey) : QStringList();
}

// Replaces the whole list, so callers start from entries() and change that; otherwise the user's
// own shortcuts would drop out of it. `bytes` owns the text that `items` points to and has to live
// until the call returns, and the null at the end marks the end of the array.
void GnomeKeybindings::setEntries(const QStringList &paths)
{
    QList<QByteArray> bytes;
    QList<const gchar *> items;
    for (const QString &path : paths)
        bytes.append(path.toUtf8());
    for (const QByteArray &b : std::as_const(bytes))
        items.append(b.constData());
    items.append(nullptr);
    gio().settings_set_strv(m_mediaKeys, customKey, items.constData());
}

// Searches the desktop's schemas first, then the user's custom entries, and returns a phrase that
// add() puts after "is taken by". Both sides are normalized, so spelling and modifier order do not
// hide a clash.
std::optional<QString> GnomeKeybindings::takenBy(const QString &accelerator) const
{
    const QString wanted = normalize(accelerator);
    for (const char *id : shortcutSchemas) {
        GSettingsSchema *schema = lookup(id);
        // Which of these schemas exist depends on the desktop installed; an absent one holds no
        // shortcuts.
        if (!schema)
            continue;
        GSettings *settings = gio().settings_new_full(schema, nullptr, nullptr);
        gchar **keys = gio().settings_schema_list_keys(schema);
        std::optional<QString> holder;
        // Stops at the first holder but still falls through to the three releases below, which a
        // return from inside the loop would skip.
        for (gchar **key = keys; *key && !holder; ++key) {
            for (const QString &held : accelerators(settings, *key)) {
                if (!held.isEmpty() && normalize(held) == wanted) {
                    holder = fromUtf8(*key) + QStringLiteral(" in ") + QString::fromLatin1(id);
                    break;
                }
            }
        }
        gio().strfreev(keys);
        gio().object_unref(settings);
        gio().settings_schema_unref(schema);
        if (holder)
            return holder;
    }
    // The user's own custom shortcuts.
    for (const QString &path : entries()) {
        // Our own entries are no conflict: without this, writing an action's trigger again would
        // be refused because of the entry it already has.
        if (path.startsWith(entryPrefix))
            continue;
        GSettings *entry = customEntry(path);
        if (!entry)
            continue;
        const QString binding = stringKey(entry, "binding");
        const QString name = stringKey(entry, "name");
        gio().object_unref(entry);
        if (!binding.isEmpty() && normalize(binding) == wanted)
            return u'"' + name + QStringLiteral("\" in your custom shortcuts");
    }
    return std::nullopt;
}

// Refuses a taken trigger and leaves the reason in m_problem; if several actions are refused in a
// row, the last reason remains. False without a new reason means that the custom schema is
// missing. Does not flush, so callers do that once after their last add().
bool GnomeKeybindings::add(Action action, const QString &trigger)
{
    const QString accel = accelerator(trigger);
    if (const auto holder = takenBy(accel)) {
        m_problem = readable(accel) + QStringLiteral(" is taken by ") + *holder
            + QStringLiteral("; choose another key for \u201c") + ShortcutActions::description(action)
            + QStringLiteral("\u201d in ") + place();
        return false;
    }
    GSettings *entry = customEntry(entryPath(action));
    if (!entry)
        return false;
    gio().settings_set_string(
        entry, "name", (QStringLiteral("Tarnwick: ") + ShortcutActions::description(action)).toUtf8().constData());
    gio().settings_set_string(entry, "command", ShortcutActions::commandLine(action, m_brell).toUtf8().constData());
    gio().settings_set_string(entry, "binding", accel.toUtf8().constData());
    gio().object_unref(entry);
    // The path joins the list only after the entry's three values are written, so the list does
    // not name an entry still to be filled in. The contains() test keeps a path from being listed
    // twice.
    QStringList list = entries();
    if (!list.contains(entryPath(action))) {
        list.append(entryPath(action));
        setEntries(list);
    }
    return true;
}

QString GnomeKeybindings::entryBinding(Action action) const
{
    // The list decides whether an entry exists; values stored at an unlisted path are ignored. An
    // empty result means either no entry or an entry without a key, and callers treat both as
    // unbound.
    if (!entries().contains(entryPath(action)))
        return {};
    GSettings *entry = customEntry(entryPath(action));
    if (!entry)
        return {};
    const QString binding = stringKey(entry, "binding");
    gio().object_unref(entry);
    return binding;
}

// Drops listed entries among the given actions. For answer keys it first saves a trigger that
// differs from the default, as "word=accelerator", so that setRequestWaiting() and triggers() can
// use it later.
void GnomeKeybindings::removeEntries(const QList<Action> &actions)
{
    if (!m_mediaKeys)
        return;
    QStringList list = entries();
    QStringList answerTriggers = Prefs::value(answerTriggersKey).toStringList();
    bool removed = false;
    for (const Action action : actions) {
        const QString path = entryPath(action);
        if (!list.contains(path))
            continue;
        // Has to come before the reset below, which clears the binding being read here.
        if (ShortcutActions::answersRequest(action)) {
            // Keep a trigger the user chose in GNOME Settings for the next request.
            const QString binding = entryBinding(action);
            const QString prefix = ShortcutActions::word(action) + u'=';
            answerTriggers.removeIf([&](const QString &t) { return t.startsWith(prefix); });
            // Compared in normalized form, so a default of Ctrl+Alt+Y that is stored as
            // "<Primary><Alt>y" does not count as the user's choice. An empty or default binding
            // leaves nothing remembered for this action, since its old record was removed above.
            if (!binding.isEmpty()
                && normalize(binding) != normalize(accelerator(ShortcutActions::defaultTrigger(action))))
                answerTriggers.append(prefix + binding);
        }
        list.removeAll(path);
        if (GSettings *entry = customEntry(path)) {
            // Resetting the keys clears the stored values, which would otherwise stay behind at a
            // path that is no longer listed.
            for (const char *key : { "name", "command", "binding" })
                gio().settings_reset(entry, key);
            gio().object_unref(entry);
        }
        removed = true;
    }
    // With nothing removed, the remembered triggers and the list are left as they were, and no
    // write or sync takes place.
    if (!removed)
        return;
    if (answerTriggers.isEmpty())
        Prefs::remove(answerTriggersKey);
    else
        Prefs::setValue(answerTriggersKey, answerTriggers);
    setEntries(list);
    flush();
}

// GSettings writes are asynchronous; this waits until the pending ones are done, so that they are
// not lost if the process ends soon after.
void GnomeKeybindings::flush()
{
    gio().settings_sync();
}

// Reports the user's wish from Prefs, not whether entries exist: it stays true when a trigger was
// refused or an entry was deleted in GNOME Settings.
bool GnomeKeybindings::isBound() const
{
    return Prefs::boolValue(boundKey);
}

QMap<GnomeKeybindings::Action, QString> GnomeKeybindings::triggers() const
{
    QMap<Action, QString> found;
    if (!isBound())
        return found;
    const QStringList remembered = Prefs::value(answerTriggersKey).toStringList();
    for (const Action action : ShortcutActions::all()) {
        QString binding = entryBinding(action);
        // Outside a request the answer keys have no entries, so their triggers are predicted: the
        // default, replaced by a remembered one. While a request waits, an empty binding means the
        // key really is not bound, and nothing is predicted.
        if (binding.isEmpty() && ShortcutActions::answersRequest(action) && !m_waiting) {
            // Written when a request waits: the trigger it will get.
            binding = accelerator(ShortcutActions::defaultTrigger(action));
            for (const QString &t : remembered)
                if (t.startsWith(ShortcutActions::word(action) + u'='))
                    binding = t.mid(t.indexOf(u'=') + 1);
            // add() would refuse this trigger, so it is not shown as one the user can count on.
            if (takenBy(binding))
                binding.clear();
        }
        if (!binding.isEmpty())
            found.insert(action, readable(binding));
    }
    return found;
}

// Can be called repeatedly: a toggle entry that has a binding is kept, including one the user
// changed in GNOME Settings, and only an empty one gets the default. Clearing m_problem first
// means that a message found afterwards belongs to this attempt.
void GnomeKeybindings::bind()
{
    if (!m_mediaKeys)
        return;
    m_problem.clear();
    Prefs::setValue(boundKey, true);
    if (entryBinding(Action::toggle).isEmpty())
        add(Action::toggle, ShortcutActions::defaultTrigger(Action::toggle));
    // The request may have begun while the shortcuts were unbound, when setRequestWaiting() only
    // recorded the flag; calling it again adds the answer keys now.
    if (m_waiting)
        setRequestWaiting(true);
    flush();
    Q_EMIT changed();
}

void GnomeKeybindings::unbind()
{
    // The preference is cleared before the entries go, so triggers() already returns an empty map
    // if it is called during the removal. m_waiting is left alone, which lets a later bind()
    // restore the answer keys for a request still open.
    Prefs::setValue(boundKey, false);
    m_problem.clear();
    removeEntries(ShortcutActions::all());
    Q_EMIT changed();
}

void GnomeKeybindings::setRequestWaiting(bool waiting)
{
    // Recorded even when nothing can be written, because bind(), triggers() and the destructor
    // rely on it.
    m_waiting = waiting;
    if (!m_mediaKeys || !isBound())
        return;
    const QList<Action> answers { Action::allow, Action::deny, Action::always };
    if (!waiting) {
        removeEntries(answers);
        Q_EMIT changed();
        return;
    }
    const QStringList remembered = Prefs::value(answerTriggersKey).toStringList();
    for (const Action action : answers) {
        // An answer key that is already bound is left alone, so a second call during the same
        // request does not overwrite it.
        if (!entryBinding(action).isEmpty())
            continue;
        // add() takes the readable form, so a remembered accelerator is converted here and back
        // again there: "<Primary><Alt>y" becomes "Ctrl+Alt+Y", then "<Control><Alt>y".
        QString trigger = ShortcutActions::defaultTrigger(action);
        for (const QString &t : remembered)
            if (t.startsWith(ShortcutActions::word(action) + u'='))
                trigger = readable(t.mid(t.indexOf(u'=') + 1));
        add(action, trigger);
    }
    flush();
    Q_EMIT changed();
}
