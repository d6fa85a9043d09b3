/*
 * Gives a QPainter drawing a scene-graph node suited to the window's renderer. update() picks the
 * path: on the software renderer a DirectNode keeps the drawing and runs it when the frame
 * renders; on others image() runs it at once into a texture. Both reuse the old node when its type
 * fits and delete it otherwise, so the caller must keep only the returned pointer.
 */
#include "Notch/DirectPaint.h"

#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QtMath>

namespace {

class DirectNode final : public QSGRenderNode {
public:
    explicit DirectNode(QQuickWindow *window)
        : m_window(window)
    {
    }

    DirectPaint::Drawing drawing;
    QRectF bounds;

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds; }

    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::PainterResource));
        if (!painter || !drawing)
            return;
        painter->save();
        // The clip is in the window's coordinates: before the item's transform.
        if (state->clipRegion() && !state->clipRegion()->isEmpty())
            painter->setClipRegion(*state->clipRegion(), Qt::IntersectClip);
        // Combined with the painter's present transform rather than replacing it, so whatever the
        // renderer has set up still applies.
        painter->setTransform(matrix()->toTransform(), true);
        painter->setOpacity(inheritedOpacity());
        drawing(painter);
        painter->restore();
    }

private:
    QQuickWindow *m_window;
};

} // namespace

namespace DirectPaint {

QSGNode *update(QQuickItem *item, QSGNode *old, const QRectF &bounds, Drawing drawing)
{
    QQuickWindow *win = item->window();
    // With nothing to show the old node is deleted here, and null tells the item it has none.
    if (!win || bounds.isEmpty()) {
        delete old;
        return nullptr;
    }
    if (win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *node = old && old->type() == QSGNode::RenderNodeType ? static_cast<DirectNode *>(old) : nullptr;
        if (!node) {
            delete old;
            node = new DirectNode(win);
        }
        node->drawing = std::move(drawing);
        node->bounds = bounds;
        // Changing the node's fields is invisible to the scene graph; the mark is what gets it
        // repainted.
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
    return image(item, old, bounds, drawing);
}

QSGImageNode *image(QQuickItem *item, QSGNode *old, const QRectF &bounds, const Drawing &drawing)
{
    QQuickWindow *win = item->window();
    auto *node = old && old->type() == QSGNode::GeometryNodeType ? static_cast<QSGImageNode *>(old) : nullptr;
    if (!node) {
        delete old;
        node = win->createImageNode();
    }
    // Rounded up so that no edge is cut: 10.5 units at ratio 1.5 are 15.75 pixels, so the image is
    // 16 wide.
    const qreal ratio = win->effectiveDevicePixelRatio();
    QImage image(
        QSize(qCeil(bounds.width() * ratio), qCeil(bounds.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // Moves the top left of bounds to the image's origin, since the drawing works in item
        // coordinates.
        painter.translate(-bounds.topLeft());
        drawing(&painter);
    }
    node->setTexture(win->createTextureFromImage(image));
    // The node deletes its texture when it gets another or is destroyed; without this each redraw
    // would leak one.
    node->setOwnsTexture(true);
    node->setRect(bounds);
    return node;
}

} // namespace DirectPaint
