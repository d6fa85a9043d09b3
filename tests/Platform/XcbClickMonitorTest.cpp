// The global click monitor against a real X server: left and right presses in
// another client's window are reported, the middle button and the wheel are
// not, and neither is any press on a window the caller calls its own.

#include "Platform/X11/XcbClickMonitor.h"
#include "common/X11Peer.h"
#include "common/Xvfb.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest/QTest>

class XcbClickMonitorTest : public QObject {
    Q_OBJECT
public:
    explicit XcbClickMonitorTest(Xvfb &display)
        : m_display(display)
    {
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_peer.ok());
        // Covers the point 200,200 that most rows click. The window below spans 600 to 900 by 100
        // to 300 and so holds 700,150, while 1000,700 lies in neither and hits the desktop.
        m_peer.window(0, 0, 400, 400);
        m_own.setGeometry(600, 100, 300, 200);
        m_own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_own));
    }

    void presses_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("reported");
        QTest::newRow("left in another client") << 200 << 200 << 1 << true;
        QTest::newRow("right in another client") << 200 << 200 << 3 << true;
        QTest::newRow("middle button is not a click away") << 200 << 200 << 2 << false;
        QTest::newRow("wheel up scrolls, it does not click") << 200 << 200 << 4 << false;
        QTest::newRow("wheel down") << 200 << 200 << 5 << false;
        QTest::newRow("left on the desktop") << 1000 << 700 << 1 << true;
        QTest::newRow("left on our own window") << 700 << 150 << 1 << false;
        QTest::newRow("right on our own window") << 700 << 150 << 3 << false;
    }
    void presses()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, button);
        QFETCH(bool, reported);
        const quint32 own = quint32(m_own.winId());
        // A new monitor and spy for each row, so no press from an earlier row is counted. The id
        // is captured by value, and only that window counts as the caller's own.
        XcbClickMonitor monitor([own](quint32 window) { return window == own; });
        QVERIFY(monitor.isAvailable());
        QSignalSpy pressed(&monitor, &XcbClickMonitor::pressed);
        QVERIFY(m_display.xdotool({ QStringLiteral("mousemove"), QString::number(x), QString::number(y) }));
        QVERIFY(m_display.xdotool({ QStringLiteral("click"), QString::number(button) }));
        // A left click after it shows when the monitor has seen everything before.
        QVERIFY(m_display.xdotool({ QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("200") }));
        QVERIFY(m_display.xdotool({ QStringLiteral("click"), QStringLiteral("1") }));
        // The closing left click at 200,200 is always reported, so an ignored press gives 1 and a
        // reported one gives 2. Waiting for that click avoids a fixed delay to prove that nothing
        // came.
        QTRY_COMPARE(pressed.size(), reported ? 2 : 1);
        if (reported)
            QCOMPARE(pressed[0][0].toInt(), button);
    }

private:
    Xvfb &m_display;
    // Initialised from m_display, so it must stay declared after it.
    X11Peer m_peer { m_display.display().toUtf8() };
    // A widget needs a running QApplication, which is why main() creates the application before
    // this test object.
    QWidget m_own;
};

int main(int argc, char **argv)
{
    Xvfb display;
    if (!display.ready()) {
        std::fputs("XcbClickMonitorTest: Xvfb did not start\n", stderr);
        return 1;
    }
    // Both variables must be set before QApplication is constructed, because it picks its platform
    // and connects to the display then.
    qputenv("DISPLAY", display.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    XcbClickMonitorTest test(display);
    return QTest::qExec(&test, argc, argv);
}

#include "XcbClickMonitorTest.moc"
