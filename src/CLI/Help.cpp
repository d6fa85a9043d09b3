/*
 * Holds the help texts of the brell client and the tarnwick application as constant tables and
 * renders terminal usage from them. Entries are grouped into sections, and a Page ties the
 * sections to the prose, examples and references of one program. clientUsage(), commandUsage() and
 * applicationUsage() print only terms and summaries, in table order; the details and prose are
 * reached through client() and application(). The tables are also looked up by content and
 * position: commandUsage() parses the command terms and takes the notify options by index.
 */
#include "CLI/Help.h"

#include <QList>

namespace CLI::Help {

namespace {

// In the detail texts, `text` is set in bold on the manual page, a blank line
// starts a new paragraph and lines indented by two blanks are shown as typed.

constexpr Entry commandEntries[] = {
    { u"brell run [--title T] [--id ID] [--] <command…>", u"run a command, show it live, report result",
        u"Starts the command (found on the search path) with this terminal, shows it as a running event and "
        u"reports its exit status and duration when it ends; the exit status of brell is the command's own. "
        u"Only the options before the command belong to run; `--silent` reports without a sound." },
    { u"brell notify <title> [options]", u"show an event",
        u"Sends one event with the options below. `brell n` is the same command." },
    { u"brell progress <id> <0-100> [title]", u"update a progress bar",
        u"Values above 1 are percentages; 1 itself means full." },
    { u"brell done --code N --duration S --cmd \"…\"", u"report a finished command (used by the shell hook)" },
    { u"brell dismiss <id>", u"remove an event" },
    { u"brell clear", u"clear finished events" },
    { u"brell open [tab]", u"expand the brell (activity, agents, ci, ports)" },
    { u"brell claude connect|disconnect|status", u"Claude Code hooks in ~/.claude/settings.json",
        u"`connect` adds the hooks and a status-line wrapper, `disconnect` takes out exactly what connect "
        u"added, `status` says whether they are in place. The first connect keeps the file as it was in "
        u"settings.json.tarnwick-backup." },
    { u"brell codex connect|disconnect|status", u"Codex hooks in ~/.codex/hooks.json",
        u"As for claude, in $CODEX_HOME/hooks.json. Codex asks to trust changed hooks: confirm them with "
        u"/hooks in Codex." },
    { u"brell copilot connect|disconnect|status", u"GitHub Copilot CLI hooks in ~/.copilot/hooks/tarnwick.json",
        u"A hook file of Tarnwick's own in $COPILOT_HOME/hooks (~/.copilot by default); disconnect removes "
        u"it. Copilot's other hook files are never touched." },
    { u"brell gemini connect|disconnect|status", u"Gemini CLI hooks in ~/.gemini/settings.json",
        u"As for claude, in .gemini/settings.json of $GEMINI_CLI_HOME (the home folder by default). Gemini CLI "
        u"asks for permission in its own terminal: the brell shows the request and plays its sound." },
    { u"brell opencode connect|disconnect|status", u"opencode plugin in ~/.config/opencode/plugin/tarnwick.js",
        u"A plugin of Tarnwick's own in $XDG_CONFIG_HOME/opencode/plugin, loaded when opencode starts; "
        u"disconnect removes it." },
    { u"brell close", u"collapse it" },
    { u"brell toggle", u"expand or collapse the brell (as Ctrl+Alt+Space)",
        u"The same as the toggle key; a desktop can bind its own key to this command." },
    { u"brell allow|deny|always", u"answer the waiting permission request (as the keys)",
        u"Answers the request the brell shows, with the same rules as the keys: a risky request cannot be "
        u"allowed this way, and an answer given too soon after the request appeared is refused. allow and "
        u"always are taken only from brell itself, deny from any program of yours." },
    { u"brell shortcuts sway|hyprland", u"print key bindings to paste into that config" },
    { u"brell ping|status", u"check that Tarnwick is running",
        u"Prints the application's health report; `brell status` is the same command." },
    { u"brell init zsh|bash|fish", u"print the shell hook (long commands → notch)",
        u"The hook reports every command that took BRELL_MIN_SECONDS or more, except interactive programs. "
        u"Load it from the shell's start-up file:\n"
        u"\n"
        u"  eval \"$(brell init zsh)\"      # ~/.zshrc\n"
        u"  eval \"$(brell init bash)\"     # ~/.bashrc\n"
        u"  brell init fish | source      # ~/.config/fish/config.fish" },
    { u"brell help", u"print this usage (brell <command> --help: one command's)",
        u"`--help` after any command prints that command's usage and does nothing else; an option the command "
        u"does not know is an error (exit status 2), also with nothing done." },
    { u"brell version", u"print the version" },
};

// Serves both the full usage and the help of notify alone. The words have to match those notify()
// looks up. Its handling adds some rules: a progress of 42 is sent as 0.42 while 1 means full,
// `-s` wins over `--subtitle`, and `--title` counts only when there is no positional title.
constexpr Entry optionEntries[] = {
    { u"-s, --subtitle TEXT", u"second line" },
    { u"--status STATUS", u"info | running | waiting | success | failure | warning" },
    { u"--id ID", u"reuse an id to update the same event" },
    { u"--url URL", u"opened when the event is clicked" },
    { u"--source NAME", u"shell, ci, deploy, test, claude, … (sets the icon)" },
    { u"--project NAME", u"project label" },
    { u"--progress 0-100", u"progress bar for running events" },
    { u"--ttl SECONDS", u"how long the result stays in the compact brell" },
    { u"--silent", u"no sound" },
    { u"--title TEXT", u"the title, when no title is given as an argument" },
};

// A closing false keeps an entry out of the terminal usage, so only the first three variables are
// printed there. The fields are set by position, which is why an entry without a detail still
// needs an empty string before that false.
constexpr Entry variableEntries[] = {
    { u"BRELL_PORT", u"API port (default: the app setting, 7777)" },
    { u"BRELL_MIN_SECONDS", u"shell hook threshold in seconds (default 10)" },
    { u"BRELL_SOCKET", u"the app's Unix socket, used instead of the port",
        u"For example a socket an SSH tunnel forwards from your desktop. The application listens on "
        u"$XDG_RUNTIME_DIR/tarnwick/brell.sock (/tmp/tarnwick-UID/brell.sock without XDG_RUNTIME_DIR), which "
        u"only you can reach. `brell claude connect` and `brell codex connect` write the socket into the hooks "
        u"when it is set." },
    { u"BRELL_APP", u"the desktop application id of the window brell runs in",
        u"For example org.gnome.Terminal; without it, brell infers the terminal from its own variables.", false },
    { u"CODEX_HOME", u"Codex's folder (default ~/.codex)", u"", false },
    { u"COPILOT_HOME", u"GitHub Copilot CLI's folder (default ~/.copilot)", u"", false },
    { u"GEMINI_CLI_HOME", u"the folder holding Gemini CLI's .gemini (default ~)", u"", false },
    { u"XDG_CONFIG_HOME", u"where the preferences are (default ~/.config)", u"", false },
};

// The number is the width to which terms are padded, not counting the indent. The longest command
// term, that of `brell run`, has 47 characters and so gets three blanks at width 50. Keep the
// notify options second: commandUsage() picks them as clientSections[1].
constexpr Section clientSections[] = {
    { u"USAGE", 50, commandEntries, u"COMMANDS" },
    { u"NOTIFY OPTIONS", 24, optionEntries },
    { u"ENVIRONMENT", 23, variableEntries, nullptr, true },
};

// Not part of the terminal usage: clientUsage() starts from the name and tagline and goes straight
// to the sections.
constexpr const char16_t *clientSynopsis[] = {
    u"brell <command> [arguments]",
    u"tarnwick cli <command> [arguments]",
};

// Adjacent literals are joined with nothing between them, so a piece that continues a sentence has
// to end in a blank, or two words run together.
constexpr Prose clientBefore[] = {
    { u"DESCRIPTION",
        u"brell is the command-line client of Tarnwick, the application that shows builds, coding agents, "
        u"CI runs and dev servers in a black shape at the top centre of the screen. It sends what you give it "
        u"to the application's local HTTP API on 127.0.0.1, prints a short result and exits; it never starts "
        u"the application.\n"
        u"\n"
        u"brell is a link to the tarnwick executable; `tarnwick cli` followed by a command is the same client." },
};

// The statuses described here are set in the command handlers, so a change there belongs here too.
// For `brell run` the status also covers commands that did not exit by themselves: 127 when the
// command could not be started, and 128 plus the signal number when a signal ended it, so 130
// after Ctrl-C (SIGINT is 2).
constexpr Prose clientAfter[] = {
    { u"EXIT STATUS",
        u"0 when the command did its work (`--help` included), 1 when Tarnwick did not answer or refused the "
        u"request (the message says which, and why), or connecting an agent failed, 2 for wrong usage: an "
        u"unknown command or option, missing or bad arguments, an unknown tab or shell. `brell run` exits "
        u"with the status of its command." },
    { u"FILES",
        u"$XDG_CONFIG_HOME/tarnwick/dev.tarnwick.app.conf: the preferences, read for the port (serverPort).\n"
        u"\n"
        u"~/.claude/settings.json, $CODEX_HOME/hooks.json and $COPILOT_HOME/hooks/tarnwick.json, "
        u"$GEMINI_CLI_HOME/.gemini/settings.json and $XDG_CONFIG_HOME/opencode/plugin/tarnwick.js: the agents' files "
        u"that connect and disconnect edit." },
};

// Printed at the end of the full usage as well. The second one shows `--` closing run's own
// options, so that what follows is taken as the command even if it looks like an option. The last
// one names the default port and needs another number when the preference or BRELL_PORT differs.
constexpr const char16_t *clientExamples[] = {
    u"brell run npm test",
    u"brell run --title \"Deploy prod\" -- ./scripts/deploy.sh",
    u"brell notify \"Migration finished\" --status success -s \"42 tables\"",
    u"curl -s localhost:7777/event -H 'Content-Type: application/json' -d '{\"title\":\"Hi\"}'",
};

constexpr const char16_t *clientSeeAlso[] = { u"tarnwick(1)", u"curl(1)" };

// The first printed entry shares its line with "usage: ", so the plain start of the application
// belongs at the top.
constexpr Entry applicationOptions[] = {
    { u"tarnwick", u"run the application (headless without a display)" },
    { u"tarnwick cli ...", u"the brell command-line client (same as brell ...)" },
    { u"tarnwick --version", u"print the version" },
    { u"tarnwick --help", u"print this usage" },
};

// applicationUsage() reads only the first section and needs one to exist. It pads without the
// two-blank minimum of appendLines(), so the width must stay above the longest term: `tarnwick
// --version` has 18 characters, which leaves two blanks at 20.
constexpr Section applicationSections[] = {
    { u"OPTIONS", 20, applicationOptions },
};

constexpr const char16_t *applicationSynopsis[] = {
    u"tarnwick [--help | --version]",
    u"tarnwick cli <command> [arguments]",
};

// The port number and the names of the other program are repeated from the client's texts; keep
// both sides in step. The two commands under STARTING IT keep their leading blanks so that they
// are shown as typed.
constexpr Prose applicationBefore[] = {
    { u"DESCRIPTION",
        u"Tarnwick is a resident desktop application. A black shape, the brell, hangs from the top centre of "
        u"the primary screen and shows what matters now: a build or test run, a coding agent that works or "
        u"waits for permission, a GitHub Actions run, a dev server left running. Hover it, click it or press "
        u"Ctrl+Alt+Space to expand it. Any local program reports to it over an HTTP API on 127.0.0.1 (port "
        u"7777 unless the serverPort preference says otherwise); brell(1) is its command-line client.\n"
        u"\n"
        u"The brell needs X11 (or XWayland). Without a display (no DISPLAY and no WAYLAND_DISPLAY) Tarnwick "
        u"runs headless: the API, the agent hooks and the watchers work, and it says so once on standard "
        u"error. A start that finds this user's Tarnwick already answering asks it to expand and exits.\n"
        u"\n"
        u"The API answers only requests from the same user (and root), on the TCP port and on its Unix socket "
        u"(see FILES)." },
    { u"STARTING IT",
        u"On a desktop, \"Launch at login\" in the settings starts Tarnwick in the graphical session. On a "
        u"machine without a desktop (the box that runs the agents over SSH) the systemd user service keeps "
        u"the API, the hooks and the watchers running:\n"
        u"\n"
        u"  systemctl --user enable --now tarnwick\n"
        u"  loginctl enable-linger \"$USER\"    # also while nobody is logged in\n"
        u"\n"
        u"The service restarts the application when it fails, not when it quits cleanly." },
};

// The environment is prose here, not a section of entries, so applicationUsage() does not print
// it. The agents' folders and their defaults also appear in variableEntries, and a changed default
// has to be made in both places.
constexpr Prose applicationAfter[] = {
    { u"ENVIRONMENT",
        u"DISPLAY, WAYLAND_DISPLAY: the session Tarnwick shows the brell in; headless without them.\n"
        u"\n"
        u"XDG_CONFIG_HOME: where the preferences are (default ~/.config).\n"
        u"\n"
        u"CODEX_HOME: Codex's folder, where the hooks are kept up to date (default ~/.codex).\n"
        u"\n"
        u"COPILOT_HOME: GitHub Copilot CLI's folder, where its hook file is kept up to date (default ~/.copilot).\n"
        u"\n"
        u"GEMINI_CLI_HOME: the folder holding Gemini CLI's .gemini, where the hooks are kept up to date "
        u"(default ~)." },
    { u"FILES",
        u"$XDG_CONFIG_HOME/tarnwick/dev.tarnwick.app.conf: the preferences, an INI file.\n"
        u"\n"
        u"$XDG_RUNTIME_DIR/tarnwick/brell.sock (/tmp/tarnwick-UID/brell.sock without XDG_RUNTIME_DIR): the "
        u"API's Unix socket, mode 0600 in a folder only you can enter; removed when the application quits.\n"
        u"\n"
        u"$XDG_CONFIG_HOME/autostart/dev.tarnwick.app.desktop: written by \"Launch at login\".\n"
        u"\n"
        u"lib/systemd/user/tarnwick.service under the installation prefix (/usr for the package): the "
        u"systemd user unit, not enabled by the package." },
    { u"EXIT STATUS",
        u"0 when the application quits (SIGTERM, SIGINT or Quit) or hands over to one already running; 1 "
        u"when it cannot start, for example headless on a port that is taken." },
};

constexpr const char16_t *applicationSeeAlso[] = { u"brell(1)", u"systemctl(1)", u"loginctl(1)" };

// Filled by position. The page refers to the arrays above and does not copy them, so they must
// stay at namespace scope, where they live as long as the program.
constexpr Page clientPage {
    u"brell",
    u"send anything to the brell at the top of your screen",
    clientSynopsis,
    clientBefore,
    clientSections,
    clientAfter,
    clientExamples,
    clientSeeAlso,
};

// The empty braces stand for the examples, which the application has none of; without them the
// references would land in that field.
constexpr Page applicationPage {
    u"tarnwick",
    u"live status of your builds and coding agents at the top of the screen",
    applicationSynopsis,
    applicationBefore,
    applicationSections,
    applicationAfter,
    {},
    applicationSeeAlso,
};

// The indent, the term padded to the column, then the summary; a term that
// reaches the column keeps two blanks before its summary.
void appendLines(QString &text, const Section &section, const QString &indent)
{
    // Reads only the term, the summary and the usage mark; an entry's detail is left out of
    // terminal output.
    for (const Entry &entry : section.entries) {
        if (!entry.inUsage)
            continue;
        QString term = QString::fromUtf16(entry.term);
        // At width 50, a term of 48 characters is padded to exactly 50. One of 49 would be left
        // with a single blank, so it gets two instead and its summary starts one column further
        // right.
        term = term.size() + 2 > section.column ? term + QStringLiteral("  ") : term.leftJustified(section.column);
        text += indent + term + QString::fromUtf16(entry.summary) + u'\n';
    }
}

} // namespace

// Refers to a constant that lives as long as the program, so callers may keep the reference.
const Page &client()
{
    return clientPage;
}

const Page &application()
{
    return applicationPage;
}

// Builds the text from the name line, then each section after a blank line, then the examples.
// Unlike the two usage functions below, it returns text without a final newline.
QString clientUsage()
{
    const QString indent = QStringLiteral("  ");
    QString text
        = QString::fromUtf16(clientPage.name) + QStringLiteral(" — ") + QString::fromUtf16(clientPage.tagline) + u'\n';
    for (const Section &section : clientPage.sections) {
        text += u'\n' + QString::fromUtf16(section.heading) + u'\n';
        appendLines(text, section, indent);
    }
    text += QStringLiteral("\nEXAMPLES\n");
    for (const char16_t *example : clientPage.examples)
        text += indent + QString::fromUtf16(example) + u'\n';
    // The text ends in a newline at this point even with no examples, because the heading brings
    // its own, so exactly that one character is removed.
    text.chop(1);
    return text;
}

// Returns the help of the one command that word names, ending in a newline, or a null string when
// no entry matches, by which a caller can recognise an unknown command.
QString commandUsage(QStringView word)
{
    // The short form appears only in the detail of notify, not in a term, so the search below
    // would miss it.
    const QStringView wanted = word == u"n" ? QStringView(u"notify") : word;
    for (const Entry &entry : commandEntries) {
        // "brell allow|deny|always …": the command words are the second word's alternatives.
        const QStringView term(entry.term);
        // Skips the six characters of "brell ", with which each command term therefore has to
        // begin, and keeps the text up to the next blank. For `brell claude
        // connect|disconnect|status` that is just "claude", so "status" matches the `ping|status`
        // entry and not an agent's.
        const QStringView name = term.sliced(6).split(u' ').first();
        // Compares whole alternatives: "allow|deny|always" answers to "deny" but not to "all". An
        // empty word matches nothing.
        if (!name.split(u'|').contains(wanted))
            continue;
        QString text = QStringLiteral("usage: ") + term.toString() + QStringLiteral("\n  ")
            + QString::fromUtf16(entry.summary) + u'\n';
        // Tests the resolved word, so that `n` gets the option list as well.
        if (wanted == u"notify") {
            text += QStringLiteral("\noptions:\n");
            appendLines(text, clientSections[1], QStringLiteral("  "));
        }
        return text;
    }
    return {};
}

// Returns one line per printed entry and keeps the final newline. Later lines start with seven
// blanks, the length of "usage: ", so that the terms stand in one column.
QString applicationUsage()
{
    // "usage: tarnwick …" with the other forms aligned beneath it.
    QString text;
    const QString first = QStringLiteral("usage: ");
    for (const Entry &entry : applicationPage.sections.front().entries) {
        if (!entry.inUsage)
            continue;
        // Empty text marks the first line actually printed, so the "usage: " lead is kept even if
        // the entries before it are hidden.
        const QString lead = text.isEmpty() ? first : QString(first.size(), u' ');
        text += lead + QString::fromUtf16(entry.term).leftJustified(applicationPage.sections.front().column)
            + QString::fromUtf16(entry.summary) + u'\n';
    }
    return text;
}

} // namespace CLI::Help
