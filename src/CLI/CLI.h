#pragma once
// The brell command-line client: command table, option parsing, transport and
// the commands that report to the running application.

#include "CLI/LoopbackHttp.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QSet>
#include <QStringList>

#include <optional>

namespace CLI {

// A command's arguments split into positional words, option values and flags.
struct Options {
    QStringList positional;
    QHash<QString, QString> values; // keyed by the option word as typed; the last one wins
    QSet<QString> flags; // words beginning with "--" that took no value

    // The option words that consume the next argument as their value.
    static const QSet<QString> &takesValue();
    static Options parse(const QStringList &arguments);

    QString value(const QString &word) const { return values.value(word); }
    bool has(const QString &word) const { return values.contains(word); }
};

// Runs one client command line (without the program name); returns the exit status.
int run(const QStringList &arguments);

// A command-line argument as text. Bytes that are not UTF-8 (a file name in
// another encoding, say) become the lone surrogates U+DC80 to U+DCFF, so that
// argumentBytes() gives back exactly what was typed.
QString argumentText(const char *bytes);
QByteArray argumentBytes(const QString &text);

// The usage text, without a trailing newline.
QString usage();

// The API port: BRELL_PORT when it is a whole decimal number, else the port
// the application listens on for its "serverPort" preference (7777 by default).
// Resolved anew on every call.
qint64 port();

// BRELL_SOCKET: the Unix socket to reach the application on instead of the
// port; empty when unset.
QString socketPath();

// Sends one request to the application, on BRELL_SOCKET when it names a
// socket, else on the port (which it fills in). The answer whatever its
// status; none when nothing answered. offline() then tells why.
std::optional<LoopbackHttp::Response> send(LoopbackHttp::Request exchange);

// Sends one HTTP request to the application; the answer's body when it came
// with status 200, otherwise nothing. A single attempt.
std::optional<QByteArray> request(const QByteArray &method, QLatin1StringView path, const QByteArray &body,
    int timeoutMs, const QList<QPair<QByteArray, QByteArray>> &headers = {});

// POSTs body as JSON to path (1.5 s timeout). For "/event" it adds the sender's
// application id as "app" unless the body has one, and its window and pane in
// the X-Brell-Window header. True when the answer was 200.
bool post(QLatin1StringView path, QJsonObject body);

// Writes why the last request failed to standard error (the application's
// refusal and its reason, or that nothing answered) and returns 1.
int offline();

// Writes text to standard output or standard error as UTF-8, as it is.
void writeOut(const QString &text);
void writeErr(const QString &text);

// Command handlers: each takes the arguments after the command word.
int runCommand(const QStringList &arguments);
int notify(const QStringList &arguments);
int progress(const QStringList &arguments);
int done(const QStringList &arguments);
int dismiss(const QStringList &arguments);
int open(const QStringList &arguments);
int initShell(const QStringList &arguments);
int ping();
int toggle(const QStringList &arguments);
int allow(const QStringList &arguments);
int deny(const QStringList &arguments);
int always(const QStringList &arguments);
int shortcuts(const QStringList &arguments);

// The shell hooks printed by `brell init`, without a trailing newline.
QString zshHook();
QString bashHook();
QString fishHook();

} // namespace CLI
