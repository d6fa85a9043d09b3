/*
 * Maps environment variables to the id of the surrounding terminal or editor, once in C++ and once
 * as generated shell text. identify() returns the first non-empty answer from the explicit
 * variables, TERM_PROGRAM, the markers and TERM, in that order. shellAssignment() emits statements
 * for the same steps, and each later one leaves an id already found alone. Both read the same
 * three tables, so a new row reaches both, while a change to the steps or their order has to be
 * made in both functions.
 */
#include "Support/SenderApp.h"

#include <QLatin1StringView>

namespace SenderApp {

namespace {

struct TermProgram {
    QLatin1StringView value; // compared case-insensitively
    // Written unquoted into the shell text, so an id must hold no spaces or characters special to
    // a shell.
    QLatin1StringView appId;
};

// Values of TERM_PROGRAM. tmux and screen are left out on purpose: inside them
// the variables of the terminal that runs them still tell which window it is.
constexpr TermProgram termPrograms[] = {
    { QLatin1StringView("vscode"), QLatin1StringView("code") },
    { QLatin1StringView("WezTerm"), QLatin1StringView("org.wezfurlong.wezterm") },
    { QLatin1StringView("ghostty"), QLatin1StringView("com.mitchellh.ghostty") },
    { QLatin1StringView("kitty"), QLatin1StringView("kitty") },
    { QLatin1StringView("alacritty"), QLatin1StringView("Alacritty") },
    { QLatin1StringView("Hyper"), QLatin1StringView("hyper") },
    { QLatin1StringView("Tabby"), QLatin1StringView("tabby") },
    { QLatin1StringView("WarpTerminal"), QLatin1StringView("dev.warp.Warp") },
    { QLatin1StringView("zed"), QLatin1StringView("dev.zed.Zed") },
    { QLatin1StringView("rio"), QLatin1StringView("rio") },
};

struct Marker {
    const char *variable; // set (to anything) only inside that program
    QLatin1StringView appId;
};

// The first row whose variable is set wins, here and in the shell text, so the order decides when
// a terminal inherits another one's variables.
constexpr Marker markers[] = {
    { "KITTY_WINDOW_ID", QLatin1StringView("kitty") },
    { "KONSOLE_VERSION", QLatin1StringView("org.kde.konsole") },
    { "GNOME_TERMINAL_SCREEN", QLatin1StringView("org.gnome.Terminal") },
    { "GNOME_TERMINAL_SERVICE", QLatin1StringView("org.gnome.Terminal") },
    { "ALACRITTY_WINDOW_ID", QLatin1StringView("Alacritty") },
    { "ALACRITTY_SOCKET", QLatin1StringView("Alacritty") },
    { "WEZTERM_EXECUTABLE", QLatin1StringView("org.wezfurlong.wezterm") },
    { "WEZTERM_PANE", QLatin1StringView("org.wezfurlong.wezterm") },
    { "GHOSTTY_RESOURCES_DIR", QLatin1StringView("com.mitchellh.ghostty") },
    { "TILIX_ID", QLatin1StringView("com.gexperts.Tilix") },
    { "TERMINATOR_UUID", QLatin1StringView("terminator") },
    { "TERMINOLOGY", QLatin1StringView("terminology") },
    { "VSCODE_PID", QLatin1StringView("code") },
    { "XTERM_VERSION", QLatin1StringView("xterm") },
};

// Values of TERM that only one terminal uses.
constexpr TermProgram terms[] = {
    { QLatin1StringView("foot"), QLatin1StringView("foot") },
    { QLatin1StringView("foot-extra"), QLatin1StringView("foot") },
    { QLatin1StringView("xterm-kitty"), QLatin1StringView("kitty") },
    { QLatin1StringView("xterm-ghostty"), QLatin1StringView("com.mitchellh.ghostty") },
    { QLatin1StringView("alacritty"), QLatin1StringView("Alacritty") },
    { QLatin1StringView("wezterm"), QLatin1StringView("org.wezfurlong.wezterm") },
};

// Whole values are compared, not prefixes: a TERM of "xterm-256color" matches no row. An empty
// value matches none either, so unset variables need no check beforehand.
QString lookUp(const TermProgram *begin, const TermProgram *end, const QString &value)
{
    for (const TermProgram *entry = begin; entry != end; ++entry) {
        if (value.compare(entry->value, Qt::CaseInsensitive) == 0)
            return QString(entry->appId);
    }
    return {};
}

// A case pattern that matches `value` in any letter case: "vscode" becomes
// "[Vv][Ss][Cc][Oo][Dd][Ee]". The values hold no other pattern characters.
QString anyCase(QLatin1StringView value)
{
    // A shell case pattern is case-sensitive, so each letter becomes a bracket pair to agree with
    // the case-insensitive lookUp().
    QString pattern;
    for (const QChar c : QString(value)) {
        if (c.isLetter())
            pattern += QLatin1Char('[') + c.toUpper() + c.toLower() + QLatin1Char(']');
        else
            pattern += c;
    }
    return pattern;
}

// `case "$variable" in` over a table, assigning `target` when it is still empty.
QString shellCase(QLatin1StringView target, const char *variable, const TermProgram *begin, const TermProgram *end)
{
    // The test before "||" skips the whole case once the target holds an id. Without it a later
    // table would overwrite an earlier, stronger answer.
    QString text = QStringLiteral("[ -n \"$%1\" ] || case \"$%2\" in ").arg(target, QLatin1StringView(variable));
    for (const TermProgram *entry = begin; entry != end; ++entry)
        text += QStringLiteral("%1) %2=%3;; ").arg(anyCase(entry->value), target, entry->appId);
    return text + QStringLiteral("esac; ");
}

} // namespace

QString shellAssignment(QLatin1StringView variable)
{
    // ":-" falls through on an empty variable as well as an unset one, as the isEmpty() test in
    // identify() does. This first statement also clears any old value of the target.
    QString text = QStringLiteral("%1=${BRELL_APP:-$__CFBundleIdentifier}; ").arg(variable);
    text += shellCase(variable, "TERM_PROGRAM", std::begin(termPrograms), std::end(termPrograms));
    // For kitty and a target V this gives "V=${V:-${KITTY_WINDOW_ID:+kitty}}; ", which keeps V if
    // it is filled and otherwise takes the id if the marker is non-empty.
    for (const Marker &marker : markers)
        text += QStringLiteral("%1=${%1:-${%2:+%3}}; ").arg(variable, QLatin1StringView(marker.variable), marker.appId);
    text += shellCase(variable, "TERM", std::begin(terms), std::end(terms));
    return text.trimmed();
}

QString identify(const Environment &environment)
{
    for (const char *name : { "BRELL_APP", "__CFBundleIdentifier" }) {
        const QString value = environment(name);
        if (!value.isEmpty())
            return value;
    }
    if (QString id = lookUp(std::begin(termPrograms), std::end(termPrograms), environment("TERM_PROGRAM"));
        !id.isEmpty())
        return id;
    // Reached when TERM_PROGRAM is unknown too: with "tmux" there and KITTY_WINDOW_ID set to 1,
    // the result is "kitty".
    for (const Marker &marker : markers) {
        if (!environment(marker.variable).isEmpty())
            return QString(marker.appId);
    }
    return lookUp(std::begin(terms), std::end(terms), environment("TERM"));
}

QString identify()
{
    return identify([](const char *name) { return qEnvironmentVariable(name); });
}

} // namespace SenderApp
