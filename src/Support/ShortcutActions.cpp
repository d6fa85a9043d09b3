#include "Support/ShortcutActions.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace ShortcutActions {

namespace {

// The key of each trigger, as sway and Hyprland name it (Ctrl+Alt each time).
QString keyName(Action action)
{
    // No default label, so a compiler can warn when a new action lacks a case; the empty return
    // after the switch covers values outside the enum.
    switch (action) {
    case Action::toggle:
        return QStringLiteral("space");
    case Action::allow:
        return QStringLiteral("y");
    case Action::deny:
        return QStringLiteral("n");
    case Action::always:
        return QStringLiteral("a");
    }
    return {};
}

} // namespace

QList<Action> all()
{
    return { Action::toggle, Action::allow, Action::deny, Action::always };
}

QString word(Action action)
{
    switch (action) {
    case Action::toggle:
        return QStringLiteral("toggle");
    case Action::allow:
        return QStringLiteral("allow");
    case Action::deny:
        return QStringLiteral("deny");
    case Action::always:
        return QStringLiteral("always");
    }
    return {};
}

QString description(Action action)
{
    switch (action) {
    case Action::toggle:
        return QStringLiteral("Open or close the brell");
    case Action::allow:
        return QStringLiteral("Allow the waiting permission request once");
    case Action::deny:
        return QStringLiteral("Deny the waiting permission request");
    case Action::always:
        return QStringLiteral("Always allow similar commands for the waiting request");
    }
    return {};
}

QString defaultTrigger(Action action)
{
    switch (action) {
    case Action::toggle:
        return QStringLiteral("Ctrl+Alt+Space");
    case Action::allow:
        return QStringLiteral("Ctrl+Alt+Y");
    case Action::deny:
        return QStringLiteral("Ctrl+Alt+N");
    case Action::always:
        return QStringLiteral("Ctrl+Alt+A");
    }
    return {};
}

bool answersRequest(Action action)
{
    // Any action added later counts as answering a request unless it is excluded here.
    return action != Action::toggle;
}

QString shellQuote(const QString &text)
{
    // Empty text is not plain: it has to become '' or the shell would drop the argument.
    // Characters outside this list, such as "~" or a space, merely cause quoting.
    const bool plain = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || QStringView(u"/._+-=:,@%").contains(c);
    });
    if (plain)
        return text;
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QStringList brellProgram()
{
    // The client runs without a QCoreApplication: the kernel names the program.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QFileInfo beside(QFileInfo(program).absolutePath() + QStringLiteral("/brell"));
    if (beside.isExecutable())
        return { beside.absoluteFilePath() };
    if (const QString onPath = QStandardPaths::findExecutable(QStringLiteral("brell")); !onPath.isEmpty())
        return { onPath };
    return { program, QStringLiteral("cli") };
}

QString brellCommand()
{
    QStringList words;
    for (const QString &word : brellProgram())
        words.append(shellQuote(word));
    return words.join(u' ');
}

QString commandLine(Action action, const QString &brell)
{
    // The brell text must already be quoted; quoting it here would fuse a path and its "cli" into
    // one word.
    return brell + u' ' + word(action);
}

QString swayCommand(const QStringList &words)
{
    // sway reads a line's words with its own quotes and turns \\ and \" back
    // into \ and "; a $ starts one of its variables unless one backslash
    // stands before it, and that backslash stays. What sway leaves goes to
    // sh -c. So each word is in double quotes for sh, with \, " and ` escaped
    // for sh and those escapes escaped again for sway, and each $ stands
    // outside the quotes as \$, which both leave a dollar sign.
    QStringList quoted;
    for (const QString &word : words) {
        if (shellQuote(word) == word) {
            quoted.append(word);
            continue;
        }
        QString text = QStringLiteral("\"");
        for (const QChar c : word) {
            if (c == u'\\')
                text += QStringLiteral("\\\\\\\\");
            else if (c == u'"')
                text += QStringLiteral("\\\\\\\"");
            else if (c == u'`')
                text += QStringLiteral("\\\\`");
            else if (c == u'$')
                text += QStringLiteral("\\\"\\$\\\"");
            else
                text += c;
        }
        quoted.append(text + u'"');
    }
    return quoted.join(u' ');
}

std::optional<ConfigFile> configFile(QStringView name)
{
    // Names match exactly, including case; "Sway" gives none.
    if (name == u"sway")
        return ConfigFile::sway;
    if (name == u"hyprland")
        return ConfigFile::hyprland;
    return std::nullopt;
}

QString configLines(ConfigFile file, const QStringList &brell)
{
    QString lines;
    if (file == ConfigFile::sway) {
        lines = QStringLiteral("# Tarnwick, for sway's or i3's config\n");
        for (const Action action : all())
            lines += QStringLiteral("bindsym Ctrl+Mod1+") + keyName(action) + QStringLiteral(" exec ")
                + swayCommand(brell + QStringList { word(action) }) + u'\n';
    } else {
        QStringList words;
        for (const QString &word : brell)
            words.append(shellQuote(word));
        lines = QStringLiteral("# Tarnwick, for hyprland.conf\n");
        for (const Action action : all())
            lines += QStringLiteral("bind = CTRL ALT, ") + keyName(action) + QStringLiteral(", exec, ")
                + commandLine(action, words.join(u' ')) + u'\n';
    }
    return lines;
}

} // namespace ShortcutActions
