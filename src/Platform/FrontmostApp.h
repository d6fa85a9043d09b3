#pragma once
// Tells which desktop application is in front, by application id.

#include <QString>

#include <optional>

class FrontmostApp {
public:
    virtual ~FrontmostApp() = default;
    // The application id (or window class) of the active window, if any.
    virtual std::optional<QString> current() const = 0;
    // Whether app names the frontmost application (case-insensitive).
    bool isFrontmost(const QString &app) const
    {
        const auto front = current();
        return front && front->compare(app, Qt::CaseInsensitive) == 0;
    }
};

// Without a desktop nothing is ever in front.
class NoFrontmostApp final : public FrontmostApp {
public:
    std::optional<QString> current() const override { return std::nullopt; }
};
