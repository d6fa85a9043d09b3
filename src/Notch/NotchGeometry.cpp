/*
 * Turns the brell's state into sizes, radii and painter paths. A panel height becomes a notch
 * size, the notch goes into Inputs for brellSize, and the resulting size, with the radii for the
 * same mode, feeds outline. paintedOutline extends that path for filling. No state is kept between
 * calls.
 */
#include "Notch/NotchGeometry.h"

#include <algorithm>

namespace NotchGeometry {

QSizeF notchSize(qreal topPanelHeight)
{
    return { fallbackNotchWidth, std::max(topPanelHeight, minimumNotchHeight) };
}

QSizeF brellSize(const Inputs &in)
{
    switch (in.mode) {
    case Mode::idle:
        return in.notch;
    case Mode::expanded:
        return { std::max(expandedSize.width(), in.notch.width() + 360), expandedSize.height() };
    case Mode::live:
        break;
    }
    const qreal width = in.notch.width() + 2 * (side + (in.asking ? askingSide : 0));
    const qreal extra = in.asking ? 38 : in.showsDetail ? 28 : 0;
    qreal diffRows = 0;
    if (in.asking && in.diffLines >= 0) {
        // A cut diff reserves one more row for its closing line: 9 lines count as 6 + 1, so 14 * 7
        // + 10 = 108 pixels.
        const int shown = std::min(in.diffLines, maxCompactDiffLines) + (in.diffLines > maxCompactDiffLines ? 1 : 0);
        diffRows = 14 * shown + 10;
    }
    return { width, in.notch.height() + extra + diffRows };
}

Radii radii(Mode mode, bool showsDetail)
{
    switch (mode) {
    case Mode::idle:
        return { 6, 10, 6 };
    case Mode::live:
        return { 8, showsDetail ? 18.0 : 13.0, 8 };
    case Mode::expanded:
        return { 12, 30, 12 };
    }
    return {};
}

QPainterPath outline(const QRectF &r, qreal topRadius, qreal bottomRadius)
{
    const qreal t = std::max<qreal>(0, std::min(topRadius, r.width() * 0.25));
    // The bottom corners get what the flares leave. With radii 12 and 30 in a 40 by 12 rectangle,
    // t is 10 and b is min(30, 10, 2) = 2.
    const qreal b = std::max<qreal>(0, std::min({ bottomRadius, (r.width() - 2 * t) * 0.5, r.height() - t }));
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.quadTo(r.left() + t, r.top(), r.left() + t, r.top() + t);
    path.lineTo(r.left() + t, r.bottom() - b);
    path.quadTo(r.left() + t, r.bottom(), r.left() + t + b, r.bottom());
    path.lineTo(r.right() - t - b, r.bottom());
    path.quadTo(r.right() - t, r.bottom(), r.right() - t, r.bottom() - b);
    path.lineTo(r.right() - t, r.top() + t);
    path.quadTo(r.right() - t, r.top(), r.right(), r.top());
    path.closeSubpath();
    return path;
}

QPainterPath paintedOutline(const QRectF &r, qreal topRadius, qreal bottomRadius)
{
    QPainterPath path = outline(r, topRadius, bottomRadius);
    // The row runs the way the outline does (down its left side first): with
    // the opposite turn its winding cancels the outline's, and the row inside
    // the flares was left unpainted.
    const qreal h = std::min<qreal>(1, r.height());
    path.moveTo(r.topLeft());
    path.lineTo(r.left(), r.top() + h);
    path.lineTo(r.right(), r.top() + h);
    path.lineTo(r.topRight());
    path.closeSubpath();
    // The added row overlaps the outline; the default odd-even rule would leave that overlap
    // empty.
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace NotchGeometry
