/*
 * Moves a value towards a target by evaluating the closed-form solution of a damped oscillator,
 * not by integrating step by step, so uneven frames add no error. setTarget() records the starting
 * position and velocity and starts the driver, whose ticks reach advance(). That solves for the
 * time since the last retarget, publishes the value and stops the driver once the motion has died
 * down.
 */
#include "Notch/Spring.h"

#include <cmath>
#include <numbers>

// Runs for as long as the spring moves, on Qt's animation timer (the window's
// frames), and hands the elapsed time to the spring.
class Spring::Driver : public QAbstractAnimation {
public:
    explicit Driver(Spring *spring)
        : QAbstractAnimation(spring)
        , m_spring(spring)
    {
    }
    // A duration of -1 means undefined: the animation runs until stop() is called.
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int ms) override { m_spring->advance(ms / 1000.0); }

private:
    Spring *m_spring;
};

namespace {
// At rest: closer than a hundredth of a pixel and slower than a tenth a second.
constexpr double restDistance = 0.01;
constexpr double restVelocity = 0.1;
} // namespace

Spring::Spring(QObject *parent)
    : QObject(parent)
    , m_driver(new Driver(this))
{
}

Spring::~Spring() = default;

Spring::Motion Spring::solve(double x0, double v0, double target, double response, double damping, double t)
{
    // The floor keeps a zero or negative response from dividing by zero.
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-3);
    const double zeta = std::max(damping, 0.0);
    const double d = x0 - target;
    // At zeta 1 the damped frequency wd would be 0 and b would divide by it, so that case needs
    // its own formula.
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        const double a = d;
        const double b = (v0 + zeta * omega * d) / wd;
        const double decay = std::exp(-zeta * omega * t);
        const double c = std::cos(wd * t);
        const double s = std::sin(wd * t);
        const double x = decay * (a * c + b * s);
        const double v = decay * ((b * wd - zeta * omega * a) * c - (a * wd + zeta * omega * b) * s);
        return { target + x, v };
    }
    // Critically damped (and anything stiffer, treated alike).
    const double a = d;
    // With x0 0, v0 0, target 100, response 1 and t 0.5, omega is 6.28, a -100 and b -628; x comes
    // to -17.9, so the position is 82.1.
    const double b = v0 + omega * d;
    const double decay = std::exp(-omega * t);
    const double x = decay * (a + b * t);
    const double v = decay * (b - omega * (a + b * t));
    return { target + x, v };
}

void Spring::setTarget(qreal target)
{
    if (m_initialised && target == m_target)
        return;
    m_target = target;
    Q_EMIT targetChanged();
    // The first target is taken without animation, even when it equals the initial 0.
    if (!m_initialised || !m_enabled) {
        m_initialised = true;
        m_driver->stop();
        setRunning(false);
        m_velocity = 0;
        if (m_value != target) {
            m_value = target;
            Q_EMIT valueChanged();
        }
        return;
    }
    // Retarget from where the spring is, at the speed it has.
    m_x0 = m_value;
    m_v0 = m_velocity;
    if (m_driver->state() == QAbstractAnimation::Running) {
        // The driver's clock runs on through a retarget: one at 0.300 s makes a tick at 0.316 s
        // solve for t = 0.016.
        m_since = m_now;
    } else {
        m_since = 0;
        m_now = 0;
        m_driver->start();
    }
    setRunning(true);
}

void Spring::setResponse(qreal response)
{
    if (response == m_response)
        return;
    m_response = response;
    Q_EMIT parametersChanged();
}

void Spring::setDampingFraction(qreal damping)
{
    if (damping == m_damping)
        return;
    m_damping = damping;
    Q_EMIT parametersChanged();
}

void Spring::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT parametersChanged();
}

void Spring::advance(double seconds)
{
    m_now = seconds;
    const Motion m = solve(m_x0, m_v0, m_target, m_response, m_damping, seconds - m_since);
    m_velocity = m.velocity;
    double next = m.position;
    // Both tests are needed: an oscillating spring is fast as it crosses the target, and
    // momentarily still at its far turning points.
    if (std::abs(next - m_target) < restDistance && std::abs(m.velocity) < restVelocity) {
        next = m_target;
        m_velocity = 0;
        m_driver->stop();
        setRunning(false);
    }
    if (next != m_value) {
        m_value = next;
        Q_EMIT valueChanged();
    }
}

void Spring::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}
