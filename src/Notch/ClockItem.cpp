#include "Notch/ClockItem.h"

#include "Notch/FrameClock.h"

ClockItem::ClockItem(QQuickItem *parent) : ShownPaintedItem(parent)
{
    setAntialiasing(true);
    connect(&FrameClock::instance(), &FrameClock::ticked, this, [this] {
        if (m_running)
            update();
    });
}

ClockItem::~ClockItem()
{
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
    ShownPaintedItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateRunning();
}

double ClockItem::clockSeconds() const
{
    return FrameClock::instance().seconds();
}

void ClockItem::updateRunning()
{
    const bool running = isVisible() && window();
    if (running == m_running)
        return;
    m_running = running;
    if (running)
        FrameClock::instance().acquire();
    else
        FrameClock::instance().release();
}
