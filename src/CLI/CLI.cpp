/*
 * Runs one brell command line: run() finds the handler for the first word, checks the options, and
 * the handler turns the command into an HTTP exchange with the application, over a Unix socket or
 * a loopback port. Commands go through post() or ping(), both built on request() and send(), and
 * send() records how the exchange ended in the shared `last`. After a failure the handler calls
 * offline(), which reads that record, so no other exchange may come in between. The handlers here
 * return 0 for success, 1 for a failed exchange and 2 for a wrong command line. argumentText() and
 * argumentBytes() are a separate pair that carries raw argument bytes through QString and back.
 */
#include "CLI/CLI.h"

#include "CLI/ConnectCommands.h"
#include "CLI/Help.h"
#include "CLI/LoopbackHttp.h"
#include "Model/Api.h"
#include "Support/AppInfo.h"
#include "Support/Numbers.h"
#include "Support/SenderApp.h"
#include "Support/SenderWindow.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

namespace CLI {

namespace {

using Handler = int (*)(const QStringList &arguments);

// Ignores further words; the empty object is still sent as a JSON body, "{}".
int clearCommand(const QStringList &)
{
    return post(Api::Route::clear, {}) ? 0 : offline();
}

int closeCommand(const QStringList &)
{
    return post(Api::Route::close, {}) ? 0 : offline();
}

int pingCommand(const QStringList &)
{
    return ping();
}

// Also what run() calls for an empty command line, so plain `brell` prints the usage with status
// 0.
int helpCommand(const QStringList &)
{
    writeOut(usage() + u'\n');
    return 0;
}

int versionCommand(const QStringList &)
{
    writeOut(QStringLiteral("brell (Tarnwick) ") + AppInfo::version() + u'\n');
    return 0;
}

// One row of the command table. run() compares `word` exactly and passes the handler the arguments
// after that word.
struct Command {
    const char16_t *word;
    Handler handler;
    // The options it takes, separated by blanks. Any other option, and
    // --help, end the command line before the command runs.
    const char16_t *options = u"";
    // run: only the options before its first other word are its own; the
    // rest is the command it runs.
    bool leadingOptionsOnly = false;
    // False for the help and version words, which run whatever follows them: `brell --version
    // --other` still prints the version.
    bool checksOptions = true;
};

// Shared by `notify` and its short form `n`. All but --silent are followed by a value and so must
// also be in Options::takesValue().
constexpr const char16_t *notifyOptions = u"-s --subtitle --status --id --url --source --project --progress --ttl "
                                          u"--silent --title";

// Exact, case-sensitive command words. A word not listed here is unknown.
constexpr Command commands[] = {
    { u"run", runCommand, u"--title --id --silent", true },
    { u"notify", notify, notifyOptions },
    { u"n", notify, notifyOptions },
    { u"progress", progress },
    { u"done", done, u"--code --duration --cmd" },
    { u"dismiss", dismiss },
    { u"clear", clearCommand },
    { u"open", open },
    { u"close", closeCommand },
    { u"toggle", toggle },
    { u"allow", allow },
    { u"deny", deny },
    { u"always", always },
    { u"shortcuts", shortcuts },
    { u"claude", claude },
    { u"codex", codex },
    { u"copilot", copilot },
    { u"gemini", gemini },
    { u"opencode", opencode },
    { u"ping", pingCommand },
    { u"status", pingCommand },
    { u"init", initShell },
    { u"help", helpCommand, u"", false, false },
    { u"-h", helpCommand, u"", false, false },
    { u"--help", helpCommand, u"", false, false },
    { u"version", versionCommand, u"", false, false },
    { u"--version", versionCommand, u"", false, false },
    { u"-v", versionCommand, u"", false, false },
};

// "--name" or "-x": a word that asks for an option ("-5" is a number).
bool isOption(const QString &word)
{
    // The length tests leave out a bare "--" and longer single-dash words such as "-abc";
    // checkOptions() lets those pass as ordinary words.
    return (word.startsWith(u"--") && word.size() > 2) || (word.size() == 2 && word[0] == u'-' && word[1].isLetter());
}

// --help prints the command's usage (status 0), an option it does not take
// is a usage error (status 2); none when the command may run.
std::optional<int> checkOptions(const Command &command, const QStringList &arguments)
{
    const QString word = QString::fromUtf16(command.word);
    // SkipEmptyParts makes an empty option string an empty list, so such a command accepts no
    // option but --help and -h.
    const QStringList known = QString::fromUtf16(command.options).split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == u"--")
            break;
        if (!isOption(argument)) {
            // In `run --title Build make --help`, "Build" is skipped as the value of --title and
            // "make" ends the check, so --help stays with make.
            if (command.leadingOptionsOnly)
                break;
            continue;
        }
        if (argument == u"--help" || argument == u"-h") {
            writeOut(Help::commandUsage(word));
            return 0;
        }
        if (!known.contains(argument)) {
            writeErr(QStringLiteral("brell %1: unknown option '%2'\n").arg(word, argument) + Help::commandUsage(word));
            return 2;
        }
        // Steps over the value so that it is not taken for an option: in `notify --title --help`
        // the title is "--help" and no usage is printed. This has to agree with how
        // Options::parse() pairs words.
        if (Options::takesValue().contains(argument))
            ++i;
    }
    return std::nullopt;
}

