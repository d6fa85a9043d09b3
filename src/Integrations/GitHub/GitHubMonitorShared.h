#pragma once
// What the GitHub monitor's two files share: the poll cycle's state and small
// helpers for addresses, folder names and the runs of a push.

#include "Integrations/GitHub/GitHubMonitor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace GitHubShared {

inline const QString badUrl = QStringLiteral("unsupported URL");

inline QString lastComponent(const QString &path, QChar separator = u'/')
{
    const QStringList pieces = path.split(separator, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

// The last component of a folder path; "/" for the root itself.
inline QString folderName(const QString &dir)
{
    const QString last = lastComponent(dir);
    return last.isEmpty() ? dir : last;
}

inline std::optional<QString> urlText(const std::optional<QUrl> &url)
{
    if (!url)
        return std::nullopt;
    return url->toString(QUrl::FullyEncoded);
}

// Far enough in the past for every comparison the monitor makes.
inline QDateTime distantPast()
{
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC).addYears(-1000);
}

inline QList<CIRun> runsOf(const GitHubMonitor::Push &push, const QList<CIRun> &runs)
{
    QList<CIRun> matching;
    for (const CIRun &run : runs) {
        if (push.matches(run))
            matching.append(run);
    }
    return matching;
}

} // namespace GitHubShared

struct GitHubMonitor::Cycle {
    struct Target {
        QString repo;
        std::optional<std::pair<QString, QString>> filter;
    };
    QStringList watched;
    QList<Target> targets;
    qsizetype next = 0;
    QString token;
    QList<CIRun> runs;
    std::optional<QString> error;
    QList<Push> snapshot;
};
