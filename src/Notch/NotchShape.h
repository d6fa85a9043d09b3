#pragma once
// NotchShape: the brell's black outline, drawn from NotchGeometry::outline.
// Glow: the same outline blurred, for the flash and waiting glow and the
// expanded shadow; the blurred image is cached and only made again once the
// outline has stopped changing, so a spring in motion costs a scaled copy.

#include "Notch/ShownPaintedItem.h"

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QTransform>
#include <QtQml/qqmlregistration.h>

// Drawn straight into the frame by the software renderer (no image of its
// own to allocate and fill as the spring resizes it every frame).
class NotchShape : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal topRadius READ topRadius WRITE setTopRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
public:
    explicit NotchShape(QQuickItem *parent = nullptr);
    qreal topRadius() const { return m_top; }
    void setTopRadius(qreal radius);
    qreal bottomRadius() const { return m_bottom; }
    void setBottomRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void shapeChanged();

public:
    // How long the outline must stay the same before it is kept as an image.
    static constexpr int settleMs = 100;

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    // What the outline's pixels depend on: its shape, and where it lies on the
    // window's pixel grid (an image is only exact at a whole-pixel offset).
    struct Key {
        QSizeF size;
        qreal top = 0;
        qreal bottom = 0;
        QColor color;
        QTransform placement;
        qreal ratio = 1;
        bool operator==(const Key &) const = default;
        bool onPixelGrid() const;
    };
    Key currentKey() const;
    void followWindow(QQuickWindow *window);

    qreal m_top = 6;
    qreal m_bottom = 10;
    QColor m_color { Qt::black };
    Key m_drawn;
    QTimer m_settle;
    QMetaObject::Connection m_frames;
};

class Glow : public ShownPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal topRadius MEMBER m_top NOTIFY shapeChanged)
    Q_PROPERTY(qreal bottomRadius MEMBER m_bottom NOTIFY shapeChanged)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY shapeChanged)
    // Blur radius; the outline lies this far inside the item on every side.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
public:
    explicit Glow(QQuickItem *parent = nullptr);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    void paint(QPainter *painter) override;

    // The outline's coverage blurred by radius (three box blurs, close to a
    // Gaussian), as an alpha image of the given size.
    static QImage blurredOutline(const QSize &size, qreal margin, qreal top, qreal bottom, qreal radius);

Q_SIGNALS:
    void shapeChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Key {
        QSize size;
        qreal top = 0;
        qreal bottom = 0;
        qreal radius = 0;
        bool operator==(const Key &) const = default;
    };
    Key currentKey() const;

    qreal m_top = 6;
    qreal m_bottom = 10;
    QColor m_color { Qt::black };
    qreal m_radius = 14;
    // The blurred coverage, made again once the outline rests; and that
    // coverage in the glow's colour, made again at once when the colour changes.
    QImage m_alpha;
    Key m_alphaKey;
    QImage m_coloured;
    QColor m_colouredWith;
    QTimer m_settle;
};
