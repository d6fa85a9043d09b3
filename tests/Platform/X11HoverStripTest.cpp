// The hover strip: an input-only window that reports the pointer crossing it,
// driven by xdotool on a bare X server.
#include "Platform/X11/X11HoverStrip.h"
#include "Platform/X11/X11Desktop.h"
#include "X11Fixture.h"

#include <QSignalSpy>

#include <memory>

// Moves a real pointer with xdotool over an X11HoverStrip and counts its entered and left signals,
// then checks that clicks still reach a panel beneath it. Each case builds its own strip on the
// shared X11Desktop, while m_client supplies the panel and reads the stacking order. Absent
// signals are checked after a fixed wait, expected ones by polling.
class X11HoverStripTest : public QObject {
    Q_OBJECT

public:
    explicit X11HoverStripTest(Xvfb &xvfb)
        : m_xvfb(xvfb)
        , m_client(xvfb.display())
    {
    }

private:
    Xvfb &m_xvfb;
    FakeClient m_client;
    std::unique_ptr<X11Desktop> m_desktop;

    bool movePointer(int x, int y)
    {
        return m_xvfb.xdotool({ QStringLiteral("mousemove"), QString::number(x), QString::number(y) });
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::create();
        QVERIFY(m_desktop);
    }
    void cleanupTestCase() { m_desktop.reset(); }

    void reportsThePointerEnteringAndLeaving()
    {
        QVERIFY(movePointer(600, 300));
        X11HoverStrip strip(*m_desktop);
        // Covers columns 555 to 724 and rows 0 and 1, so (600, 1) is inside while (600, 4) and
        // (500, 1) are outside.
        strip.setGeometry(QRect(555, 0, 170, 2));
        QSignalSpy entered(&strip, &X11HoverStrip::entered);
        QSignalSpy left(&strip, &X11HoverStrip::left);

        // Hidden, it takes nothing.
        QVERIFY(movePointer(600, 1));
        QTest::qWait(200);
        QCOMPARE(entered.size(), 0);
        QVERIFY(movePointer(600, 300));

        strip.show();
        m_client.sync();
        QVERIFY(movePointer(600, 1));
        QTRY_COMPARE(entered.size(), 1);
        QVERIFY(strip.containsPointer());
        QVERIFY(movePointer(600, 4));
        QTRY_COMPARE(left.size(), 1);
        QVERIFY2(movePointer(500, 1), "beside the strip along the top edge");
        QTest::qWait(200);
        QCOMPARE(entered.size(), 1);

        // Moved under the pointer, and hidden while the pointer is on it.
        strip.setGeometry(QRect(420, 0, 170, 2));
        QTRY_COMPARE(entered.size(), 2);
        strip.hide();
        // Compared without polling: hide itself must report the pointer as gone before it returns.
        QCOMPARE(left.size(), 2);
        QVERIFY(!strip.containsPointer());
    }

    void aPanelBelowTheStripStaysClickable()
    {
        X11HoverStrip strip(*m_desktop);
        strip.setGeometry(QRect(555, 0, 170, 2));
        const xcb_window_t panel = m_client.createWindow(QRect(0, 0, 1280, 24), XCB_EVENT_MASK_BUTTON_PRESS, true);
        m_client.map(panel);
        strip.show();
        m_client.sync();
        // The list runs from bottom to top, so a higher index means the strip lies above the
        // panel.
        QTRY_VERIFY(m_client.stacking().indexOf(strip.window()) > m_client.stacking().indexOf(panel));
        // Row 10 is below the strip's two rows but within the panel's 24.
        QVERIFY(m_xvfb.xdotool({ QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("10"),
            QStringLiteral("click"), QStringLiteral("1") }));
        QTest::qWait(200);
        QCOMPARE(m_client.takeEvents(XCB_BUTTON_PRESS, panel), 1);
        m_client.destroy(panel);
    }
};

int main(int argc, char **argv)
{
    // With no window manager named, runOnXvfb skips its check for one.
    return runOnXvfb<X11HoverStripTest>(argc, argv, Xvfb::Options {});
}

#include "X11HoverStripTest.moc"
