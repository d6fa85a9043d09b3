#include "Support/Prefs.h"

#include "Support/PrefsWatcher.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QTime>

#include <algorithm>
#include <sys/stat.h>

namespace Prefs {

namespace {

QMutex registryMutex;
QVariantHash &registry()
{
    static QVariantHash registered;
    return registered;
}

QVariant registeredDefault(QLatin1StringView key)
{
    QMutexLocker lock(&registryMutex);
    return registry().value(QString(key));
}

// What identifies one version of the file: a rewrite in place changes its
// size or times, a replacement (QSettings saves by renaming) its inode.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    bool operator==(const FileStamp &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileStamp stampOf(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim };
}

// The stored values, kept while the file stays the same. Every event the store
// takes in reads several preferences; opening the file through QSettings for
// each was most of that cost. Another process's change shows at the next read.
struct StoredValues {
    bool valid = false;
    QString path;
    FileStamp stamp;
    QVariantHash values;
};

QMutex storedMutex;
StoredValues &stored()
{
    static StoredValues values;
    return values;
}

QVariantHash storedValues()
{
    const QString path = filePath();
    // Taken before reading: a change during the read shows as a new stamp next time.
    const FileStamp stamp = stampOf(path);
    QMutexLocker lock(&storedMutex);
    StoredValues &cache = stored();
    if (!cache.valid || cache.path != path || !(cache.stamp == stamp)) {
        QSettings settings(path, QSettings::IniFormat);
        QVariantHash values;
        for (const QString &key : settings.allKeys())
            values.insert(key, settings.value(key));
        cache = { true, path, stamp, std::move(values) };
    }
    return cache.values;
}

void forgetStoredValues()
{
    QMutexLocker lock(&storedMutex);
    stored().valid = false;
}

} // namespace

QString filePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarnwick/dev.tarnwick.app.conf");
}

QVariantHash defaults()
{
    namespace K = Keys;
    return {
        { QString(K::serverPort), 7777 },
        { QString(K::soundsEnabled), true },
        { QString(K::expandOnHover), true },
        { QString(K::portAlerts), true },
        { QString(K::githubRepos), QString() },
        { QString(K::paused), false },
        { QString(K::quietHours), false },
        { QString(K::quietFrom), 22 },
        { QString(K::quietTo), 8 },
        { QString(K::mutedProjects), QString() },
        { QString(K::githubApiBase), QStringLiteral("https://api.github.com") },
        { QString(K::githubHost), QStringLiteral("github.com") },
        { QString(K::brellScreen), QStringLiteral("primary") },
        { QString(K::gnomeClockAside), true },
    };
}

void registerDefaults()
{
    QMutexLocker lock(&registryMutex);
    registry() = defaults();
}

QVariant value(QLatin1StringView key)
{
    const QVariant v = storedValues().value(QString(key));
    return v.isValid() ? v : registeredDefault(key);
}

bool contains(QLatin1StringView key)
{
    return storedValues().contains(QString(key));
}

void setValue(QLatin1StringView key, const QVariant &v)
{
    {
        QSettings settings(filePath(), QSettings::IniFormat);
        settings.setValue(key, v);
        settings.sync();
    }
    forgetStoredValues();
    PrefsWatcher::notifyWrite();
}

void remove(QLatin1StringView key)
{
    {
        QSettings settings(filePath(), QSettings::IniFormat);
        settings.remove(key);
        settings.sync();
    }
    forgetStoredValues();
    PrefsWatcher::notifyWrite();
}

bool boolValue(QLatin1StringView key, bool fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == u"true" || text == u"1" || text == u"yes")
        return true;
    if (text == u"false" || text == u"0" || text == u"no")
        return false;
    return fallback;
}

qint64 intValue(QLatin1StringView key, qint64 fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : fallback;
}

QString stringValue(QLatin1StringView key, const QString &fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    // A multi-line value read back from the INI file can arrive as a list
    // when it was written by hand with commas.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

bool inQuietHours(int hour)
{
    if (!boolValue(Keys::quietHours, false))
        return false;
    const qint64 from = intValue(Keys::quietFrom, 22);
    const qint64 to = intValue(Keys::quietTo, 8);
    return (from <= hour && hour < to) || (to < from && (hour >= from || hour < to));
}

bool inQuietHours()
{
    return inQuietHours(QTime::currentTime().hour());
}

QSet<QString> mutedProjects()
{
    const QStringList pieces = stringValue(Keys::mutedProjects).split(u'\n', Qt::SkipEmptyParts);
    return QSet<QString>(pieces.begin(), pieces.end());
}

void setMutedProjects(const QSet<QString> &projects)
{
    QStringList sorted(projects.begin(), projects.end());
    std::sort(sorted.begin(), sorted.end());
    setValue(Keys::mutedProjects, sorted.join(u'\n'));
}

QStringList githubRepos()
{
    // Commas, spaces and line breaks separate the repositories (split by
    // hand: a regular expression here cost the brell half a megabyte of
    // compiler pages at the first poll).
    QString list = stringValue(Keys::githubRepos);
    list.replace(u',', u' ').replace(u'\n', u' ');
    QStringList result;
    for (const QString &piece : list.split(u' ', Qt::SkipEmptyParts)) {
        const QString trimmed = Text::trimBlanks(piece);
        if (trimmed.split(u'/', Qt::SkipEmptyParts).size() == 2)
            result.append(trimmed);
    }
    return result;
}

} // namespace Prefs
