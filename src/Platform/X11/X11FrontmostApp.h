#pragma once
// The frontmost application on X11: the active window, as the window matcher sees it.

#include "Platform/FrontmostApp.h"
#include "Platform/X11/X11WindowMatcher.h"

class X11FrontmostApp final : public FrontmostApp {
public:
    // `matcher` must outlive this object.
    explicit X11FrontmostApp(const X11WindowMatcher &matcher)
        : m_matcher(matcher)
    {
    }
    bool isFrontmost(const QString &app) const override { return m_matcher.activeWindowMatches(app); }

private:
    const X11WindowMatcher &m_matcher;
};
