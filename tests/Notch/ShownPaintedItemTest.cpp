// Painted items of the brell paint only while they show: a hidden one gets no
// pixmap and no paint call, and paints as soon as it shows again.

#include "Notch/ShownPaintedItem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QtTest/QTest>

namespace {

class CountingItem : public ShownPaintedItem {
public:
    using ShownPaintedItem::ShownPaintedItem;
    int paints = 0;
    void paint(QPainter *painter) override
    {
        ++paints;
        painter->fillRect(boundingRect(), Qt::red);
    }
};

} // namespace

class ShownPaintedItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void paintsOnlyWhileVisible()
    {
        QQuickWindow window;
        window.resize(100, 100);
        auto *item = new CountingItem(window.contentItem());
        item->setSize(QSizeF(40, 40));
        item->setVisible(false);
        window.grabWindow();
        QCOMPARE(item->paints, 0);

        item->setVisible(true);
        const QImage shown = window.grabWindow();
        QCOMPARE(item->paints, 1);
        QCOMPARE(shown.pixelColor(20, 20), QColor(Qt::red));

        item->setVisible(false);
        item->update();
        const QImage hidden = window.grabWindow();
        QCOMPARE(item->paints, 1);
        QVERIFY(hidden.pixelColor(20, 20) != QColor(Qt::red));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    ShownPaintedItemTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShownPaintedItemTest.moc"
