#pragma once
// AnimationPacer: steps Qt's animations (the springs, fades, bumps) on a
// precise timer of its own, twice per refresh of a 60 Hz display.
//
// Qt's default animation timer ticks every 16 ms, and each tick's frame is
// drawn 5 ms later by the window's update timer. The software renderer has no
// vertical sync to lock onto, so a late tick leaves a displayed refresh with
// no new frame: the spring opening the panel stutters. Stepping every 8 ms
// keeps a fresh frame for every refresh even when one tick or frame runs
// late. The pacer runs only while an animation runs; nothing ticks at rest.
// GUI thread only; install it once, before any animation starts.
//
// stepped() follows every step, so that the step's frame can be drawn at once
// with drawDueFrame().

#include <QAnimationDriver>
#include <QBasicTimer>

class QWindow;

class AnimationPacer : public QAnimationDriver {
    Q_OBJECT
public:
    static constexpr int intervalMs = 8;

    explicit AnimationPacer(QObject *parent = nullptr);
    ~AnimationPacer() override;

    // Draws the frame Qt has due for `window` now, as its own update timer
    // would on the event loop's next pass; false when none is due. Anything
    // waiting in the loop ahead of that timer (a report can take 5 ms) would
    // otherwise push the step's frame back by as much.
    static bool drawDueFrame(QWindow *window);

Q_SIGNALS:
    void stepped();

protected:
    void start() override;
    void stop() override;
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
};
