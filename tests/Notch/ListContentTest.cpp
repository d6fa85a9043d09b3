// Rows of a list watch no viewport. Qt's Text starts out as a viewport
// observer and stops only once it lays out a text, so an empty one (a hidden
// chip) would have Qt walk its row at every pixel the list scrolls.

#include "Notch/ListContent.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <memory>

namespace {

// A list of 40 rows, 10 in view, each with an empty and a filled text.
const QByteArray listQml = R"(
import QtQuick
import Tarnwick.Notch
ListView {
    id: view
    property bool helped
    width: 200
    height: 200
    model: 40
    reuseItems: true
    delegate: Row {
        required property int index
        height: 20
        Text { text: "" }
        Text { text: "row " + index }
    }
    ListContent { item: view.helped ? view.contentItem : null }
}
)";

int observers(QQuickItem *item)
{
    int count = item->flags().testFlag(QQuickItem::ItemObservesViewport) ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        count += observers(child);
    return count;
}

} // namespace

class ListContentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Before and after scrolling: rows made later are taken too.
    void rowsStopObserving_data()
    {
        QTest::addColumn<bool>("helped");
        QTest::newRow("plain list: the empty texts observe") << false;
        QTest::newRow("with ListContent: nothing in the rows observes") << true;
    }
    void rowsStopObserving()
    {
        QFETCH(bool, helped);
        QQuickWindow window;
        window.resize(200, 200);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(listQml, QUrl(QStringLiteral("qrc:/test/List.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> made(component.createWithInitialProperties({ { QStringLiteral("helped"), helped } }));
        auto *list = qobject_cast<QQuickItem *>(made.get());
        QVERIFY(list);
        list->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *content = list->property("contentItem").value<QQuickItem *>();
        QTRY_VERIFY(content->childItems().size() >= 10);

        for (const int y : { 0, 400 }) {
            list->setProperty("contentY", y);
            window.grabWindow(); // lays the rows out
            if (helped)
                QCOMPARE(observers(content), 0);
            else
                QVERIFY(observers(content) >= 10);
        }
    }

    // Rows nest deeper than the list above: the whole tree is taken.
    void stopObservingTakesTheWholeTree()
    {
        QQuickItem root;
        auto *child = new QQuickItem(&root);
        auto *grandchild = new QQuickItem(child);
        for (QQuickItem *item : { &root, child, grandchild })
            item->setFlag(QQuickItem::ItemObservesViewport);
        ListContent::stopObserving(&root);
        QCOMPARE(observers(&root), 0);
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    ListContentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ListContentTest.moc"
