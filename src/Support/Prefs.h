#pragma once
// The user's preferences: registered defaults and typed access, over the INI
// file $XDG_CONFIG_HOME/tarnwick/dev.tarnwick.app.conf that the application and
// the client both read. Registered defaults are never written to the file.

#include <QLatin1StringView>
#include <QSet>
#include <QStringList>
#include <QVariant>

namespace Prefs {

namespace Keys {
inline constexpr QLatin1StringView serverPort { "serverPort" };
inline constexpr QLatin1StringView soundsEnabled { "soundsEnabled" };
inline constexpr QLatin1StringView expandOnHover { "expandOnHover" };
inline constexpr QLatin1StringView portAlerts { "portAlerts" };
inline constexpr QLatin1StringView githubRepos { "githubRepos" };
inline constexpr QLatin1StringView paused { "paused" };
inline constexpr QLatin1StringView quietHours { "quietHours" };
inline constexpr QLatin1StringView quietFrom { "quietFrom" };
inline constexpr QLatin1StringView quietTo { "quietTo" };
inline constexpr QLatin1StringView mutedProjects { "mutedProjects" };
inline constexpr QLatin1StringView githubApiBase { "githubApiBase" };
inline constexpr QLatin1StringView githubHost { "githubHost" };
// Which screen the brell hangs from: "primary", "pointer" or "activeWindow".
inline constexpr QLatin1StringView brellScreen { "brellScreen" };
// On GNOME, whether Tarnwick's extension moves the clock from the centre of the
// top bar to its right-hand side.
inline constexpr QLatin1StringView gnomeClockAside { "gnomeClockAside" };
} // namespace Keys

// Path of the preferences file (follows XDG_CONFIG_HOME at every call).
QString filePath();

// Registers the defaults of every key for this process. Reads before this call
// see only stored values and the typed getters' own fallbacks.
void registerDefaults();
// The defaults table itself.
QVariantHash defaults();

// Stored value, else the registered default, else an invalid QVariant.
QVariant value(QLatin1StringView key);
bool contains(QLatin1StringView key);
void setValue(QLatin1StringView key, const QVariant &value);
void remove(QLatin1StringView key);

// Typed reads; a stored value that does not convert counts as absent.
bool boolValue(QLatin1StringView key, bool fallback = false);
qint64 intValue(QLatin1StringView key, qint64 fallback = 0);
QString stringValue(QLatin1StringView key, const QString &fallback = {});

// Whether the current hour is inside the quiet hours.
bool inQuietHours();
// Same rule at a given hour (0 to 23), for callers that hold their own clock.
bool inQuietHours(int hour);

QSet<QString> mutedProjects();
void setMutedProjects(const QSet<QString> &projects);

// Watched repositories "owner/name", in order, duplicates kept.
QStringList githubRepos();

} // namespace Prefs
