#include "Notch/AnimationPacer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimerEvent>
#include <QWindow>

namespace {

// The timer of `window` that draws its next frame, 0 when no frame is due.
// Qt starts it on the window itself at every request for a frame, with the
// update delay: 5 ms unless QT_QPA_UPDATE_IDLE_TIME says otherwise (the
// desktop makes it 0). Should Qt keep it elsewhere one day, none is found,
// and the frame comes when that timer fires.
int frameTimer(QWindow *window)
{
    static const int delay = [] {
        bool set = false;
        const int ms = qEnvironmentVariableIntValue("QT_QPA_UPDATE_IDLE_TIME", &set);
        return set ? ms : 5;
    }();
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(window);
    for (const auto &timer : timers) {
        if (timer.interval == delay && timer.timerType == Qt::PreciseTimer)
            return timer.timerId;
    }
    return 0;
}

} // namespace

AnimationPacer::AnimationPacer(QObject *parent)
    : QAnimationDriver(parent)
{
    install();
}

AnimationPacer::~AnimationPacer()
{
    uninstall();
}

void AnimationPacer::start()
{
    QAnimationDriver::start();
    m_timer.start(intervalMs, Qt::PreciseTimer, this);
}

void AnimationPacer::stop()
{
    m_timer.stop();
    QAnimationDriver::stop();
}

void AnimationPacer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId()) {
        advance();
        Q_EMIT stepped();
    } else
        QAnimationDriver::timerEvent(event);
}

bool AnimationPacer::drawDueFrame(QWindow *window)
{
    const int timer = window->isVisible() ? frameTimer(window) : 0;
    if (!timer)
        return false;
    // The window stops the timer and draws, just as when it fires.
    QTimerEvent due(timer);
    QCoreApplication::sendEvent(window, &due);
    return true;
}
