/*
 * Passes questions about other applications' windows on: X11Desktop follows the full-screen state,
 * whose change signal is re-emitted here, and the matcher looks windows up by application.
 */
#include "Platform/X11/X11Windows.h"

#include "Platform/X11/X11Desktop.h"

X11Windows::X11Windows(X11Desktop &desktop, X11WindowMatcher &matcher, QObject *parent)
    : DesktopWindows(parent)
    , m_desktop(desktop)
    , m_matcher(matcher)
{
    connect(&m_desktop, &X11Desktop::fullScreenChanged, this, &DesktopWindows::fullScreenChanged);
}

void X11Windows::watchScreen(const QRect &deviceGeometry)
{
    m_desktop.watchFullScreen(deviceGeometry);
}

bool X11Windows::isFullScreen() const
{
    return m_desktop.isFullScreen();
}

bool X11Windows::hasWindow(const QString &app) const
{
    return m_matcher.findWindow(app) != XCB_WINDOW_NONE;
}

bool X11Windows::activate(const QString &app, const QString &)
{
    // With no match the matcher is handed XCB_WINDOW_NONE, the same value hasWindow() tests for.
    return m_matcher.activate(m_matcher.findWindow(app));
}
