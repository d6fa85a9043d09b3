// The overlay on a real X server under openbox: unmanaged, never focused, and
// clicks outside its input and bounding shapes reach the window beneath.
#include "Platform/X11/X11Overlay.h"
#include "X11Fixture.h"

#include <QPainter>
#include <QRasterWindow>
#include <QSignalSpy>

#include <xcb/shape.h>

#include <memory>

namespace {

// Counts the presses that Qt delivers to the overlay. The tests set this against the presses the
// server reports for the window beneath.
class Overlay final : public QRasterWindow {
public:
    int presses = 0;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::red); }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

class X11OverlayTest : public QObject {
    Q_OBJECT

public:
    explicit X11OverlayTest(Xvfb &xvfb)
        : m_xvfb(xvfb)
        , m_client(xvfb.display())
    {
    }

private:
    Xvfb &m_xvfb;
    FakeClient m_client;

    // Flags go in before create(), which makes the native window from them, and apply() comes
    // after, since it refuses a window that has no native handle yet. The window is still hidden
    // on return, so callers can add shapes before showing it. Null means that apply() refused.
    std::unique_ptr<Overlay> makeOverlay(const QRect &geometry)
    {
        auto overlay = std::make_unique<Overlay>();
        overlay->setFlags(X11Overlay::windowFlags);
        overlay->setGeometry(geometry);
        overlay->create();
        if (!X11Overlay::apply(overlay.get()))
            return nullptr;
        return overlay;
    }

    // The point is in screen coordinates, while masks and input regions count from the overlay's
    // own corner.
    bool click(const QPoint &point)
    {
        return m_xvfb.xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
            QStringLiteral("click"), QStringLiteral("1") });
    }

