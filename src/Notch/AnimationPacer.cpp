#include "Notch/AnimationPacer.h"

#include <QTimerEvent>

AnimationPacer::AnimationPacer(QObject *parent) : QAnimationDriver(parent)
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
    if (event->timerId() == m_timer.timerId())
        advance();
    else
        QAnimationDriver::timerEvent(event);
}
