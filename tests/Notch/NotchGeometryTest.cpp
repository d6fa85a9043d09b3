// The brell's measures: the size of every mode, the radii, the outline.

#include "Notch/NotchGeometry.h"

#include <QImage>
#include <QPainter>
#include <QtTest/QTest>

using NotchGeometry::Mode;

class NotchGeometryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<QSizeF>("notch");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("asking");
        QTest::addColumn<bool>("showsDetail");
        QTest::addColumn<int>("diffLines");
        QTest::addColumn<QSizeF>("expected");

        const QSizeF mac(185, 32);
        const QSizeF linux(170, 24);
        const int idle = int(Mode::idle), live = int(Mode::live), expanded = int(Mode::expanded);
        // A notch of 185 x 32, as the original table has it.
        QTest::newRow("idle is the notch") << mac << idle << false << false << -1 << QSizeF(185, 32);
        QTest::newRow("running: 124 each side") << mac << live << false << false << -1 << QSizeF(433, 32);
        QTest::newRow("finished with subtitle: 28 more") << mac << live << false << true << -1 << QSizeF(433, 60);
        QTest::newRow("asking: 64 more each side, 38 down") << mac << live << true << true << -1 << QSizeF(561, 70);
        QTest::newRow("asking, 3-line diff") << mac << live << true << false << 3 << QSizeF(561, 122);
        QTest::newRow("asking, 20-line diff: 6 rows and the closing one")
            << mac << live << true << false << 20 << QSizeF(561, 178);
        QTest::newRow("asking, exactly 6 lines: no closing row")
            << mac << live << true << false << 6 << QSizeF(561, 164);
        QTest::newRow("asking, empty diff still has its padding")
            << mac << live << true << false << 0 << QSizeF(561, 80);
        QTest::newRow("expanded") << mac << expanded << false << false << -1 << QSizeF(620, 360);
        // The Linux notch: 170 wide, as tall as a missing top panel allows.
        QTest::newRow("linux idle") << linux << idle << false << false << -1 << QSizeF(170, 24);
        QTest::newRow("linux running") << linux << live << false << false << -1 << QSizeF(418, 24);
        QTest::newRow("linux finished with subtitle") << linux << live << false << true << -1 << QSizeF(418, 52);
        QTest::newRow("linux asking") << linux << live << true << false << -1 << QSizeF(546, 62);
        QTest::newRow("linux asking, 3-line diff") << linux << live << true << false << 3 << QSizeF(546, 114);
        QTest::newRow("linux asking, 20-line diff") << linux << live << true << false << 20 << QSizeF(546, 170);
        QTest::newRow("linux expanded") << linux << expanded << false << false << -1 << QSizeF(620, 360);
        QTest::newRow("a wide notch widens the panel")
            << QSizeF(300, 24) << expanded << false << false << -1 << QSizeF(660, 360);
        QTest::newRow("a diff without a request adds nothing")
            << linux << live << false << false << 3 << QSizeF(418, 24);
    }
    void sizes()
    {
        QFETCH(QSizeF, notch);
        QFETCH(int, mode);
        QFETCH(bool, asking);
        QFETCH(bool, showsDetail);
        QFETCH(int, diffLines);
        QFETCH(QSizeF, expected);
        NotchGeometry::Inputs in;
        in.mode = Mode(mode);
        in.notch = notch;
        in.asking = asking;
        in.showsDetail = showsDetail;
        in.diffLines = diffLines;
        QCOMPARE(NotchGeometry::brellSize(in), expected);
    }

    void notchFromTopPanel()
    {
        QCOMPARE(NotchGeometry::notchSize(0), QSizeF(170, 24));
        QCOMPARE(NotchGeometry::notchSize(23), QSizeF(170, 24));
        QCOMPARE(NotchGeometry::notchSize(32), QSizeF(170, 32));
    }

    void radii()
    {
        using R = NotchGeometry::Radii;
        QCOMPARE(NotchGeometry::radii(Mode::idle, false), (R { 6, 10, 6 }));
        QCOMPARE(NotchGeometry::radii(Mode::live, false), (R { 8, 13, 8 }));
        QCOMPARE(NotchGeometry::radii(Mode::live, true), (R { 8, 18, 8 }));
        QCOMPARE(NotchGeometry::radii(Mode::expanded, true), (R { 12, 30, 12 }));
    }

    // The outline spans the full width along the top edge, flares inward to
    // the body, and rounds its bottom corners; the radii are capped so a
    // small rectangle still gives a closed, sensible shape.
    void outline()
    {
        const QPainterPath path = NotchGeometry::outline(QRectF(0, 0, 418, 24), 8, 13);
        QCOMPARE(path.boundingRect(), QRectF(0, 0, 418, 24));
        QVERIFY(path.contains(QPointF(3, 0.2))); // the flare along the top edge
        QVERIFY(!path.contains(QPointF(1, 12))); // outside the body, beside the flare
        QVERIFY(path.contains(QPointF(9, 10))); // just inside the body
        QVERIFY(!path.contains(QPointF(9, 23.5))); // cut off by the bottom corner
        QVERIFY(path.contains(QPointF(209, 23.5)));

        const QPainterPath tiny = NotchGeometry::outline(QRectF(0, 0, 20, 6), 12, 30);
        QCOMPARE(tiny.boundingRect(), QRectF(0, 0, 20, 6));
        QVERIFY(tiny.contains(QPointF(10, 3)));
    }

    // Painted, the outline covers its whole top row in full, the flares'
    // tips included: under a compositor a pixel left out there shows the glow.
    void paintedTopRow_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("top");
        QTest::addColumn<qreal>("bottom");
        QTest::newRow("the live strip") << QSizeF(418, 24) << qreal(8) << qreal(13);
        QTest::newRow("the open panel") << QSizeF(620, 360) << qreal(12) << qreal(30);
        QTest::newRow("between pixels, mid-spring") << QSizeF(301.4, 80.6) << qreal(10.3) << qreal(20.2);
    }
    void paintedTopRow()
    {
        QFETCH(QSizeF, size);
        QFETCH(qreal, top);
        QFETCH(qreal, bottom);
        QImage image(size.toSize() + QSize(2, 0), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(NotchGeometry::paintedOutline(QRectF(QPointF(1, 0), size), top, bottom), Qt::black);
        }
        // Every whole pixel of the row is opaque.
        for (int x = 1; x < 1 + int(size.width()); ++x)
            QVERIFY2(qAlpha(image.pixel(x, 0)) == 255, qPrintable(QString::number(x)));
        // And the body below is the outline, not a band: beside the flare the
        // second row is clear.
        QCOMPARE(qAlpha(image.pixel(1, int(top))), 0);
    }
};

QTEST_GUILESS_MAIN(NotchGeometryTest)
#include "NotchGeometryTest.moc"
