// The commands that create events: notify, run and done.

#include "CLI/CLI.h"

#include "Model/Api.h"
#include "Support/Duration.h"
#include "Support/Numbers.h"
#include "Support/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace CLI {

namespace {

constexpr qsizetype titleLength = 60;
const QString separator = QStringLiteral(" · ");

// The last component of the working folder: the project of a shell event.
QString project()
{
    const QString folder = QDir::currentPath();
    if (folder == u"/")
        return folder;
    return QFileInfo(folder).fileName();
}

bool postEvent(const QJsonObject &body)
{
    return post(Api::Route::event, body);
}

struct Child {
    pid_t pid = -1;
    int error = 0;
};

// Starts words through /usr/bin/env so that the first one is found on the
// search path. The child gets the client's descriptors, environment and folder,
// and the interrupt action the client itself started with.
Child spawnThroughEnv(const QStringList &words, bool resetInterrupt)
{
    QList<QByteArray> bytes { QByteArrayLiteral("/usr/bin/env"), QByteArrayLiteral("--") };
    for (const QString &word : words)
        bytes.append(argumentBytes(word));
    QList<char *> argv;
    for (QByteArray &b : bytes)
        argv.append(b.data());
    argv.append(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (resetInterrupt) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    Child child;
    child.error = posix_spawn(&child.pid, "/usr/bin/env", nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return child;
}

} // namespace

int notify(const QStringList &arguments)
{
    const Options options = Options::parse(arguments);
    QString title = options.positional.value(0);
    if (options.positional.isEmpty()) {
        if (!options.has(QStringLiteral("--title"))) {
            writeErr(QStringLiteral("brell notify: a title is required\n"));
            return 2;
        }
        title = options.value(QStringLiteral("--title"));
    }
    QJsonObject body { { Api::Key::title, title },
        { Api::Key::source, options.values.value(QStringLiteral("--source"), QStringLiteral("custom")) },
        { Api::Key::status, options.values.value(QStringLiteral("--status"), QStringLiteral("info")) } };
    for (const char16_t *word : { u"-s", u"--subtitle" }) {
        if (options.has(QString::fromUtf16(word))) {
            body.insert(Api::Key::subtitle, options.value(QString::fromUtf16(word)));
            break;
        }
    }
    if (!body.contains(Api::Key::subtitle) && options.positional.size() >= 2)
        body.insert(Api::Key::subtitle, options.positional[1]);
    for (const QLatin1StringView key : { Api::Key::id, Api::Key::url, Api::Key::project }) {
        const QString word = QStringLiteral("--") + key;
        if (options.has(word))
            body.insert(key, options.value(word));
    }
    if (const auto value = Numbers::strictNumber(options.value(QStringLiteral("--progress")))) {
        // Above 1 it is a percentage; unlike `progress`, nothing is clamped.
        const double fraction = *value > 1 ? *value / 100 : *value;
        if (std::isfinite(fraction))
            body.insert(Api::Key::progress, fraction);
    }
    if (const auto ttl = Numbers::strictNumber(options.value(QStringLiteral("--ttl"))); ttl && std::isfinite(*ttl))
        body.insert(u"ttl", *ttl);
    if (options.flags.contains(QStringLiteral("--silent")))
        body.insert(u"sound", false);
    return postEvent(body) ? 0 : offline();
}

int runCommand(const QStringList &arguments)
{
    QString id = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    QString title;
    bool silent = false;
    qsizetype i = 0;
    // Only leading options belong to run; everything from the command on is the
    // command's own.
    while (i < arguments.size()) {
        const QString &word = arguments[i];
        if (word == u"--") {
            ++i;
            break;
        }
        if (word == u"--title" && i + 1 < arguments.size()) {
            title = arguments[i + 1];
            i += 2;
        } else if (word == u"--id" && i + 1 < arguments.size()) {
            id = arguments[i + 1];
            i += 2;
        } else if (word == u"--silent") {
            silent = true;
            ++i;
        } else {
            break;
        }
    }
    const QStringList command = arguments.mid(i);
    if (command.isEmpty()) {
        writeErr(QStringLiteral("usage: brell run [--title T] [--] <command…>\n"));
        return 2;
    }
    if (title.isNull())
        title = Text::capped(command.join(u' '), titleLength);
    const QString folder = project();

    QJsonObject event { { Api::Key::id, id }, { Api::Key::source, QStringLiteral("shell") }, { Api::Key::title, title },
        { Api::Key::project, folder }, { Api::Key::status, QStringLiteral("running") },
        { Api::Key::subtitle, QStringLiteral("in ") + folder } };
    if (silent)
        event.insert(u"sound", false);
    postEvent(event); // the command runs whether or not the application answers

    // Ignore Ctrl-C from before the child exists, so that it reaches only the
    // child (same process group) and the client lives to report it. A client
    // that was started with the interrupt already ignored passes that on.
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous { };
    sigaction(SIGINT, &ignore, &previous);
    const bool inheritedIgnore = previous.sa_handler == SIG_IGN;
    // With SIGCHLD ignored (a caller may pass that on through exec) the kernel
    // reaps the child at once and its exit status is lost: waitpid would fail
    // and the command would pass for a success.
    struct sigaction childDefault { };
    childDefault.sa_handler = SIG_DFL;
    sigemptyset(&childDefault.sa_mask);
    sigaction(SIGCHLD, &childDefault, nullptr);

    const auto started = std::chrono::steady_clock::now();
    const Child child = spawnThroughEnv(command, !inheritedIgnore);
    if (child.error != 0) {
        sigaction(SIGINT, &previous, nullptr);
        const QString reason = QString::fromLocal8Bit(std::strerror(child.error));
        event.insert(Api::Key::status, QStringLiteral("failure"));
        event.insert(Api::Key::subtitle, QStringLiteral("Could not start: ") + reason);
        postEvent(event);
        writeErr(QStringLiteral("brell: ") + reason + u'\n');
        return 127;
    }

    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) { }
    sigaction(SIGINT, &previous, nullptr);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const QString duration = formatDuration(elapsed);

    int result = 0;
    if (WIFSIGNALED(status)) {
        result = 128 + WTERMSIG(status);
        event.insert(Api::Key::subtitle, QStringLiteral("Interrupted after ") + duration);
    } else {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        event.insert(Api::Key::subtitle,
            result != 0 ? QStringLiteral("Exit ") + QString::number(result) + QStringLiteral(" after ") + duration
                    + separator + folder
                        : QStringLiteral("Done in ") + duration + separator + folder);
    }
    event.insert(Api::Key::status, result != 0 ? QStringLiteral("failure") : QStringLiteral("success"));
    postEvent(event);
    return result;
}

int done(const QStringList &arguments)
{
    const Options options = Options::parse(arguments);
    const qint64 code = Numbers::strictInteger(options.value(QStringLiteral("--code"))).value_or(0);
    const double seconds = Numbers::strictNumber(options.value(QStringLiteral("--duration"))).value_or(0);
    const QString command
        = options.has(QStringLiteral("--cmd")) ? options.value(QStringLiteral("--cmd")) : QStringLiteral("command");
    const QString folder = project();
    const QString lead = code != 0 ? QStringLiteral("Exit ") + QString::number(code) + QStringLiteral(" after ")
                                   : QStringLiteral("Finished in ");
    const QJsonObject body { { Api::Key::source, QStringLiteral("shell") },
        { Api::Key::title, Text::capped(command, titleLength) }, { Api::Key::project, folder },
        { Api::Key::status, code != 0 ? QStringLiteral("failure") : QStringLiteral("success") },
        { Api::Key::subtitle, lead + formatDuration(seconds) + separator + folder } };
    return postEvent(body) ? 0 : 1;
}

} // namespace CLI
