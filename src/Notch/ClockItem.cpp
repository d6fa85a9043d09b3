/*
 * Redraws an item from a shared clock and holds that clock only while the item is visible in a
 * window. Changes of visibility or window reach updateRunning(), which pairs each acquire() with
 * one release(); m_running records whether the hold is open. A tick then asks for an update, and
 * updatePaintNode() draws the picture for the clock's current time.
 */
#include "Notch/ClockItem.h"

#include "Notch/FrameClock.h"

ClockItem::ClockItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(&FrameClock::instance(), &FrameClock::ticked, this, [this] {
        if (m_running)
            update();
    });
    // Made with a parent already in a window (from C++), no scene change follows.
    updateRunning();
}

ClockItem::~ClockItem()
{
    // An item destroyed while running still has its hold, which is given back here.
    if (m_running)
        FrameClock::instance().release();
}

void ClockItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void ClockItem::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateRunning();
}

void ClockItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *ClockItem::updatePaintNode(QSGNode *node, UpdatePaintNodeData *)
{
    return DirectPaint::update(this, node, QRectF(0, 0, width(), height()), drawing(FrameClock::instance().seconds()));
}

void ClockItem::updateRunning()
{
    const bool running = isVisible() && window();
    // Without this check a repeated notification would acquire twice for a single release.
    if (running == m_running)
        return;
    m_running = running;
    if (running)
        FrameClock::instance().acquire();
    else
        FrameClock::instance().release();
}
