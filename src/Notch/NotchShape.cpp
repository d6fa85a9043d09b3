/*
 * Draws the outline sharp and blurred, each with a timer that delays costly work until the shape
 * rests. NotchShape compares a key of everything its pixels depend on before each frame; under the
 * software renderer it paints the path while the key changes and switches to a kept image after
 * settleMs. Glow blurs the outline's coverage on the CPU, tints the result and stretches it over
 * the item, so a changing outline shows the previous blur until its timer ends. Setters and size
 * changes only mark work as due; the drawing happens in updatePaintNode and paint.
 */
#include "Notch/NotchShape.h"

#include "Notch/DirectPaint.h"
#include "Notch/NotchGeometry.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QPainterPath outlineFor(qreal width, qreal height, qreal top, qreal bottom)
{
    return NotchGeometry::paintedOutline(QRectF(0, 0, width, height), top, bottom);
}

DirectPaint::Drawing filled(const QPainterPath &path, const QColor &color)
{
    // The path and colour are captured by value, so the drawing stays valid without reading the
    // item again.
    return [path, color](QPainter *painter) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(path, color);
    };
}

} // namespace

NotchShape::NotchShape(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode.
    setFlag(ItemHasContents);
    connect(this, &QQuickItem::widthChanged, this, &QQuickItem::update);
    connect(this, &QQuickItem::heightChanged, this, &QQuickItem::update);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &QQuickItem::update);
    // Made with a parent already in a window (from C++), no scene change follows.
    followWindow(window());
}

NotchShape::Key NotchShape::currentKey() const
{
    const QQuickWindow *win = window();
    const QPointF origin = mapToScene(QPointF(0, 0));
    const QPointF right = mapToScene(QPointF(1, 0)) - origin;
    const QPointF down = mapToScene(QPointF(0, 1)) - origin;
    Key key;
    key.size = size();
    key.top = m_top;
    key.bottom = m_bottom;
    key.color = m_color;
    // The mapped origin and unit vectors give the whole affine transform to the scene, so a
    // parent's move, scale or rotation changes the key too.
    key.placement = QTransform(right.x(), right.y(), down.x(), down.y(), origin.x(), origin.y());
    key.ratio = win ? win->effectiveDevicePixelRatio() : 1.0;
    return key;
}

bool NotchShape::Key::onPixelGrid() const
{
    // The offset is tested in device pixels: at a ratio of 1.5 an offset of 10 lands on 15 and
    // passes, while 5 lands on 7.5 and fails. Any scale or rotation fails as well.
    const QPointF device = QPointF(placement.dx(), placement.dy()) * ratio;
    return placement.m11() == 1 && placement.m12() == 0 && placement.m21() == 0 && placement.m22() == 1
        && device.x() == std::round(device.x()) && device.y() == std::round(device.y());
}

void NotchShape::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange)
        followWindow(data.window);
}

void NotchShape::followWindow(QQuickWindow *window)
{
    // Drops the previous window's connection first, so that an item moved to another window is not
    // still driven by the old one.
    disconnect(m_frames);
    if (!window)
        return;
    // A parent's move or scale (the flash's bump) reaches the outline without
    // any change of its own: look before each frame syncs.
    m_frames = connect(window, &QQuickWindow::afterAnimating, this, [this] {
        if (!(currentKey() == m_drawn))
            update();
    });
}