private Q_SLOTS:
    void overlayIsAnUnmanagedNotificationThatNeverTakesFocus()
    {
        auto overlay = makeOverlay(QRect(100, 100, 300, 200));
        QVERIFY(overlay);
        overlay->show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.get()));
        const auto id = static_cast<xcb_window_t>(overlay->winId());
        const X11Properties &properties = m_client.properties();

        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_client.connection(), xcb_get_window_attributes(m_client.connection(), id), nullptr);
        QVERIFY(attributes);
        // Copied out before the free, because a failing QVERIFY returns from the slot at once and
        // would leak the reply.
        const bool overrideRedirect = attributes->override_redirect;
        std::free(attributes);
        QVERIFY(overrideRedirect);
        QCOMPARE(properties.values(id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
            QList<quint32> { m_client.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION") });
        // In the window manager hints, a desktop of all one bits means every desktop.
        QCOMPARE(properties.value(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), 0xFFFFFFFFu);
        const QList<quint32> states = properties.values(id, "_NET_WM_STATE", XCB_ATOM_ATOM);
        QVERIFY(states.contains(m_client.atom("_NET_WM_STATE_SKIP_TASKBAR")));
        QVERIFY(states.contains(m_client.atom("_NET_WM_STATE_SKIP_PAGER")));
        const QList<quint32> hints = properties.values(id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
        QVERIFY(hints.size() >= 2);
        // The first word holds flags, and bit 0 says that the input field in the second word
        // counts. A zero there means nothing without that bit, so both are checked.
        QVERIFY2((hints[0] & 1u) && hints[1] == 0, "WM_HINTS says input false");

        // Openbox neither frames nor lists it.
        QTest::qWait(200);
        // Openbox reparents a window it manages into a frame, and the top level would then be that
        // frame instead of the window itself.
        QCOMPARE(m_client.topLevelOf(id), id);
        QVERIFY(!properties.values(m_client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(id));

        // A click on it takes neither the X focus nor Qt's.
        QVERIFY(click(QPoint(200, 200)));
        // Waiting for the press first makes sure the click has been handled before the focus is
        // asked for.
        QTRY_COMPARE(overlay->presses, 1);
        xcb_get_input_focus_reply_t *focus
            = xcb_get_input_focus_reply(m_client.connection(), xcb_get_input_focus(m_client.connection()), nullptr);
        QVERIFY(focus);
        const xcb_window_t focused = focus->focus;
        std::free(focus);
        QVERIFY(focused != id);
        QVERIFY(!overlay->isActive());
    }

    void clicksOutsideTheShapesReachTheWindowBeneath_data()
    {
        QTest::addColumn<QRegion>("mask");
        QTest::addColumn<int>("input"); // 0: whole window, 1: `region`, 2: no input at all
        QTest::addColumn<QRegion>("region");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("overlayGetsIt");

        // With the overlay at (100, 100) this corner covers (100, 100) to (149, 149) on screen. So
        // the click at (120, 120) falls inside it, and the one at (300, 300) falls outside it but
        // still within the overlay's 400 by 300 area.
        const QRegion corner(0, 0, 50, 50);
        QTest::newRow("inside the input shape: the overlay") << QRegion() << 1 << corner << QPoint(120, 120) << true;
        QTest::newRow("outside the input shape: the window beneath")
            << QRegion() << 1 << corner << QPoint(300, 300) << false;
        // Differs from input 0, which never sets an input shape: here an empty region is set, and
        // that must not be read as "no shape, take everything".
        QTest::newRow("an empty input shape takes nothing") << QRegion() << 2 << QRegion() << QPoint(120, 120) << false;
        // No input shape is set here, so the bounding mask alone must keep the click out.
        QTest::newRow("input is clipped by the bounding mask") << corner << 0 << QRegion() << QPoint(300, 300) << false;
        QTest::newRow("inside mask and input: the overlay") << corner << 0 << QRegion() << QPoint(120, 120) << true;
    }
    void clicksOutsideTheShapesReachTheWindowBeneath()
    {
        QFETCH(QRegion, mask);
        QFETCH(int, input);
        QFETCH(QRegion, region);
        QFETCH(QPoint, point);
        QFETCH(bool, overlayGetsIt);

        // A managed window beneath the overlay's whole area (openbox's frame
        // moves the client a little; it is large enough either way).
        const xcb_window_t beneath = m_client.createWindow(QRect(0, 0, 900, 700), XCB_EVENT_MASK_BUTTON_PRESS);
        m_client.map(beneath);
        // A top level other than the window itself shows that openbox has framed it. Only then is
        // it certain that it sits in the stack before the overlay appears.
        QTRY_VERIFY(m_client.topLevelOf(beneath) != beneath);
        QTest::qWait(100);

        auto overlay = makeOverlay(QRect(100, 100, 400, 300));
        QVERIFY(overlay);
        // Mask and input shape are in place before show(), so the overlay never appears unshaped.
        if (!mask.isEmpty())
            overlay->setMask(mask);
        if (input == 1)
            QVERIFY(X11Overlay::setInputShape(overlay.get(), region));
        else if (input == 2)
            QVERIFY(X11Overlay::setInputShape(overlay.get(), QRegion()));
        overlay->show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.get()));
        QTest::qWait(100);
        // Throws away presses reported so far, so that the count below holds this row's click
        // alone.
        m_client.takeEvents(XCB_BUTTON_PRESS, beneath);

        if (!mask.isEmpty()) {
            // Qt's setMask gives the override-redirect window its bounding shape.
            xcb_shape_get_rectangles_reply_t *shape = xcb_shape_get_rectangles_reply(m_client.connection(),
                xcb_shape_get_rectangles(
                    m_client.connection(), static_cast<xcb_window_t>(overlay->winId()), XCB_SHAPE_SK_BOUNDING),
                nullptr);
            QVERIFY(shape);
            QRegion bounding;
            const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(shape);
            // The server may describe one shape as several rectangles, so they are united before
            // the comparison.
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i)
                bounding += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
            std::free(shape);
            QCOMPARE(bounding, mask);
        }

        QVERIFY(click(point));
        // A fixed wait, because one of the two counts must stay at 0 and polling can't prove that.
        // It also runs the event loop that delivers the overlay's press.
        QTest::qWait(300);
        m_client.sync();
        const int beneathPresses = m_client.takeEvents(XCB_BUTTON_PRESS, beneath);
        // Each click must land exactly once: 1 and 0 for the overlay's rows, 0 and 1 for the
        // others.
        QCOMPARE(overlay->presses, overlayGetsIt ? 1 : 0);
        QCOMPARE(beneathPresses, overlayGetsIt ? 0 : 1);
        m_client.destroy(beneath);
    }

    void offX11TheHelpersDoNothing()
    {
        QRasterWindow uncreated;
        QVERIFY(!X11Overlay::apply(&uncreated));
        QVERIFY(!X11Overlay::setInputShape(&uncreated, QRegion(0, 0, 5, 5)));
        // Asking a QWindow for its winId() creates the native window, so a handle here would mean
        // that a helper had done so as a side effect.
        QVERIFY(!uncreated.handle());
    }
};

// Openbox is needed for the focus, client list and frame checks; a bare server would have none of
// these.
int main(int argc, char **argv)
{
    Xvfb::Options options;
    options.windowManager = QStringLiteral("openbox");
    return runOnXvfb<X11OverlayTest>(argc, argv, options);
}

#include "X11OverlayTest.moc"
