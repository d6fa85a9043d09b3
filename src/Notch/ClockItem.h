#pragma once
// ClockItem: a painted item that redraws at every FrameClock tick while it is
// visible in a window; the base of the spinner and the pulsing dot.

#include <QColor>
#include "Notch/ShownPaintedItem.h"

class ClockItem : public ShownPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit ClockItem(QQuickItem *parent = nullptr);
    ~ClockItem() override;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void colorChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    double clockSeconds() const;

private:
    void updateRunning();

    QColor m_color{Qt::white};
    bool m_running = false;
};
