#include "Support/PrefsWatcher.h"

#include "Support/Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QThread>

namespace {

// The live watchers; touched on the main thread only.
QList<PrefsWatcher *> &watchers()
{
    static QList<PrefsWatcher *> live;
    return live;
}

} // namespace

PrefsWatcher::PrefsWatcher(QObject *parent)
    : QObject(parent)
{
    watchers().append(this);
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        watchFile();
        Q_EMIT changed();
    });
    // The folder tells about a file that is created or replaced by renaming;
    // the file itself about writes in place.
    connect(&m_files, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    connect(&m_files, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
    watchFile();
}

PrefsWatcher::~PrefsWatcher()
{
    watchers().removeAll(this);
}

void PrefsWatcher::notifyWrite()
{
    // A write from another thread (none today) is seen through the file watch.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    const QList<PrefsWatcher *> live = watchers();
    for (PrefsWatcher *watcher : live)
        Q_EMIT watcher->changed();
}

void PrefsWatcher::watchFile()
{
    const QFileInfo file(Prefs::filePath());
    QDir().mkpath(file.absolutePath());
    if (!m_files.directories().contains(file.absolutePath()))
        m_files.addPath(file.absolutePath());
    if (file.exists() && !m_files.files().contains(file.absoluteFilePath()))
        m_files.addPath(file.absoluteFilePath());
}
