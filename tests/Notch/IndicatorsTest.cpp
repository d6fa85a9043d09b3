// The drawn indicators and the outline as the software renderer puts them in
// the frame: the same pixels as a plain QPainter drawing (a pen's arc, the
// path filled at its place), whatever shortcut the nodes take.

#include "Notch/Indicators.h"
#include "Notch/FrameClock.h"
#include "Notch/NotchGeometry.h"
#include "Notch/NotchShape.h"

#include <QMatrix4x4>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <memory>

namespace {

// The spinner as a pen draws it: arc and pen built per frame, painted into an
// image of the item's own.
void penSpinner(QPainter *painter, const QSizeF &size, const QColor &color, double seconds)
{
    const double side = std::min(size.width(), size.height());
    const double line = std::max(side / 7.0, 1.6);
    const QRectF box(
        (size.width() - side) / 2 + line / 2, (size.height() - side) / 2 + line / 2, side - line, side - line);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(size.width() / 2, size.height() / 2);
    painter->rotate(Spinner::angle(seconds));
    painter->translate(-size.width() / 2, -size.height() / 2);
    painter->setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
    painter->drawArc(box, static_cast<int>(-0.12 * 360 * 16), static_cast<int>(-0.70 * 360 * 16));
}

QImage blackFrame(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// The reference: an item-sized picture laid on the frame at a whole-pixel place.
QImage composed(const QSize &frame, const QPoint &at, const QSizeF &item, const std::function<void(QPainter *)> &paint)
{
    QImage own(item.toSize(), QImage::Format_ARGB32_Premultiplied);
    own.fill(Qt::transparent);
    {
        QPainter p(&own);
        paint(&p);
    }
    QImage image = blackFrame(frame);
    QPainter p(&image);
    p.drawImage(at, own);
    return image;
}

int differingPixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size())
        return -1;
    int count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            count += x.pixel(col, row) != y.pixel(col, row);
    return count;
}

} // namespace

class IndicatorsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QQuickWindow> m_window;

    QImage grab()
    {
        // The frame clock's time of the next frame is the one it has now.
        return m_window->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::black);
        m_window->resize(64, 48);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanupTestCase() { m_window.reset(); }

    // The stroke is made once per size and only turned per frame; a frame
    // must still be the pen's arc to the pixel, at any angle.
    void spinnerIsThePensArc_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("seconds");
        QTest::newRow("compact, start of a turn") << QSizeF(12, 12) << QColor(0x34C759) << 0.0;
        QTest::newRow("compact, a third of a turn") << QSizeF(12, 12) << QColor(0x34C759) << 0.3;
        QTest::newRow("compact, odd angle") << QSizeF(12, 12) << QColor(0xFF6A1A) << 723.4567;
        QTest::newRow("row size, late clock") << QSizeF(13, 13) << QColor(Qt::white) << 800'000'000.123;
        QTest::newRow("thin line floor (side / 7 < 1.6)") << QSizeF(10, 10) << QColor(0x0A84FF) << 0.61;
        QTest::newRow("not square: centred in the wider side") << QSizeF(16, 11) << QColor(Qt::white) << 0.47;
    }
    void spinnerIsThePensArc()
    {
        QFETCH(QSizeF, size);
        QFETCH(QColor, color);
        QFETCH(double, seconds);
        const QPoint at(7, 5);

        Spinner spinner;
        spinner.setSize(size);
        spinner.setColor(color);
        QImage direct = blackFrame(m_window->size());
        {
            QPainter p(&direct);
            p.translate(at);
            spinner.drawing(seconds)(&p);
        }
        const QImage reference
            = composed(m_window->size(), at, size, [&](QPainter *p) { penSpinner(p, size, color, seconds); });
        QCOMPARE(differingPixels(direct, reference), 0);
    }

    // Through the window: the node paints the item at the clock's time, in
    // its place, and the clock runs while the item shows and only then.
    void spinnerInAWindow()
    {
        const int before = FrameClock::instance().users();
        auto spinner = std::make_unique<Spinner>(m_window->contentItem());
        spinner->setPosition(QPointF(20, 9));
        spinner->setSize(QSizeF(12, 12));
        spinner->setColor(QColor(0x34C759));
        QCOMPARE(FrameClock::instance().users(), before + 1);

        const double seconds = FrameClock::instance().seconds();
        const QImage frame = grab();
        QCOMPARE(FrameClock::instance().seconds(), seconds);
        const QImage reference = composed(m_window->size(), QPoint(20, 9), spinner->size(),
            [&](QPainter *p) { penSpinner(p, spinner->size(), spinner->color(), seconds); });
        QCOMPARE(differingPixels(frame, reference), 0);

        spinner->setVisible(false);
        QCOMPARE(FrameClock::instance().users(), before);
        QCOMPARE(differingPixels(grab(), blackFrame(m_window->size())), 0);
        spinner->setVisible(true);
        QCOMPARE(FrameClock::instance().users(), before + 1);
        spinner.reset();
        QCOMPARE(FrameClock::instance().users(), before);
    }

    void pulseDotInAWindow()
    {
        PulseDot dot(m_window->contentItem());
        dot.setPosition(QPointF(30, 20));
        dot.setSize(QSizeF(13, 13));
        dot.setColor(QColor(0xFF6A1A));
        const double seconds = FrameClock::instance().seconds();
        const QImage frame = grab();
        const QImage reference = composed(m_window->size(), QPoint(30, 20), dot.size(), [&](QPainter *p) {
            QColor halo = dot.color();
            halo.setAlphaF(static_cast<float>(PulseDot::haloOpacity(seconds)));
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(halo);
            p->drawEllipse(QPointF(6.5, 6.5), 6.5, 6.5);
            p->setBrush(dot.color());
            p->drawEllipse(QPointF(6.5, 6.5), 3.25, 3.25);
        });
        QCOMPARE(differingPixels(frame, reference), 0);
    }

    // The outline at rest is kept as an image; moving, resized or placed off
    // the pixel grid (a parent's scale, as in the flash's bump) it must be
    // the path again, never a stale or resampled copy.
    void outlineAtRestAndMoving()
    {
        QQuickItem parent(m_window->contentItem());
        NotchShape shape(&parent);
        parent.setPosition(QPointF(6, 0));
        shape.setSize(QSizeF(50, 30));
        shape.setTopRadius(8);
        shape.setBottomRadius(13);
        shape.setColor(QColor(0x202020));

        const auto reference = [&](const QTransform &placement) {
            QImage image = blackFrame(m_window->size());
            QPainter p(&image);
            // The scene graph keeps its transforms in floats.
            p.setTransform(QMatrix4x4(placement).toTransform());
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(
                NotchGeometry::paintedOutline(QRectF(0, 0, shape.width(), shape.height()), 8, 13), shape.color());
            return image;
        };
        const auto settled = [&] {
            QTest::qWait(NotchShape::settleMs + 50);
            return grab();
        };

        QCOMPARE(differingPixels(grab(), reference(QTransform::fromTranslate(6, 0))), 0);
        QCOMPARE(differingPixels(settled(), reference(QTransform::fromTranslate(6, 0))), 0);
        // The same size at another whole-pixel place.
        parent.setPosition(QPointF(9, 2));
        QCOMPARE(differingPixels(grab(), reference(QTransform::fromTranslate(9, 2))), 0);
        QCOMPARE(differingPixels(settled(), reference(QTransform::fromTranslate(9, 2))), 0);
        // Between pixels and scaled, by the parent alone.
        parent.setPosition(QPointF(4.5, 0));
        parent.setScale(1.04);
        parent.setTransformOrigin(QQuickItem::TopLeft);
        QTransform placement = QTransform::fromTranslate(4.5, 0);
        placement.scale(1.04, 1.04);
        QCOMPARE(differingPixels(grab(), reference(placement)), 0);
        QCOMPARE(differingPixels(settled(), reference(placement)), 0);
        // Resized in place.
        parent.setScale(1);
        parent.setPosition(QPointF(6, 0));
        shape.setSize(QSizeF(44, 26));
        QCOMPARE(differingPixels(grab(), reference(QTransform::fromTranslate(6, 0))), 0);
        QCOMPARE(differingPixels(settled(), reference(QTransform::fromTranslate(6, 0))), 0);
    }
};

QTEST_MAIN(IndicatorsTest)
#include "IndicatorsTest.moc"
