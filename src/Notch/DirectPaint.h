#pragma once
// DirectPaint: the scene-graph node of an item that draws with QPainter. The
// software renderer lets it paint straight into the frame (no image of its own
// to allocate, fill and copy each time it changes); other renderers get an
// image of the same drawing.

#include <QRectF>

#include <functional>

class QPainter;
class QQuickItem;
class QSGImageNode;
class QSGNode;

namespace DirectPaint {

// Paints in item coordinates; it is run while the frame renders, so it holds
// copies of what it draws rather than reading the item.
using Drawing = std::function<void(QPainter *)>;

// The node for the item's updatePaintNode: old is the node it had (reused when
// it is of the same kind), bounds the area that drawing may touch.
QSGNode *update(QQuickItem *item, QSGNode *old, const QRectF &bounds, Drawing drawing);

// The drawing as an image at the window's pixel ratio, shown over bounds (the
// node update gives other renderers). old is reused when it is an image node.
// The item must be in a window.
QSGImageNode *image(QQuickItem *item, QSGNode *old, const QRectF &bounds, const Drawing &drawing);

} // namespace DirectPaint
