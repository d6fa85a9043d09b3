#pragma once
// Spring: a value that follows its target like a damped spring, described by
// its response (the period of the undamped oscillation, in seconds) and its
// damping fraction (1 is critically damped). A new target taken in motion
// keeps the current velocity, so interrupted animations flow on. At rest the
// value equals the target exactly.

#include <QAbstractAnimation>
#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class Spring : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged)
    Q_PROPERTY(qreal response READ response WRITE setResponse NOTIFY parametersChanged)
    Q_PROPERTY(qreal dampingFraction READ dampingFraction WRITE setDampingFraction NOTIFY parametersChanged)
    // Off: the value jumps to each new target.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY parametersChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    explicit Spring(QObject *parent = nullptr);
    ~Spring() override;

    qreal target() const { return m_target; }
    void setTarget(qreal target);
    qreal value() const { return m_value; }
    qreal response() const { return m_response; }
    void setResponse(qreal response);
    qreal dampingFraction() const { return m_damping; }
    void setDampingFraction(qreal damping);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool running() const { return m_running; }

    // Where the spring is and how fast it moves t seconds after leaving x0 at
    // velocity v0 toward target (for tests and for the animation itself).
    struct Motion {
        double position = 0;
        double velocity = 0;
    };
    static Motion solve(double x0, double v0, double target, double response, double damping, double t);

    // Advances to the given time in seconds since the spring started moving;
    // the animation calls it every frame.
    void advance(double seconds);

Q_SIGNALS:
    void targetChanged();
    void valueChanged();
    void parametersChanged();
    void runningChanged();

private:
    class Driver;

    void setRunning(bool running);

    qreal m_target = 0;
    qreal m_value = 0;
    qreal m_response = 0.42;
    qreal m_damping = 0.72;
    bool m_enabled = true;
    bool m_initialised = false;
    bool m_running = false;
    // The motion since the last retarget.
    double m_x0 = 0;
    double m_v0 = 0;
    double m_velocity = 0;
    double m_since = 0;
    double m_now = 0;
    Driver *m_driver = nullptr;
};
