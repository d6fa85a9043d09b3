/*
 * Turns launch at login on and off by writing or deleting one desktop entry in the user's
 * autostart folder. No state is cached: isEnabled parses the file on each call, so edits made by
 * other programs are seen. setEnabled builds the entry from the executable path, which execValue
 * first escapes for the Exec line.
 */
#include "Settings/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

LoginItem::LoginItem(QString executable)
    : m_executable(std::move(executable))
{
}

QString LoginItem::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/dev.tarnwick.app.desktop");
}

// Works in two passes that must keep this order, since the second also escapes backslashes added
// by the first. For /opt/my $app the first pass gives "/opt/my \$app" and the second "/opt/my
// \\$app".
QString LoginItem::execValue(const QString &program)
{
    // Reserved characters force double quotes, inside which ", `, $ and \ take
    // a backslash; then the value's own escapes double every backslash, and a
    // literal percent sign is written twice.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // A percent sign is not in the reserved set, so /opt/50% stays unquoted and becomes /opt/50%%.
    bool needsQuotes = false;
    for (const QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString argument;
    if (needsQuotes) {
        argument = QStringLiteral("\"");
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                argument += QLatin1Char('\\');
            argument += c;
        }
        argument += QLatin1Char('"');
    } else {
        argument = program;
    }
    QString value;
    for (const QChar c : std::as_const(argument)) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('%'))
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return value;
}

bool LoginItem::isEnabled() const
{
    // A missing or unreadable entry counts as disabled.
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the [Desktop Entry] group counts; later keys win, as readers do.
    bool inEntry = false;
    // An entry with neither of the two keys below counts as enabled.
    bool enabled = true;
    while (!file.atEnd()) {
        // readLine keeps the line ending, which trimming removes so the comparisons below can be
        // exact.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Any other group header switches matching off, so a Hidden key under an action group is
        // ignored.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1StringView("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        // Splits at the first equals sign, so a value may contain more of them. Blank lines have
        // none and are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1StringView("Hidden"))
            enabled = enabled && value != QLatin1StringView("true");
        else if (key == QLatin1StringView("X-GNOME-Autostart-enabled"))
            enabled = enabled && value != QLatin1StringView("false");
    }
    return enabled;
}

std::optional<QString> LoginItem::setEnabled(bool enabled) const
{
    const QString path = entryPath();
    // Disabling deletes the file instead of marking it hidden. An entry that is already absent is
    // a success, so repeating the call is harmless.
    if (!enabled) {
        QFile file(path);
        if (file.exists() && !file.remove())
            return QStringLiteral("Could not remove %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Checked before anything is written, so a bad path leaves an existing entry as it was.
    if (m_executable.isEmpty() || !QFileInfo(m_executable).isExecutable())
        return QStringLiteral("Can't find the app binary");
    // mkpath also succeeds when the folder already exists; a fresh account may have no autostart
    // folder yet.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return QStringLiteral("Could not create the folder %1").arg(QFileInfo(path).path());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Tarnwick\n"
                                        "Comment=Live status of builds, coding agents, CI runs and dev servers\n"
                                        "Exec=%1\n"
                                        "Icon=dev.tarnwick.app\n"
                                        "Terminal=false\n"
                                        "NoDisplay=true\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(m_executable));
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write does not leave a truncated one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}