// Lower case, because open() lowers the word before it looks here.
const QStringList tabs { QStringLiteral("activity"), QStringLiteral("agents"), QStringLiteral("ci"),
    QStringLiteral("ports") };

// How the last exchange ended, for offline(): the answer when it was not 200,
// or why nothing answered.
struct LastExchange {
    QByteArray method;
    QByteArray path;
    std::optional<LoopbackHttp::Response> refusal;
    LoopbackHttp::Failure failure = LoopbackHttp::Failure::unreachable;
};
// Overwritten at the start of each send(), so it describes the latest exchange and nothing older.
LastExchange last;

// Lone surrogates kept by argumentText() have no UTF-8 form and are printed as replacement
// characters. The result of fwrite is not looked at here; for stdout, main() checks the stream's
// error state before it exits.
void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

} // namespace

// Read by both checkOptions() and Options::parse(). An option with a value that is missing here
// would have its value checked as a word of its own and then parsed as a positional argument.
const QSet<QString> &Options::takesValue()
{
    static const QSet<QString> words {
        QStringLiteral("-s"),
        QStringLiteral("--subtitle"),
        QStringLiteral("--status"),
        QStringLiteral("--id"),
        QStringLiteral("--url"),
        QStringLiteral("--source"),
        QStringLiteral("--project"),
        QStringLiteral("--progress"),
        QStringLiteral("--ttl"),
        QStringLiteral("--title"),
        QStringLiteral("--code"),
        QStringLiteral("--duration"),
        QStringLiteral("--cmd"),
    };
    return words;
}

// Sorts words into values, flags and positional arguments without rejecting unknown options; that
// is the work of checkOptions(). Everything after "--" is positional, even words with dashes.
Options Options::parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size();) {
        const QString &word = arguments[i];
        if (word == u"--") {
            options.positional += arguments.mid(i + 1);
            break;
        }
        // A value option that is the last word has nothing to pair with and falls through:
        // "--title" then becomes a flag, and "-s" a positional argument.
        if (takesValue().contains(word) && i + 1 < arguments.size()) {
            options.values.insert(word, arguments[i + 1]);
            i += 2;
        } else if (word.startsWith(u"--")) {
            options.flags.insert(word);
            ++i;
        } else {
            options.positional.append(word);
            ++i;
        }
    }
    return options;
}

QString usage()
{
    return Help::clientUsage();
}

// The first matching row decides. A status from checkOptions() ends the command before its handler
// runs, so a wrong option causes no exchange.
int run(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return helpCommand(arguments);
    const QString &word = arguments.first();
    for (const Command &command : commands) {
        if (word != QStringView(command.word))
            continue;
        if (command.checksOptions) {
            if (const auto status = checkOptions(command, arguments.mid(1)))
                return *status;
        }
        return command.handler(arguments.mid(1));
    }
    writeErr(QStringLiteral("brell: unknown command '") + word + QStringLiteral("'\n\n") + usage() + u'\n');
    return 2;
}