QSGNode *NotchShape::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *win = window();
    if (!win || width() <= 0 || height() <= 0) {
        delete old;
        // The default key has an invalid size, so the next visible outline counts as changed.
        m_drawn = {};
        return nullptr;
    }
    const Key key = currentKey();
    const bool changed = !(key == m_drawn);
    m_drawn = key;
    const bool software = win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    // Each change restarts the wait. The timeout asks for an update, which finds the same key and
    // an idle timer and can go on to the image.
    if (software && changed)
        m_settle.start();
    // In motion, or at rest between whole pixels or scaled, where an image
    // would be resampled: draw the path.
    if (!software || m_settle.isActive() || !key.onPixelGrid())
        return DirectPaint::update(this, old, QRectF(0, 0, width(), height()),
            filled(outlineFor(width(), height(), m_top, m_bottom), m_color));
    // At rest: the image made when it came to rest, or a new one.
    auto *node = old && old->type() == QSGNode::GeometryNodeType ? static_cast<QSGImageNode *>(old) : nullptr;
    // A changed key has just started the timer and taken the path branch above, so an image
    // reaching this point is reused as it is.
    if (node)
        return node;
    node = DirectPaint::image(
        this, old, QRectF(0, 0, width(), height()), filled(outlineFor(width(), height(), m_top, m_bottom), m_color));
    // Whole device pixels, copied as they are.
    const QSizeF pixels = node->texture()->textureSize();
    // The rectangle follows the texture's pixel count, not the item's size: 301 pixels at a ratio
    // of 1.5 span about 200.67 units, which keeps one texel on one device pixel.
    node->setRect(QRectF(QPointF(0, 0), pixels / key.ratio));
    node->setSourceRect(QRectF(QPointF(0, 0), pixels));
    node->setFiltering(QSGTexture::Nearest);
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
    // The divisor stays the full window width at the edges too, so coverage fades out there as if
    // zeros lay beyond.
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
            // The sum slides instead of being added up anew, so the cost does not grow with r.
            // With r = 2 at x = 3 it holds 1..5; adding 6 and dropping 1 makes it 2..6 for x = 4.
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
    // The result is h wide and w tall, which lets the row blur serve for the columns.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst[size_t(x) * size_t(h) + size_t(y)] = src[size_t(y) * size_t(w) + size_t(x)];
}

} // namespace

Glow::Glow(QQuickItem *parent)
    : ShownPaintedItem(parent)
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
    // The signal below also starts the settle timer, so a repaint before it ends still stretches
    // the old blur, if there is one.
    update();
    Q_EMIT shapeChanged();
}

void Glow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A move alone leaves the blur valid; only a new size starts the wait.
    if (newGeometry.size() != oldGeometry.size())
        m_settle.start();
}

Glow::Key Glow::currentKey() const
{
    // Rounded up to whole pixels, so widths of 300.2 and 300.9 share the key width 301 and need no
    // new blur.
    return { QSize(qCeil(width()), qCeil(height())), m_top, m_bottom, m_radius };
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
        // The inner scope ends the painter before the pixels are read below.
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(
            NotchGeometry::outline(QRectF(margin, margin, w - 2 * margin, h - 2 * margin), top, bottom), Qt::black);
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
        // The swap leaves the newest pass in a, whatever the number of passes.
        std::swap(a, b);
    }
    transpose(a, b, w, h);
    for (int pass = 0; pass < 3; ++pass) {
        // Width and height trade places because b now holds the transposed image. The swap returns
        // each result to b, from where it is transposed back into a.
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
    // The first blur is made without waiting, since there is nothing older to show. Later ones
    // wait for the timer, and the old image is stretched meanwhile.
    if (m_alpha.isNull() || (!(key == m_alphaKey) && !m_settle.isActive())) {
        m_alpha = blurredOutline(key.size, m_radius, m_top, m_bottom, m_radius);
        m_alphaKey = key;
        // The tinted copy belongs to the old coverage and must be rebuilt even if the colour is
        // the same.
        m_coloured = QImage();
    }
    if (m_alpha.isNull())
        return;
    if (m_coloured.isNull() || m_colouredWith != m_color) {
        m_coloured = QImage(m_alpha.size(), QImage::Format_ARGB32_Premultiplied);
        m_coloured.fill(Qt::transparent);
        QPainter p(&m_coloured);
        p.drawImage(0, 0, m_alpha);
        // SourceIn keeps the colour only in proportion to the alpha already drawn: coverage 128
        // under an opaque colour stays at alpha 128.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(m_coloured.rect(), m_color);
        m_colouredWith = m_color;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_coloured);
}
