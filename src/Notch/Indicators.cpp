/*
 * Draws three indicators with QPainter. The two driven by a clock time turn it into a closure
 * holding its own copies of the size, colours and angle, so running it later reads nothing from
 * the item. The ring instead keeps its value and colour, and asks for a repaint when a setter
 * changes one.
 */
#include "Notch/Indicators.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr double turnSeconds = 0.9;
} // namespace

double Spinner::angle(double seconds)
{
    // At 2.25 seconds fmod leaves 0.45, half of a turn, so the angle is 180 degrees.
    return 360.0 * (std::fmod(seconds, turnSeconds) / turnSeconds);
}

DirectPaint::Drawing Spinner::drawing(double seconds) const
{
    const QSizeF size(width(), height());
    // A rebuild replaces the shared pointer, not the path it points to, so closures handed out
    // earlier keep the outline of their own size.
    if (!m_stroke || m_strokeSize != size) {
        const double side = std::min(size.width(), size.height());
        const double line = std::max(side / 7.0, 1.6);
        const QRectF box(
            (size.width() - side) / 2 + line / 2, (size.height() - side) / 2 + line / 2, side - line, side - line);
        // The circle trimmed from 12 % to 82 % of its length, clockwise from the
        // right-hand side as a stroked circle starts; built as QPainter::drawArc
        // builds it, so the outline is the one a pen would draw.
        const int start = static_cast<int>(-0.12 * 360 * 16);
        const int span = static_cast<int>(-0.70 * 360 * 16);
        QPainterPath arc;
        arc.arcMoveTo(box, start / 16.0);
        arc.arcTo(box, start / 16.0, span / 16.0);
        QPainterPathStroker stroker;
        stroker.setWidth(line);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::BevelJoin);
        m_stroke = std::make_shared<const QPainterPath>(stroker.createStroke(arc));
        m_strokeSize = size;
    }
    return [stroke = m_stroke, size, colour = color(), turn = angle(seconds)](QPainter *painter) {
        painter->setRenderHint(QPainter::Antialiasing);
        // The painter applies these to the path in reverse order: centre to the origin, turn, then
        // back. Without the two shifts the arc would swing round the item's corner.
        painter->translate(size.width() / 2, size.height() / 2);
        painter->rotate(turn);
        painter->translate(-size.width() / 2, -size.height() / 2);
        painter->fillPath(*stroke, colour);
    };
}

double PulseDot::haloOpacity(double seconds)
{
    // Maps the sine from -1..1 to 0..1; one pulse lasts 2π/4, about 1.57 seconds.
    const double p = (std::sin(4 * seconds) + 1) / 2;
    return 0.25 + 0.2 * p;
}

DirectPaint::Drawing PulseDot::drawing(double seconds) const
{
    const double side = std::min(width(), height());
    QColor halo = color();
    halo.setAlphaF(static_cast<float>(haloOpacity(seconds)));
    return [centre = QPointF(width() / 2, height() / 2), side, halo, core = color()](QPainter *painter) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(halo);
        painter->drawEllipse(centre, side / 2, side / 2);
        painter->setBrush(core);
        painter->drawEllipse(centre, side / 4, side / 4);
    };
}

ProgressRing::ProgressRing(QQuickItem *parent)
    : ShownPaintedItem(parent)
{
    setAntialiasing(true);
}

void ProgressRing::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
    Q_EMIT changed();
}

void ProgressRing::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT changed();
}

void ProgressRing::paint(QPainter *painter)
{
    constexpr double line = 2;
    const double side = std::min(width(), height());
    const QRectF box((width() - side) / 2 + line / 2, (height() - side) / 2 + line / 2, side - line, side - line);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.15f), line, Qt::SolidLine, Qt::FlatCap));
    painter->drawEllipse(box);
    // NaN has to go before the clamp, which would pass it through to the integer conversion below.
    const double fraction = std::clamp(std::isnan(m_value) ? 0.0 : m_value, 0.0, 1.0);
    if (fraction <= 0)
        return;
    painter->setPen(QPen(m_color, line, Qt::SolidLine, Qt::RoundCap));
    // A full ring is drawn as a closed ellipse, without arc ends. Otherwise angles are in
    // sixteenths of a degree and negative means clockwise: 0.25 gives -1440, a quarter turn from
    // the top.
    if (fraction >= 1)
        painter->drawEllipse(box);
    else
        painter->drawArc(box, 90 * 16, static_cast<int>(-fraction * 360 * 16));
}
