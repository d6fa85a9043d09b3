#pragma once
// ShortcutActions: the four actions a desktop can bind to keys (toggle,
// allow, deny, always), their commands, default triggers and the lines for
// compositors configured by file.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ShortcutActions {

enum class Action { toggle, allow, deny, always };

QList<Action> all();
// The command word: `brell toggle`, `brell allow`, …
QString word(Action action);
// What the action does, as a desktop lists it.
QString description(Action action);
// The trigger bound by default, as the user reads it: "Ctrl+Alt+Space", "Ctrl+Alt+Y", …
QString defaultTrigger(Action action);
// Allow, deny and always answer a request; they are bound only while one waits where the desktop lets us.
bool answersRequest(Action action);

// The installed brell as a program and its first arguments: the link beside
// this executable, else the brell on PATH, else this executable and "cli".
QStringList brellProgram();
// brellProgram() as a shell command, quoted.
QString brellCommand();
// One action's shell command line for the brell command given.
QString commandLine(Action action, const QString &brell);
// The text in single quotes when it holds anything a shell would read specially.
QString shellQuote(const QString &text);

enum class ConfigFile { sway, hyprland };
// "sway" (also right for i3) and "hyprland".
std::optional<ConfigFile> configFile(QStringView name);
// The lines to paste into the compositor's configuration, ending in a
// newline, for the brell program given (as brellProgram() gives it). sway
// reads each line with its own quoting, escapes and $variables before it
// hands the command to sh: the words are quoted for both.
QString configLines(ConfigFile file, const QStringList &brell);
// The words as one command for a sway (or i3) `exec`.
QString swayCommand(const QStringList &words);

} // namespace ShortcutActions
