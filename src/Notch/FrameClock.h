#pragma once
// FrameClock: the one time source of the animated indicators. It ticks while
// at least one indicator is on screen and not at all otherwise, and every
// indicator reads the same time, so all of them turn and pulse in step.
//
// It ticks 30 times a second rather than at the display's rate: a 12-pixel
// spinner looks the same, and each frame of the software renderer costs the
// whole event loop's round trip to the X server (at 60 a second one spinner
// took 5.5 % of a core).

#include <QObject>
#include <QTimer>

class FrameClock : public QObject {
    Q_OBJECT
public:
    static FrameClock &instance();

    static constexpr int intervalMs = 33;

    // Seconds since 2001-01-01 00:00:00 UTC at the current tick.
    double seconds() const { return m_seconds; }

    // An indicator came on screen / left it.
    void acquire();
    void release();
    int users() const { return m_users; }

Q_SIGNALS:
    void ticked();

private:
    FrameClock();
    static double wallSeconds();

    int m_users = 0;
    double m_seconds = 0;
    QTimer m_timer;
};
