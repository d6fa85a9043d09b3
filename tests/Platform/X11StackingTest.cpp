// Keeping the brell's windows on top, on a bare X server where every mapped or
// raised top-level lands above override-redirect windows, as it does under
// window managers that raise new windows over everything (i3, xfwm4).
#include "Platform/X11/X11Desktop.h"
#include "Platform/X11/X11HoverStrip.h"
#include "Platform/X11/X11Overlay.h"
#include "X11Fixture.h"

#include <QRasterWindow>

#include <memory>

// Two overlays made the same way stand side by side: the kept one is handed to
// X11Desktop::keepOnTop, the loose one is not. The loose one shows where a window ends up when
// nobody raises it again.
class X11StackingTest : public QObject {
    Q_OBJECT

public:
    explicit X11StackingTest(Xvfb &xvfb)
        : m_client(xvfb.display())
    {
    }

private:
    FakeClient m_client;
    std::unique_ptr<X11Desktop> m_desktop;
    std::unique_ptr<QRasterWindow> m_kept;
    std::unique_ptr<QRasterWindow> m_loose;
    xcb_window_t m_keptId = XCB_WINDOW_NONE;
    xcb_window_t m_looseId = XCB_WINDOW_NONE;

    std::unique_ptr<QRasterWindow> makeOverlay(const QRect &geometry)
    {
        auto overlay = std::make_unique<QRasterWindow>();
        overlay->setFlags(X11Overlay::windowFlags);
        overlay->setGeometry(geometry);
        overlay->create();
        X11Overlay::apply(overlay.get());
        overlay->show();
        return overlay;
    }
    // A larger index means higher in the stack.
    int indexOf(xcb_window_t window) const { return m_client.stacking().indexOf(window); }
    // Restacks of the kept window seen from outside since the last call.
    int keptRestacks()
    {
        m_client.sync();
        return m_client.takeEvents(XCB_CONFIGURE_NOTIFY, m_keptId);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::create();
        QVERIFY(m_desktop);
        m_kept = makeOverlay(QRect(500, 0, 300, 60));
        m_loose = makeOverlay(QRect(100, 0, 300, 60));
        QVERIFY(QTest::qWaitForWindowExposed(m_kept.get()));
        QVERIFY(QTest::qWaitForWindowExposed(m_loose.get()));
        m_keptId = static_cast<xcb_window_t>(m_kept->winId());
        m_looseId = static_cast<xcb_window_t>(m_loose->winId());
        m_desktop->keepOnTop(m_kept.get());
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Event masks belong to each X connection, so this selection doesn't replace the one Qt
        // made on its own window.
        xcb_change_window_attributes(m_client.connection(), m_keptId, XCB_CW_EVENT_MASK, &mask);
        m_client.sync();
    }
    void cleanupTestCase()
    {
        // The windows go before the desktop object that was asked to keep one of them on top.
        m_kept.reset();
        m_loose.reset();
        m_desktop.reset();
    }

    void aNewWindowIsCoveredAgainOnce()
    {
        const xcb_window_t window = m_client.createWindow(QRect(0, 0, 1000, 400));
        m_client.map(window);
        // Compared with the loose window, since the kept one may already have been raised again by
        // now.
        QVERIFY2(indexOf(window) > indexOf(m_looseId), "a new window lands above override-redirect windows");
        QTRY_VERIFY(indexOf(m_keptId) > indexOf(window));
        QVERIFY(indexOf(window) > indexOf(m_looseId));

        // Settled: one raise, and nobody raises the kept window any more.
        QTest::qWait(300);
        // Exactly one raise: the kept window's own restack must not set off another. The longer
        // wait below, with a count of 0, would show a slow loop.
        QCOMPARE(keptRestacks(), 1);
        QTest::qWait(500);
        QCOMPARE(keptRestacks(), 0);
        m_client.destroy(window);
    }

    void aRaisedWindowIsCoveredAgain()
    {
        const xcb_window_t window = m_client.createWindow(QRect(0, 0, 1000, 400));
        m_client.map(window);
        QTRY_VERIFY(indexOf(m_keptId) > indexOf(window));
        const xcb_window_t other = m_client.createWindow(QRect(0, 0, 600, 300));
        m_client.map(other);
        QTRY_VERIFY(indexOf(m_keptId) > indexOf(other));
        // The window lay beneath the other one, so this is a restack without a new mapping, and
        // the kept window must answer that as well.
        m_client.raise(window);
        QVERIFY(indexOf(window) > indexOf(other));
        QTRY_VERIFY(indexOf(m_keptId) > indexOf(window));
        m_client.destroy(other);
        m_client.destroy(window);
    }

    void overrideRedirectWindowsAreLeftAbove()
    {
        // A menu or a screen locker of another client is not fought over.
        QTest::qWait(100);
        // Drops restacks left over from earlier tests, so that the 0 below speaks for the locker
        // alone.
        keptRestacks();
        const xcb_window_t locker = m_client.createWindow(QRect(0, 0, 1280, 800), 0, true);
        m_client.map(locker);
        QTest::qWait(300);
        QVERIFY(indexOf(locker) > indexOf(m_keptId));
        QCOMPARE(keptRestacks(), 0);
        m_client.destroy(locker);
    }

    void aHiddenWindowIsLeftAlone()
    {
        // Hiding and mapping again doesn't change a window's place in the X stack. Showing alone
        // would therefore leave it under the window created in between, and it has to be raised.
        m_kept->hide();
        QTest::qWait(100);
        const xcb_window_t window = m_client.createWindow(QRect(0, 0, 1000, 400));
        m_client.map(window);
        QTest::qWait(300);
        m_kept->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_kept.get()));
        QTRY_VERIFY(indexOf(m_keptId) > indexOf(window));
        m_client.destroy(window);
    }

    void theHoverStripIsKeptOnTopToo()
    {
        // The test never calls keepOnTop for the strip; giving it the desktop and showing it must
        // be enough. As a local it is gone before the desktop is reset.
        X11HoverStrip strip(*m_desktop);
        strip.setGeometry(QRect(555, 0, 170, 2));
        strip.show();
        m_client.sync();
        const xcb_window_t window = m_client.createWindow(QRect(0, 0, 1000, 400));
        m_client.map(window);
        QTRY_VERIFY(indexOf(strip.window()) > indexOf(window));
        m_client.destroy(window);
    }
};

int main(int argc, char **argv)
{
    // No window manager is named here, so none competes with the desktop object over the stacking
    // order.
    return runOnXvfb<X11StackingTest>(argc, argv, Xvfb::Options {});
}

#include "X11StackingTest.moc"
