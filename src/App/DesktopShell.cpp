#include "App/DesktopShell.h"

#include "App/AppDelegate.h"
#include "Support/AwayWatcher.h"

DesktopShell::DesktopShell(AppDelegate &delegate, QObject *parent) : QObject(parent), m_delegate(delegate) {}

DesktopShell::~DesktopShell() = default;

void DesktopShell::createNotch()
{
    m_screens = std::make_unique<QtScreenSource>();
    m_notch = std::make_unique<NotchWindowController>(m_delegate.state(), &m_prefs, *m_screens);
    m_notch->rebuild();
}

void DesktopShell::watchLock()
{
    AwayWatcher *away = m_delegate.away();
    if (!away || !m_notch)
        return;
    m_notch->setLocked(away->locked());
    connect(away, &AwayWatcher::lockedChanged, m_notch.get(), &NotchWindowController::setLocked);
}
