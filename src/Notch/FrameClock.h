#pragma once
// FrameClock: the one time source of the animated indicators. It ticks once a
// display frame while at least one indicator is on screen and not at all
// otherwise, and every indicator reads the same time, so all of them turn and
// pulse in step.

#include <QAbstractAnimation>
#include <QObject>

class FrameClock : public QAbstractAnimation {
    Q_OBJECT
public:
    static FrameClock &instance();

    // Seconds since 2001-01-01 00:00:00 UTC at the current frame.
    double seconds() const { return m_seconds; }

    // An indicator came on screen / left it.
    void acquire();
    void release();
    int users() const { return m_users; }

    int duration() const override { return -1; }

Q_SIGNALS:
    void ticked();

protected:
    void updateCurrentTime(int) override;

private:
    FrameClock();
    static double wallSeconds();

    int m_users = 0;
    double m_seconds = 0;
};
