/*
 * Switches Konsole tabs over D-Bus, with owner() as the check that selectTab() must pass before it
 * sends anything, while windowHint() merely turns process ids into text.
 */
#include "Platform/Linux/KonsoleTabs.h"

#include "Support/ProcFile.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <unistd.h>

namespace KonsoleTabs {

std::optional<qint64> owner(const QDBusConnection &bus, const SenderWindow::Location &where, const QString &procRoot)
{
    if (!where.konsoleService || !bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QString &service = *where.konsoleService;
    const QDBusReply<uint> user = bus.interface()->serviceUid(service);
    const QDBusReply<uint> pid = bus.interface()->servicePid(service);
    // Both answers are needed, and a process id of 0 or 1 is never taken for a Konsole.
    if (!user.isValid() || !pid.isValid() || user.value() != ::geteuid() || pid.value() <= 1)
        return std::nullopt;
    const auto comm
        = ProcFile::read((procRoot + u'/' + QString::number(pid.value()) + QStringLiteral("/comm")).toLocal8Bit());
    // The kernel ends comm with a newline, hence the trimming.
    if (!comm || comm->trimmed() != "konsole")
        return std::nullopt;
    return qint64(pid.value());
}

bool selectTab(const QDBusConnection &bus, const SenderWindow::Location &where)
{
    if (!where.konsoleWindow || !where.konsoleSession || !owner(bus, where))
        return false;
    // "/Sessions/3" gives 3; a last part that is not a number gives 0.
    const int session = where.konsoleSession->section(u'/', -1).toInt();
    QDBusMessage call = QDBusMessage::createMethodCall(*where.konsoleService, *where.konsoleWindow,
        QStringLiteral("org.kde.konsole.Window"), QStringLiteral("setCurrentSession"));
    call.setArguments({ session });
    // True means the message was queued, not that Konsole changed the tab.
    return bus.send(call);
}

QString windowHint(const QList<qint64> &pids)
{
    QStringList numbers;
    for (const qint64 pid : pids)
        numbers.append(QString::number(pid));
    // The ids 12 and 34 give "pid:12,34"; an empty list gives "pid:".
    return QStringLiteral("pid:") + numbers.join(u',');
}

} // namespace KonsoleTabs
