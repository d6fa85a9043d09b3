#include "Support/SenderWindow.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace SenderWindow {

namespace {

// The header's keys and the variables they come from, in header order.
struct Part {
    QLatin1StringView key;
    const char *variable;
};
constexpr Part parts[] = {
    { QLatin1StringView("x11"), "WINDOWID" },
    { QLatin1StringView("kitty"), "KITTY_WINDOW_ID" },
    { QLatin1StringView("kitty-socket"), "KITTY_LISTEN_ON" },
    { QLatin1StringView("wezterm"), "WEZTERM_PANE" },
    { QLatin1StringView("tmux"), "TMUX" },
    { QLatin1StringView("tmux-pane"), "TMUX_PANE" },
};

std::optional<qint64> number(QStringView text, qint64 max)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,19}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value <= max ? std::optional(value) : std::nullopt;
}

// No control characters: the text goes into a header line and a command line.
bool plainText(QStringView text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// An absolute, normalised path without control characters.
bool plainPath(QStringView path)
{
    if (!path.startsWith(u'/') || path.size() > 4096 || !plainText(path))
        return false;
    return QDir::cleanPath(path.toString()) == path;
}

// TMUX is "socket,server pid,session index" and the path may hold commas:
// where the text ends in two decimal fields, the comma before them; else -1.
qsizetype tmuxSuffix(QStringView value)
{
    static const QRegularExpression fields(QStringLiteral(",[0-9]{1,19},[0-9]{1,19}$"));
    const QRegularExpressionMatch match = fields.match(value);
    return match.hasMatch() ? match.capturedStart() : -1;
}

// Reads one part into the location; false when the value is not of its kind.
bool read(Location &location, QStringView key, QStringView value)
{
    if (key == u"x11") {
        // X ids are 29-bit resource ids; 0 is no window.
        const auto id = number(value, 0x1fffffff);
        if (!id || *id == 0)
            return false;
        location.x11Window = quint32(*id);
    } else if (key == u"kitty") {
        location.kittyWindow = number(value, std::numeric_limits<qint32>::max());
    } else if (key == u"kitty-socket") {
        // Remote control over a unix socket only: a TCP address would let the
        // header name any listener on the network.
        if (!value.startsWith(u"unix:") || value.size() < 6)
            return false;
        // An abstract name: "@" stands for the address's leading 0 byte, and
        // the address holds 108 bytes.
        const QStringView path = value.sliced(5);
        const bool name = path.startsWith(u'@') && path.size() > 1 && plainText(path) && path.toUtf8().size() <= 108;
        if (!name && !plainPath(path))
            return false;
        location.kittySocket = value.toString();
    } else if (key == u"wezterm") {
        location.weztermPane = number(value, std::numeric_limits<qint32>::max());
    } else if (key == u"tmux") {
        const qsizetype suffix = tmuxSuffix(value);
        const QStringView path = suffix > 0 ? value.first(suffix) : value;
        if (!plainPath(path))
            return false;
        location.tmuxSocket = path.toString();
    } else if (key == u"tmux-pane") {
        if (!value.startsWith(u'%') || !number(value.sliced(1), std::numeric_limits<qint32>::max()))
            return false;
        location.tmuxPane = value.toString();
    } else {
        return false;
    }
    return true;
}

} // namespace

Location parse(QStringView text)
{
    Location location;
    for (const QStringView item : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals > 0) {
            Location one = location;
            if (read(one, item.first(equals).trimmed(), item.sliced(equals + 1).trimmed()))
                location = one;
        }
    }
    return location;
}

Location fromEnvironment(const SenderApp::Environment &environment)
{
    QString text;
    for (const Part &part : parts) {
        const QString value = environment(part.variable);
        // A value that would split the header text is no value of its kind.
        if (!value.isEmpty() && !value.contains(u';'))
            text += QString(part.key) + u'=' + value + u';';
    }
    return parse(text);
}

Location fromEnvironment()
{
    return fromEnvironment([](const char *name) { return qEnvironmentVariable(name); });
}

QString encode(const Location &location)
{
    QString text;
    const auto put
        = [&text](QLatin1StringView key, const QString &value) { text += QString(key) + u'=' + value + u';'; };
    if (location.x11Window)
        put(parts[0].key, QString::number(*location.x11Window));
    if (location.kittyWindow)
        put(parts[1].key, QString::number(*location.kittyWindow));
    if (location.kittySocket)
        put(parts[2].key, *location.kittySocket);
    if (location.weztermPane)
        put(parts[3].key, QString::number(*location.weztermPane));
    // A path that itself ends as TMUX does gets fields to lose when read back.
    if (location.tmuxSocket)
        put(parts[4].key,
            *location.tmuxSocket + (tmuxSuffix(*location.tmuxSocket) > 0 ? QStringLiteral(",0,0") : QString()));
    if (location.tmuxPane)
        put(parts[5].key, *location.tmuxPane);
    return text;
}

QString shellAssignment(QLatin1StringView variable)
{
    QString text = QString(variable) + QStringLiteral("=\"");
    for (const Part &part : parts)
        text += QStringLiteral("${%1:+%2=$%1;}").arg(QLatin1StringView(part.variable), part.key);
    return text + QStringLiteral("\";");
}

} // namespace SenderWindow
