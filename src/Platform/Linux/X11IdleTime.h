#pragma once
// Seconds since the last input, from the X server's MIT-SCREEN-SAVER extension.

#include "Platform/IdleTime.h"

#include <QByteArray>

struct xcb_connection_t;

class X11IdleTime final : public IdleTime {
public:
    // Connects to `display` (empty: $DISPLAY). Without a display, or without
    // the extension, there is no idle time.
    explicit X11IdleTime(const QByteArray &display = {});
    ~X11IdleTime() override;
    X11IdleTime(const X11IdleTime &) = delete;
    X11IdleTime &operator=(const X11IdleTime &) = delete;

    bool available() const { return m_connection != nullptr; }
    std::optional<double> secondsSinceInput() const override;

private:
    xcb_connection_t *m_connection = nullptr;
    unsigned int m_root = 0;
};
