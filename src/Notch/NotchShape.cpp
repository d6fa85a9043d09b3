#include "Notch/NotchShape.h"

#include "Notch/NotchGeometry.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Fills the outline with the frame's own painter (the software renderer).
class OutlineNode final : public QSGRenderNode {
public:
    explicit OutlineNode(QQuickWindow *window) : m_window(window) {}

    QPainterPath path;
    QColor color;
    QRectF bounds;

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return bounds; }

    void render(const RenderState *state) override
    {
        QSGRendererInterface *renderer = m_window->rendererInterface();
        auto *painter = static_cast<QPainter *>(
            renderer->getResource(m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        painter->save();
        // The clip is in the window's coordinates: before the item's transform.
        if (state->clipRegion() && !state->clipRegion()->isEmpty())
            painter->setClipRegion(*state->clipRegion(), Qt::IntersectClip);
        painter->setTransform(matrix()->toTransform(), true);
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(path, color);
        painter->restore();
    }

private:
    QQuickWindow *m_window;
};

QPainterPath outlineFor(qreal width, qreal height, qreal top, qreal bottom)
{
    QPainterPath path = NotchGeometry::outline(QRectF(0, 0, width, height), top, bottom);
    // The flares meet the screen's edge at a hair's breadth: the top pixel row
    // is the outline's full width, so the brell hangs from the edge cleanly.
    path.addRect(QRectF(0, 0, width, std::min<qreal>(1, height)));
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace

NotchShape::NotchShape(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(this, &QQuickItem::widthChanged, this, &QQuickItem::update);
    connect(this, &QQuickItem::heightChanged, this, &QQuickItem::update);
}

QSGNode *NotchShape::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *win = window();
    if (!win || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    const QPainterPath path = outlineFor(width(), height(), m_top, m_bottom);
    if (win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *node = static_cast<OutlineNode *>(old);
        if (!node)
            node = new OutlineNode(win);
        node->path = path;
        node->color = m_color;
        node->bounds = QRectF(0, 0, width(), height());
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }
    // Other renderers: the outline as a texture, made again when it changes.
    auto *node = static_cast<QSGImageNode *>(old);
    if (!node)
        node = win->createImageNode();
    const qreal ratio = win->effectiveDevicePixelRatio();
    QImage image(QSize(qCeil(width() * ratio), qCeil(height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, m_color);
    }
    node->setTexture(win->createTextureFromImage(image));
    node->setOwnsTexture(true);
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

void NotchShape::setTopRadius(qreal radius)
{
    if (radius == m_top)
        return;
    m_top = radius;
    update();
    Q_EMIT shapeChanged();
}

void NotchShape::setBottomRadius(qreal radius)
{
    if (radius == m_bottom)
        return;
    m_bottom = radius;
    update();
    Q_EMIT shapeChanged();
}

void NotchShape::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT shapeChanged();
}


// --- Glow -------------------------------------------------------------------

namespace {

// One horizontal box blur pass of the alpha channel, radius r, from src to dst.
void boxBlurRows(const std::vector<float> &src, std::vector<float> &dst, int w, int h, int r)
{
    const float scale = 1.0f / float(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const float *in = src.data() + size_t(y) * size_t(w);
        float *out = dst.data() + size_t(y) * size_t(w);
        float sum = 0;
        // Zero beyond the edges: the window around x = 0 holds 0..r.
        for (int x = 0; x <= r && x < w; ++x)
            sum += in[x];
        for (int x = 0; x < w; ++x) {
            out[x] = sum * scale;
            const int add = x + r + 1;
            const int drop = x - r;
            if (add < w)
                sum += in[add];
            if (drop >= 0)
                sum -= in[drop];
        }
    }
}

void transpose(const std::vector<float> &src, std::vector<float> &dst, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[size_t(x) * size_t(h) + size_t(y)] = src[size_t(y) * size_t(w) + size_t(x)];
}

} // namespace

Glow::Glow(QQuickItem *parent) : ShownPaintedItem(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(120);
    connect(&m_settle, &QTimer::timeout, this, [this] { update(); });
    connect(this, &Glow::shapeChanged, this, [this] {
        // A new colour shows at once; a new outline once it rests.
        if (currentKey() == m_alphaKey)
            update();
        else
            m_settle.start();
    });
}

void Glow::setRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
    Q_EMIT shapeChanged();
}

void Glow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        m_settle.start();
}

Glow::Key Glow::currentKey() const
{
    return {QSize(qCeil(width()), qCeil(height())), m_top, m_bottom, m_radius};
}

QImage Glow::blurredOutline(const QSize &size, qreal margin, qreal top, qreal bottom, qreal radius)
{
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    QImage shape(size, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(NotchGeometry::outline(QRectF(margin, margin, w - 2 * margin, h - 2 * margin), top, bottom),
                   Qt::black);
    }
    std::vector<float> a(size_t(w) * size_t(h));
    std::vector<float> b(a.size());
    for (int y = 0; y < h; ++y) {
        const uchar *line = shape.constScanLine(y);
        for (int x = 0; x < w; ++x)
            a[size_t(y) * size_t(w) + size_t(x)] = line[x] / 255.f;
    }
    // Three box passes of width about radius give a Gaussian of sigma radius/2.
    const int r = std::max(1, int(std::lround(radius / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(a, b, w, h, r);
        std::swap(a, b);
    }
    transpose(a, b, w, h);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(b, a, h, w, r);
        std::swap(a, b);
    }
    transpose(b, a, h, w);
    QImage out(size, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = uchar(std::clamp(a[size_t(y) * size_t(w) + size_t(x)] * 255.f + 0.5f, 0.f, 255.f));
    }
    return out;
}

void Glow::paint(QPainter *painter)
{
    const Key key = currentKey();
    if (m_alpha.isNull() || (!(key == m_alphaKey) && !m_settle.isActive())) {
        m_alpha = blurredOutline(key.size, m_radius, m_top, m_bottom, m_radius);
        m_alphaKey = key;
        m_coloured = QImage();
    }
    if (m_alpha.isNull())
        return;
    if (m_coloured.isNull() || m_colouredWith != m_color) {
        m_coloured = QImage(m_alpha.size(), QImage::Format_ARGB32_Premultiplied);
        m_coloured.fill(Qt::transparent);
        QPainter p(&m_coloured);
        p.drawImage(0, 0, m_alpha);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(m_coloured.rect(), m_color);
        m_colouredWith = m_color;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_coloured);
}
