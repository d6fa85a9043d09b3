#pragma once
// PortListModel: the rows of the expanded panel's Ports list, one per
// listening dev server.

#include "Model/BrellEvent.h"
#include "Notch/RowListModel.h"

#include <QtQml/qqmlregistration.h>

class PortListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the expanded panel's view model")
public:
    enum Role {
        PortRole = Qt::UserRole,
        PortTextRole,
        NameRole,
        NameTooltipRole,
        OrphanRole,
        DetailRole,
    };
    Q_ENUM(Role)

    struct Row {
        qint64 port = 0;
        QString portText;
        // The project, or the command when there is none.
        QString name;
        // The folder, or empty.
        QString nameTooltip;
        bool orphan = false;
        QString detail;

        qint64 key() const { return port; }
        bool operator==(const Row &) const = default;
    };

    static Row row(const DevPort &port);

    explicit PortListModel(QObject *parent = nullptr);

    void setPorts(const QList<DevPort> &ports);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};
