#pragma once
// PrefsWatcher: tells its owner when the preferences change, at once for
// writes made through Prefs in this process and shortly after another process
// (a user's editor, the client) rewrites the file. Main thread only.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

class PrefsWatcher : public QObject {
    Q_OBJECT
public:
    explicit PrefsWatcher(QObject *parent = nullptr);
    ~PrefsWatcher() override;

    // Called by Prefs after each write of its own; tells every live watcher.
    static void notifyWrite();

Q_SIGNALS:
    // Something in the preferences may have changed; read what you need again.
    void changed();

private:
    void watchFile();

    QFileSystemWatcher m_files;
    // Editors save in several steps (truncate, write, rename): one signal for all.
    QTimer m_settle;
};
