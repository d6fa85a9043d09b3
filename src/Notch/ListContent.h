#pragma once
// ListContent: keeps the rows of a scrolling list from watching the viewport.
//
// Qt's Text starts out as a viewport observer, for texts of many thousand
// characters of which it builds only the lines in view, and stops once it
// lays out a text. One that stays empty from the start, like a hidden chip's,
// never stops. For each of them, every pixel the list scrolls makes Qt walk
// all the items between it and the list's content, and marks the Text
// changed, which asks for one more frame. Rows hold short texts only, so no
// item of a row added to the content observes the viewport.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class ListContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The list's contentItem.
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
public:
    using QObject::QObject;

    QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);

    // Takes the viewport observer flag off `root` and everything under it.
    static void stopObserving(QQuickItem *root);

Q_SIGNALS:
    void itemChanged();

private:
    void takeNewRows();

    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_children;
    QSet<QQuickItem *> m_rows; // the rows already taken, until they are destroyed
};
