/*
 * Turns CI runs into rows that are ready to show and serves them as a flat list model. setRuns()
 * builds one Row per run through row() and passes the new list to applyRows() together with the
 * current one; data() then only reads stored values. Times are worded against the `now` passed in,
 * so they move on only when setRuns() is called again.
 */
#include "Notch/CIListModel.h"

#include "Notch/NotchText.h"
#include "Notch/Style.h"
#include "Support/Text.h"

CIListModel::Row CIListModel::row(const CIRun &run, const QDateTime &now)
{
    Row r;
    r.id = run.id;
    r.workflow = Text::shown(run.workflow);
    r.branch = Text::shown(run.branch);
    r.detail = Text::shown(run.repo) + QStringLiteral(" · ") + Text::shown(run.title);
    const EventStatus status = run.eventStatus();
    r.icon = status == EventStatus::running ? LiveViewModel::Icon::Spinner
        : status == EventStatus::waiting    ? LiveViewModel::Icon::Pulse
                                            : LiveViewModel::Icon::Symbol;
    const StatusLook look = statusLook(status, QStringLiteral("ci"));
    r.iconSymbol = look.symbol;
    r.iconColor = look.color;
    // A completed run shows how long ago it was updated, any other how long since it started. A
    // missing time counts as `now`, that is, as no time passed.
    r.timeText = run.status == u"completed" ? NotchText::shortAgo(run.updatedAt.value_or(now), now)
                                            : NotchText::elapsed(run.startedAt.value_or(now), now);
    r.url = run.url;
    return r;
}

CIListModel::CIListModel(QObject *parent)
    : RowListModel(parent)
{
}

void CIListModel::setRuns(const QList<CIRun> &runs, const QDateTime &now)
{
    QList<Row> next;
    next.reserve(runs.size());
    for (const CIRun &run : runs)
        next.append(row(run, now));
    applyRows(m_rows, std::move(next));
}

int CIListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CIListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case RunIdRole:
        return r.id;
    case Qt::DisplayRole:
    case WorkflowRole:
        return r.workflow;
    case BranchRole:
        return r.branch;
    case DetailRole:
        return r.detail;
    case IconRole:
        return static_cast<int>(r.icon);
    case IconSymbolRole:
        return r.iconSymbol;
    case IconColorRole:
        return r.iconColor;
    case TimeTextRole:
        return r.timeText;
    case HasUrlRole:
        // Tells only whether there is an address; ExpandedViewModel::openRun() looks up the
        // address itself by run id.
        return r.url.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> CIListModel::roleNames() const
{
    return {
        { RunIdRole, "runId" },
        { WorkflowRole, "workflow" },
        { BranchRole, "branch" },
        { DetailRole, "detail" },
        { IconRole, "icon" },
        { IconSymbolRole, "iconSymbol" },
        { IconColorRole, "iconColor" },
        { TimeTextRole, "timeText" },
        { HasUrlRole, "hasUrl" },
    };
}
