#pragma once
// ShownPaintedItem: a painted item that has content only while it is visible.
// Qt's scene graph paints a painted item that is hidden but has content (into
// a pixmap of its size, kept twice), so hidden indicators and glows would cost
// memory and paint time; this base takes their content away while they hide.

#include <QQuickPaintedItem>

class ShownPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit ShownPaintedItem(QQuickItem *parent = nullptr)
        : QQuickPaintedItem(parent)
    {
    }

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override
    {
        QQuickPaintedItem::itemChange(change, data);
        if (change == ItemVisibleHasChanged) {
            setFlag(ItemHasContents, data.boolValue);
            if (data.boolValue)
                update();
        }
    }
};
