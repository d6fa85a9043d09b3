// The spring the brell moves on: its motion, its rest exactly on the target,
// and a retarget that keeps the velocity.

#include "Notch/Spring.h"

#include <QSignalSpy>
#include <QtTest/QTest>

#include <cmath>

class SpringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void motion()
    {
        const auto start = Spring::solve(0, 0, 100, 0.42, 0.72, 0);
        QCOMPARE(start.position, 0.0);
        QCOMPARE(start.velocity, 0.0);
        // Underdamped at 0.72: a small overshoot, then rest within about 0.7 s.
        double peak = 0;
        for (double t = 0; t < 1.5; t += 0.001)
            peak = std::max(peak, Spring::solve(0, 0, 100, 0.42, 0.72, t).position);
        QVERIFY(peak > 100.5 && peak < 105);
        QVERIFY(std::abs(Spring::solve(0, 0, 100, 0.42, 0.72, 0.7).position - 100) < 0.2);
        // Critically damped: no overshoot at all.
        for (double t = 0; t < 1.5; t += 0.01)
            QVERIFY(Spring::solve(0, 0, 100, 0.42, 1.0, t).position <= 100.0 + 1e-9);
    }

    void firstTargetIsTakenAtOnce()
    {
        Spring spring;
        spring.setTarget(418);
        QCOMPARE(spring.value(), 418.0);
        QVERIFY(!spring.running());
    }

    void comesToRestOnTheTarget()
    {
        Spring spring;
        spring.setTarget(170);
        spring.setTarget(620);
        QVERIFY(spring.running());
        QTRY_VERIFY_WITH_TIMEOUT(!spring.running(), 3000);
        QCOMPARE(spring.value(), 620.0);
    }

    // A new target in motion starts from where the spring is, at its speed:
    // right after turning back it still moves the old way for a moment.
    void retargetKeepsVelocity()
    {
        Spring spring;
        spring.setTarget(0);
        spring.setTarget(100);
        spring.advance(0.06);
        const double atTurn = spring.value();
        QVERIFY(atTurn > 0 && atTurn < 100);
        spring.setTarget(-100);
        spring.advance(0.062);
        QVERIFY(spring.value() > atTurn);
        spring.advance(0.5);
        QVERIFY(spring.value() < 0);
    }

    void disabledJumps()
    {
        Spring spring;
        spring.setEnabled(false);
        spring.setTarget(1);
        spring.setTarget(5);
        QCOMPARE(spring.value(), 5.0);
        QVERIFY(!spring.running());
    }
};

QTEST_GUILESS_MAIN(SpringTest)
#include "SpringTest.moc"
