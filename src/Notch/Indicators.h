#pragma once
// The brell's drawn indicators: the spinner and pulsing dot (driven by the
// frame clock) and the progress ring.

#include "Notch/ClockItem.h"
#include "Notch/ShownPaintedItem.h"

#include <QColor>
#include <QPainterPath>
#include <QtQml/qqmlregistration.h>

#include <memory>

// A 252° arc that turns once every 0.9 seconds.
class Spinner : public ClockItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit Spinner(QQuickItem *parent = nullptr)
        : ClockItem(parent)
    {
    }
    DirectPaint::Drawing drawing(double seconds) const override;
    // The arc's rotation in degrees at a clock time.
    static double angle(double seconds);

private:
    // The arc's stroke as a filled outline: only the rotation changes from one
    // frame to the next, so the pen is applied once per size, not every frame.
    mutable std::shared_ptr<const QPainterPath> m_stroke;
    mutable QSizeF m_strokeSize;
};

// A dot on a halo whose opacity swings between 0.25 and 0.45.
class PulseDot : public ClockItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PulseDot(QQuickItem *parent = nullptr)
        : ClockItem(parent)
    {
    }
    DirectPaint::Drawing drawing(double seconds) const override;
    static double haloOpacity(double seconds);
};

// A track and a clockwise arc from the top for a value from 0 to 1.
class ProgressRing : public ShownPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
public:
    explicit ProgressRing(QQuickItem *parent = nullptr);
    double value() const { return m_value; }
    void setValue(double value);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    double m_value = 0;
    QColor m_color { Qt::white };
};
