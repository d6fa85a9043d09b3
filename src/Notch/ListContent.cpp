/*
 * Handles each row once: setItem() takes the rows already there, childrenChanged brings later ones
 * to takeNewRows(), and m_rows remembers those done.
 */
#include "Notch/ListContent.h"

void ListContent::setItem(QQuickItem *item)
{
    if (item == m_item)
        return;
    disconnect(m_children);
    for (QQuickItem *row : std::as_const(m_rows))
        disconnect(row, &QObject::destroyed, this, nullptr);
    m_rows.clear();
    m_item = item;
    if (item) {
        m_children = connect(item, &QQuickItem::childrenChanged, this, &ListContent::takeNewRows);
        takeNewRows();
    }
    Q_EMIT itemChanged();
}

void ListContent::stopObserving(QQuickItem *root)
{
    if (root->flags().testFlag(QQuickItem::ItemObservesViewport))
        root->setFlag(QQuickItem::ItemObservesViewport, false);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        stopObserving(child);
}

void ListContent::takeNewRows()
{
    const QList<QQuickItem *> children = m_item->childItems();
    for (QQuickItem *row : children) {
        // childrenChanged names no child and also fires on removals, so known rows must be
        // skipped.
        if (m_rows.contains(row))
            continue;
        m_rows.insert(row);
        // A new row may get a destroyed row's address and would be skipped if the old entry
        // stayed.
        connect(row, &QObject::destroyed, this, [this, row] { m_rows.remove(row); });
        stopObserving(row);
    }
}
