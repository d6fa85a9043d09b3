/*
 * Turns dev ports into display-ready rows: setPorts() builds a fresh list through row() and hands
 * it to applyRows(), which brings m_rows in line and notifies the views, and data() then reads the
 * stored values.
 */
#include "Notch/PortListModel.h"

#include "Support/Text.h"

PortListModel::Row PortListModel::row(const DevPort &port)
{
    Row r;
    r.port = port.port;
    r.portText = u':' + QString::number(port.port);
    const std::optional<QString> project = port.project();
    r.name = Text::shown(project.value_or(port.command));
    r.nameTooltip = Text::shown(port.folder.value_or(QString()));
    r.orphan = port.orphan;
    const QString pid = QStringLiteral("pid ") + QString::number(port.pid);
    // With a project the name no longer shows the command, so it goes in front of the pid: command
    // node with pid 4321 gives "node · pid 4321", and without a project just "pid 4321".
    r.detail = project ? Text::shown(port.command) + QStringLiteral(" · ") + pid : pid;
    return r;
}

PortListModel::PortListModel(QObject *parent)
    : RowListModel(parent)
{
}

void PortListModel::setPorts(const QList<DevPort> &ports)
{
    QList<Row> next;
    next.reserve(ports.size());
    for (const DevPort &port : ports)
        next.append(row(port));
    // Rows are matched by port, so of two entries with the same port only the first stays.
    applyRows(m_rows, std::move(next));
}

int PortListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PortListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case PortRole:
        return r.port;
    case Qt::DisplayRole:
    case PortTextRole:
        return r.portText;
    case NameRole:
        return r.name;
    case NameTooltipRole:
        return r.nameTooltip;
    case OrphanRole:
        return r.orphan;
    case DetailRole:
        return r.detail;
    default:
        return {};
    }
}

QHash<int, QByteArray> PortListModel::roleNames() const
{
    return {
        { PortRole, "port" },
        { PortTextRole, "portText" },
        { NameRole, "name" },
        { NameTooltipRole, "nameTooltip" },
        { OrphanRole, "orphan" },
        { DetailRole, "detail" },
    };
}