// Decodes UTF-8 so that argumentBytes() can restore the exact bytes. Invalid input shows up as a
// failed round trip, since fromUtf8() puts replacement characters in its place.
QString argumentText(const char *bytes)
{
    const QByteArray raw(bytes);
    QString text = QString::fromUtf8(raw);
    if (text.toUtf8() == raw)
        return text;
    // Decode sequence by sequence, keeping each byte that is not part of a
    // valid sequence as a lone surrogate.
    text.clear();
    qsizetype i = 0;
    while (i < raw.size()) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        // The lead byte gives the length of the sequence, 0 for a byte that cannot start one. The
        // round trip below still decides whether the sequence is valid.
        const qsizetype length = byte < 0x80 ? 1
            : (byte & 0xE0) == 0xC0          ? 2
            : (byte & 0xF0) == 0xE0          ? 3
            : (byte & 0xF8) == 0xF0          ? 4
                                             : 0;
        if (length > 0 && i + length <= raw.size()) {
            const QByteArray piece = raw.mid(i, length);
            const QString decoded = QString::fromUtf8(piece);
            if (decoded.toUtf8() == piece) {
                text += decoded;
                i += length;
                continue;
            }
        }
        // ASCII bytes decode above, so only 0x80 to 0xFF arrive here and become U+DC80 to U+DCFF.
        // For "caf" followed by the single byte 0xE9, three bytes are expected but one is left, so
        // it is kept as U+DCE9.
        text += QChar(char16_t(0xDC00 + byte));
        ++i;
    }
    return text;
}

// Undoes argumentText(): stretches of ordinary text are encoded as UTF-8, and each lone surrogate
// between them becomes its single byte again.
QByteArray argumentBytes(const QString &text)
{
    QByteArray bytes;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // The low half of a real pair can fall in the same range: U+1F480 is D83D DC80. The high
        // surrogate before it shows that it is text and not a kept byte.
        const bool lone = unit >= 0xDC80 && unit <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
        if (!lone)
            continue;
        bytes += QStringView(text).sliced(start, i - start).toUtf8();
        bytes += char(unit - 0xDC00);
        start = i + 1;
    }
    return bytes + QStringView(text).sliced(start).toUtf8();
}

// Not limited to valid port numbers, hence the wide type: 70000 from BRELL_PORT is returned as it
// is, send() refuses to use it and offline() can name it. A value that is no integer falls back to
// the preference.
qint64 port()
{
    if (const auto fromEnvironment = Numbers::strictInteger(qEnvironmentVariable("BRELL_PORT")))
        return *fromEnvironment;
    // The port the application listens on for the stored preference.
    return Api::effectivePort();
}

// Empty when the variable is unset; a path set here takes precedence over any port.
QString socketPath()
{
    return qEnvironmentVariable(Api::socketVariable);
}

// Returns the answer whatever its status; nullopt means that none came. `last` is reset first, so
// that the early return for a bad port also leaves a correct record for offline().
std::optional<LoopbackHttp::Response> send(LoopbackHttp::Request exchange)
{
    last = LastExchange { exchange.method, exchange.path, std::nullopt, LoopbackHttp::Failure::unreachable };
    if (const QString socket = socketPath(); !socket.isEmpty()) {
        exchange.unixSocket = QFile::encodeName(socket);
    } else {
        // A port outside 0 to 65535 cannot be reached: it ends like a refused
        // connection, in the offline message naming that number.
        const qint64 target = port();
        if (target < 0 || target > 65535)
            return std::nullopt;
        exchange.port = static_cast<int>(target);
    }
    auto answer = LoopbackHttp::perform(exchange, &last.failure);
    if (answer && answer->status != 200)
        last.refusal = answer;
    return answer;
}

// Gives the body for status 200 alone. Other statuses and no answer both become nullopt here;
// offline() can still tell them apart through `last`.
std::optional<QByteArray> request(const QByteArray &method, QLatin1StringView path, const QByteArray &body,
    int timeoutMs, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    LoopbackHttp::Request exchange;
    exchange.method = method;
    exchange.path = QByteArray(path.data(), path.size());
    exchange.body = body;
    exchange.timeoutMs = timeoutMs;
    if (method == "POST")
        exchange.headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    exchange.headers.append(headers);
    const auto answer = send(exchange);
    if (!answer || answer->status != 200)
        return std::nullopt;
    return answer->body;
}

