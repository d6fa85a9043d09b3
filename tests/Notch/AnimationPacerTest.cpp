// A frame Qt has due is drawn at once when asked, before anything waiting in
// the event loop, and Qt's own update timer then draws no second one.

#include "Notch/AnimationPacer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QtTest/QTest>

namespace {

class Fill : public QQuickPaintedItem {
public:
    using QQuickPaintedItem::QQuickPaintedItem;
    QColor color = Qt::red;
    void paint(QPainter *painter) override { painter->fillRect(boundingRect(), color); }
};

} // namespace

class AnimationPacerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawsTheDueFrameNow()
    {
        QQuickWindow window;
        window.resize(60, 60);
        auto *fill = new Fill(window.contentItem());
        fill->setSize(QSizeF(60, 60));
        int frames = 0;
        connect(&window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(frames > 0);
        QTest::qWait(30);
        frames = 0;

        QVERIFY2(!AnimationPacer::drawDueFrame(&window), "nothing changed, yet a frame was due");
        QCOMPARE(frames, 0);

        fill->color = Qt::blue;
        fill->update();
        // Something queued ahead of the frame's timer runs only after it.
        bool queuedRan = false;
        QMetaObject::invokeMethod(
            this, [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);
        QVERIFY(AnimationPacer::drawDueFrame(&window));
        QCOMPARE(frames, 1);
        QVERIFY(!queuedRan);

        QTest::qWait(30);
        QVERIFY(queuedRan);
        QCOMPARE(frames, 1); // Qt's timer was spent on it
        QCOMPARE(window.grabWindow().pixelColor(30, 30), QColor(Qt::blue));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As on the desktop: a frame is due on the event loop's next pass.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    AnimationPacerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AnimationPacerTest.moc"
