/*
 * Declares a flat list model whose rows hold ready-made texts, colours and icons, so that views
 * format nothing themselves. Rows come from runs through the static row(), and setRuns() is the
 * public way to replace them.
 */
#pragma once
// CIListModel: the rows of the expanded panel's CI list, one per workflow run.

#include "Notch/LiveViewModel.h"
#include "Notch/RowListModel.h"

#include <QColor>
#include <QDateTime>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class CIListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the expanded panel's view model")
public:
    enum Role {
        // Starts at Qt::UserRole to stay clear of Qt's own roles.
        RunIdRole = Qt::UserRole,
        WorkflowRole,
        BranchRole,
        DetailRole,
        IconRole,
        IconSymbolRole,
        IconColorRole,
        TimeTextRole,
        HasUrlRole,
    };
    Q_ENUM(Role)

    struct Row {
        qint64 id = 0;
        QString workflow;
        QString branch;
        // repo · title
        QString detail;
        LiveViewModel::Icon icon = LiveViewModel::Icon::Symbol;
        QString iconSymbol;
        QColor iconColor;
        QString timeText;
        std::optional<QUrl> url;

        // The run's id, which stays the same while its status and texts change.
        qint64 key() const { return id; }
        // Compares every field, the time text included, so a row whose time alone has moved on
        // counts as different.
        bool operator==(const Row &) const = default;
    };

    static Row row(const CIRun &run, const QDateTime &now);

    explicit CIListModel(QObject *parent = nullptr);

    void setRuns(const QList<CIRun> &runs, const QDateTime &now);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};
