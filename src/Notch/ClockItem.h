#pragma once
// ClockItem: an item that draws itself again at every FrameClock tick while it
// is visible in a window; the base of the spinner and the pulsing dot.

#include "Notch/DirectPaint.h"

#include <QColor>
#include <QQuickItem>

class ClockItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit ClockItem(QQuickItem *parent = nullptr);
    ~ClockItem() override;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The picture at a clock time, in item coordinates.
    virtual DirectPaint::Drawing drawing(double seconds) const = 0;

Q_SIGNALS:
    void colorChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;

private:
    void updateRunning();

    QColor m_color { Qt::white };
    bool m_running = false;
};
