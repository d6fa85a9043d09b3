#pragma once
// Tells whether a desktop application is in front, by application id.

#include <QString>

class FrontmostApp {
public:
    virtual ~FrontmostApp() = default;
    // Whether the active window belongs to `app` (an application id or a
    // window class, compared without regard to case); false when nothing is
    // in front.
    virtual bool isFrontmost(const QString &app) const = 0;
};

// Without a desktop nothing is ever in front.
class NoFrontmostApp final : public FrontmostApp {
public:
    bool isFrontmost(const QString &) const override { return false; }
};
