#pragma once
// Seconds since the user's last input of any kind.

#include <optional>

class IdleTime {
public:
    virtual ~IdleTime() = default;
    // None when there is nothing to ask (no display): the user never counts as idle.
    virtual std::optional<double> secondsSinceInput() const = 0;
};

// Without a display there is no input to time.
class NoIdleTime final : public IdleTime {
public:
    std::optional<double> secondsSinceInput() const override { return std::nullopt; }
};
