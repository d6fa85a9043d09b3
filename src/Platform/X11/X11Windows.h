#pragma once
// The other applications' windows on X11: the active window and its full-screen
// state from X11Desktop, finding and activating windows through the matcher.

#include "Platform/DesktopWindows.h"
#include "Platform/X11/X11WindowMatcher.h"

class X11Desktop;

class X11Windows final : public DesktopWindows {
    Q_OBJECT
public:
    // Both must outlive this object.
    X11Windows(X11Desktop &desktop, X11WindowMatcher &matcher, QObject *parent = nullptr);

    bool isFrontmost(const QString &app) const override { return m_matcher.activeWindowMatches(app); }
    void watchScreen(const QRect &deviceGeometry) override;
    bool isFullScreen() const override;
    bool hasWindow(const QString &app) const override;
    bool activate(const QString &app, const QString &hint = {}) override;

private:
    X11Desktop &m_desktop;
    X11WindowMatcher &m_matcher;
};