// `body` is a copy, so the sender's app can be added without touching the caller's object. An app
// that the caller has set is kept. An empty answer with status 200 counts as success, because only
// its presence is tested.
bool post(QLatin1StringView path, QJsonObject body)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (path == Api::Route::event) {
        if (!body.contains(Api::Key::app)) {
            if (const QString app = SenderApp::identify(); !app.isEmpty())
                body.insert(Api::Key::app, app);
        }
        if (const QString window = SenderWindow::encode(SenderWindow::fromEnvironment()); !window.isEmpty())
            headers.append({ QByteArrayLiteral("X-Brell-Window"), window.toUtf8() });
    }
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request(QByteArrayLiteral("POST"), path, json, 1500, headers).has_value();
}

// Explains the failure on stderr and returns 1, so that handlers can end with `post(...) ? 0 :
// offline()`. An answer with another status comes first, then a socket of another user, then
// nothing answering.
int offline()
{
    if (last.refusal) {
        // It runs, and said no: say to what and why.
        const QString reason = QJsonDocument::fromJson(last.refusal->body).object().value(Api::Key::error).toString();
        // 403, for example, reads "refused" and 500 reads "could not handle".
        const bool refused = last.refusal->status >= 400 && last.refusal->status < 500;
        writeErr(QStringLiteral("brell: Tarnwick %1 %2 %3 (%4)%5\n")
                     .arg(refused ? QStringLiteral("refused") : QStringLiteral("could not handle"),
                         QString::fromLatin1(last.method), QString::fromLatin1(last.path))
                     .arg(last.refusal->status)
                     .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        return 1;
    }
    const QString socket = socketPath();
    if (last.failure == LoopbackHttp::Failure::foreignSocket) {
        writeErr(QStringLiteral("brell: %1 is served by another user; BRELL_SOCKET must name a socket of yours\n")
                     .arg(socket));
        return 1;
    }
    const QString where = socket.isEmpty() ? QStringLiteral("127.0.0.1:") + QString::number(port()) : socket;
    writeErr(QStringLiteral("brell: Tarnwick is not running (nothing on ") + where
        + QStringLiteral("). Open the app first.\n"));
    return 1;
}

void writeOut(const QString &text)
{
    write(stdout, text);
}

void writeErr(const QString &text)
{
    write(stderr, text);
}

int progress(const QStringList &arguments)
{
    // The size is tested before arguments[1] is read; a missing number and a malformed one both
    // lead to the usage line.
    const std::optional<double> value = arguments.size() >= 2 ? Numbers::strictNumber(arguments[1]) : std::nullopt;
    if (!value) {
        writeErr(QStringLiteral("usage: brell progress <id> <0-100> [title]\n"));
        return 2;
    }
    // Above 1 the value is a percentage; 1 itself means full.
    const double fraction = std::clamp(*value > 1 ? *value / 100 : *value, 0.0, 1.0);
    QJsonObject body { { Api::Key::id, arguments[0] }, { Api::Key::status, QStringLiteral("running") },
        { Api::Key::progress, fraction } };
    if (arguments.size() >= 3)
        body.insert(Api::Key::title, arguments[2]);
    return post(Api::Route::event, body) ? 0 : offline();
}

int dismiss(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        writeErr(QStringLiteral("usage: brell dismiss <id>\n"));
        return 2;
    }
    const QJsonObject body { { Api::Key::id, arguments[0] }, { Api::Key::status, QStringLiteral("dismiss") } };
    return post(Api::Route::event, body) ? 0 : offline();
}

// Without an argument the body stays empty and names no tab.
int open(const QStringList &arguments)
{
    QJsonObject body;
    if (!arguments.isEmpty()) {
        const QString &tab = arguments[0];
        // Letter case is ignored for the check only: "CI" is accepted and sent as typed.
        if (!tabs.contains(tab.toLower())) {
            writeErr(QStringLiteral("brell open: unknown tab '") + tab + QStringLiteral("'; use ")
                + tabs.join(QStringLiteral(", ")) + u'\n');
            return 2;
        }
        body.insert(Api::Key::tab, tab);
    }
    return post(Api::Route::open, body) ? 0 : offline();
}

// Serves both `ping` and `status`, and prints the application's health answer as received.
int ping()
{
    const auto answer = request(QByteArrayLiteral("GET"), Api::Route::health, {}, 1000);
    if (!answer)
        return offline();
    writeOut(QString::fromUtf8(*answer) + u'\n');
    return 0;
}

} // namespace CLI
