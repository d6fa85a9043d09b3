#pragma once
// NotchShape: the brell's black outline, drawn from NotchGeometry::outline.
// Glow: the same outline blurred, for the flash and waiting glow and the
// expanded shadow; the blurred image is cached and only made again once the
// outline has stopped changing, so a spring in motion costs a scaled copy.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class NotchShape : public QQuickPaintedItem {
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
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void shapeChanged();

protected:
    qreal m_top = 6;
    qreal m_bottom = 10;
    QColor m_color{Qt::black};
};

class Glow : public NotchShape {
    Q_OBJECT
    QML_ELEMENT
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

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Key {
        QSize size;
        qreal top = 0;
        qreal bottom = 0;
        qreal radius = 0;
        QColor color;
        bool operator==(const Key &) const = default;
    };
    Key currentKey() const;

    qreal m_radius = 14;
    QImage m_cache;
    Key m_cacheKey;
    QTimer m_settle;
};
