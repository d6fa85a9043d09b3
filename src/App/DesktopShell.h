#pragma once
// DesktopShell: the application's face on a desktop — the brell's window and
// what it follows (screens, preferences, the screen lock). Made only when
// there is a display; the headless application has none of it.

#include "Notch/NotchWindowController.h"
#include "Notch/ScreenSource.h"
#include "Support/PrefsWatcher.h"

#include <QObject>

#include <memory>

class AppDelegate;

class DesktopShell : public QObject {
    Q_OBJECT
public:
    explicit DesktopShell(AppDelegate &delegate, QObject *parent = nullptr);
    ~DesktopShell() override;

    // Makes and shows the brell's window (start-up step 3).
    void createNotch();
    // Follows the away watcher once it exists (after launch).
    void watchLock();

    NotchWindowController *notch() const { return m_notch.get(); }

private:
    AppDelegate &m_delegate;
    PrefsWatcher m_prefs;
    std::unique_ptr<QtScreenSource> m_screens;
    std::unique_ptr<NotchWindowController> m_notch;
};
