// The commands a desktop binds to keys, run as the desktop runs them against
// the real server: brell toggle, allow, deny and always, with curl standing in
// for any other program of the user.

#include "FakeApi.h"
#include "common/Fakes.h"
#include "common/LocalServer.h"

#include "Support/Prefs.h"
#include "Support/ShortcutActions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Runs the built command, curl and sway as child processes against a server that lives in this
// test, then checks both what the child reports and what the server's state became. For each test
// row init() makes a new server on a manual clock and cleanup() destroys it. ask() puts a
// permission request into the state, and its callback collects in replies what the agent would be
// told. The child processes go through runProgram, which keeps the event loop turning so that the
// server can answer them while the test waits.
class ShortcutCommandsTest : public QObject {
    Q_OBJECT

    ManualClock clock;
    // Holds a pointer to clock, so it is declared after it and destroyed before it.
    std::unique_ptr<LocalServer> local;
    // Filled by the callback from ask(), one entry per call, so its length also shows whether a
    // request was answered twice.
    QList<std::optional<ApprovalAnswer>> replies;

    // cleanEnvironment removes any BRELL_PORT of the user's own session; the port set here leads
    // the client to the test's server instead of a running application.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = cleanEnvironment();
        env.insert(u"BRELL_PORT"_s, QString::number(local->port));
        return env;
    }

    // A request that waits, shown `after` seconds ago.
    void ask(bool risky, bool canAlways, double after)
    {
        EventPayload payload;
        payload.id = u"claude-s1"_s;
        payload.source = u"claude"_s;
        payload.status = u"waiting"_s;
        payload.title = u"web"_s;
        // A risky request differs from a plain one in the text "sudo" passed here in place of
        // nullopt.
        local->state.askApproval(payload, risky ? std::optional(u"sudo"_s) : std::nullopt, canAlways, std::nullopt,
            [this](std::optional<ApprovalAnswer> a) { replies.append(a); });
        // Moves the manual clock, so the request ages without any real waiting: 0.3 makes it too
        // fresh to answer, 1.0 is old enough in the rows below.
        clock.advance(after);
    }

    // curl as any program of the user would send it: status code and body.
    QPair<int, QJsonObject> curl(const QString &path, const QByteArray &body, const QStringList &extra = {})
    {
        // "-o -" prints the body and -w adds a newline and the status code after it, so one stream
        // carries both: {"ok":true}, newline, 200.
        QStringList arguments { u"-s"_s, u"-o"_s, u"-"_s, u"-w"_s, u"\n%{http_code}"_s, u"-X"_s, u"POST"_s, u"-H"_s,
            u"Content-Type: application/json"_s, u"--data-binary"_s, QString::fromUtf8(body) };
        // An extra Host header replaces the one curl would send by itself, while the connection
        // still goes to 127.0.0.1.
        arguments += extra;
        arguments.append(u"http://127.0.0.1:%1%2"_s.arg(local->port).arg(path));
        const Outcome outcome = runProgram(u"curl"_s, arguments, environment());
        // Splits at the last newline, since the JSON body may hold newlines of its own.
        const qsizetype split = outcome.out.lastIndexOf('\n');
        return { outcome.out.mid(split + 1).toInt(), QJsonDocument::fromJson(outcome.out.left(split)).object() };
    }

private Q_SLOTS:
    void init()
    {
        Prefs::registerDefaults();
        // Reset before the server is made, so that no time advanced by an earlier row carries
        // over.
        clock = ManualClock();
        replies.clear();
        local = std::make_unique<LocalServer>(&clock);
        // The server runs in this test; the client it trusts is the built program.
        local->router.setApprovingExecutables({ binPath(u"tarnwick"_s).toUtf8() });
        QVERIFY(local->start());
    }
    void cleanup() { local.reset(); }

    void answers_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("risky");
        QTest::addColumn<bool>("canAlways");
        QTest::addColumn<double>("after");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reply"); // the answer the agent gets, or "-" for none yet

        // Where the answer is taken, the command exits with 0 and prints nothing to stderr.
        QTest::newRow("allow") << true << false << true << 1.0 << u"allow"_s << 0 << QString() << u"allow"_s;
        QTest::newRow("deny") << true << false << true << 1.0 << u"deny"_s << 0 << QString() << u"deny"_s;
        QTest::newRow("always where offered")
            << true << false << true << 1.0 << u"always"_s << 0 << QString() << u"always"_s;
        // The risky rows let 2 seconds pass, so a refusal among them cannot come from the request
        // being too fresh.
        QTest::newRow("a risky request can be denied")
            << true << true << false << 2.0 << u"deny"_s << 0 << QString() << u"deny"_s;
        QTest::newRow("nothing waits") << false << false << false << 0.0 << u"deny"_s << 1
                                       << u"no permission request is waiting"_s << u"-"_s;
        QTest::newRow("a risky request is never allowed from a key")
            << true << true << false << 2.0 << u"allow"_s << 1
            << u"this request is risky: allow it with the pointer in the brell"_s << u"-"_s;
        // Uses deny, which even a risky request accepts, to show that the waiting time holds for
        // that answer as well.
        QTest::newRow("too soon after the request appeared")
            << true << false << true << 0.3 << u"deny"_s << 1
            << u"too soon after the request appeared; look at it, then answer again"_s << u"-"_s;
        QTest::newRow("always where the request does not offer it")
            << true << false << false << 1.0 << u"always"_s << 1 << u"\"always\" is not offered for this request"_s
            << u"-"_s;
    }
    void answers()
    {
        QFETCH(bool, waiting);
        QFETCH(bool, risky);
        QFETCH(bool, canAlways);
        QFETCH(double, after);
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QFETCH(QString, reply);
        if (waiting)
            ask(risky, canAlways, after);
        const Outcome outcome = brell({ command }, environment());
        QCOMPARE(outcome.exitCode, exitCode);
        // For example "brell deny: no permission request is waiting" and a newline; the text is
        // compared whole, so any further output fails the row.
        QCOMPARE(QString::fromUtf8(outcome.err),
            error.isEmpty() ? QString() : u"brell "_s + command + u": "_s + error + u'\n');
        // A refused answer must leave things as they were: the agent has heard nothing and the
        // request, if there was one, still waits.
        if (reply == u"-") {
            QVERIFY(replies.isEmpty());
            QCOMPARE(local->state.approvals().size(), waiting ? 1 : 0);
        } else {
            // Compares the whole list, so a second reply to the same request would fail here too.
            QCOMPARE(replies, QList<std::optional<ApprovalAnswer>> { approvalAnswer(reply) });
        }
    }

    // Any other program of the user may deny, never approve.
    void otherPrograms_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("allow from curl is refused")
            << u"allow"_s << 403 << u"allow and always are accepted only from the brell command"_s;
        QTest::newRow("always from curl is refused")
            << u"always"_s << 403 << u"allow and always are accepted only from the brell command"_s;
        QTest::newRow("deny from curl is taken") << u"deny"_s << 200 << QString();
        QTest::newRow("an unknown answer") << u"maybe"_s << 400 << u"unknown answer; use allow, deny or always"_s;
    }
    void otherPrograms()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Not risky, "always" offered and a second old: the brell command may give any of the
        // three answers to such a request, so a 403 below depends on who is asking.
        ask(false, true, 1.0);
        const auto [code, body] = curl(u"/answer"_s, QJsonDocument(QJsonObject { { u"answer"_s, answer } }).toJson());
        QCOMPARE(code, status);
        if (status == 200) {
            QCOMPARE(body, (QJsonObject { { u"ok"_s, true } }));
            QCOMPARE(replies, QList<std::optional<ApprovalAnswer>> { ApprovalAnswer::deny });
        } else {
            // After a refusal the request must still be there for the user to answer.
            QCOMPARE(body.value(u"error"_s).toString(), error);
            QVERIFY(replies.isEmpty());
            QVERIFY(local->state.approvals().contains(u"claude-s1"_s));
        }
    }

    // The expanded state is followed through the calls: brell opens it, curl closes it again, and
    // the refused calls must leave it closed.
    void toggle()
    {
        QVERIFY(!local->state.isExpanded());
        QCOMPARE(brell({ u"toggle"_s }, environment()).exitCode, 0);
        QVERIFY(local->state.isExpanded());
        // Every program may toggle; a web page may not.
        QCOMPARE(curl(u"/toggle"_s, "{}").first, 200);
        QVERIFY(!local->state.isExpanded());
        // Had this toggle been carried out in spite of the 403, the state would be expanded at the
        // final check.
        QCOMPARE(curl(u"/toggle"_s, "{}", { u"-H"_s, u"Origin: http://evil.test"_s }).first, 403);
        // curl may normally send deny, so this refusal rests on the foreign Host header.
        QCOMPARE(curl(u"/answer"_s, R"({"answer":"deny"})", { u"-H"_s, u"Host: evil.test"_s }).first, 403);
        QVERIFY(!local->state.isExpanded());
    }

    // The printed lines name the brell beside the program and bind all four keys.
    void configLines_data()
    {
        // The %1 in the expected binding is filled with the shell-quoted path of brell.
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<QString>("firstBinding");
        QTest::newRow("sway") << u"sway"_s << u"bindsym Ctrl+Mod1+space exec %1 toggle"_s;
        QTest::newRow("hyprland") << u"hyprland"_s << u"bind = CTRL ALT, space, exec, %1 toggle"_s;
    }
    void configLines()
    {
        QFETCH(QString, compositor);
        QFETCH(QString, firstBinding);
        const Outcome outcome = brell({ u"shortcuts"_s, compositor }, environment());
        QCOMPARE(outcome.exitCode, 0);
        const QStringList lines = QString::fromUtf8(outcome.out).split(u'\n', Qt::SkipEmptyParts);
        // One comment line and the four bindings, with empty lines left out.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.first().startsWith(u'#'));
        // canonicalPath resolves links, so the folder is the one where the program really lies,
        // even if TARNWICK_BIN leads there through a link.
        const QString brellPath = QFileInfo(binPath(u"tarnwick"_s)).canonicalPath() + u"/brell"_s;
        QCOMPARE(lines.at(1), firstBinding.arg(ShortcutActions::shellQuote(brellPath)));
        // The first binding was compared in full; the other three are recognised by their last
        // word. The blank in front keeps a longer word with the same ending from matching.
        for (const QString &word : { u"allow"_s, u"deny"_s, u"always"_s })
            QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.endsWith(u' ' + word); }),
                qPrintable(word));
    }

    // sway itself reads the printed lines. It refuses to run as root: it runs
    // as nobody, with a runtime folder of its own and no outputs.
    void swayAcceptsTheLines_data()
    {
        // Text added after the printed lines. The second row would fail if sway's check let
        // everything through, which gives the first row its meaning.
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the printed lines") << QString() << true;
        QTest::newRow("a misspelt key is caught, so the check means something")
            << u"bindsym Ctlr+Mod1+x exec true\n"_s << false;
    }
    void swayAcceptsTheLines()
    {
        QFETCH(QString, extra);
        QFETCH(bool, accepted);
        const Outcome printed = brell({ u"shortcuts"_s, u"sway"_s }, environment());
        QCOMPARE(printed.exitCode, 0);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString config = folder.filePath(u"config"_s);
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(printed.out + extra.toUtf8());
        file.close();
        const QString runtime = folder.filePath(u"runtime"_s);
        QVERIFY(QDir().mkpath(runtime));
        // Handing a folder to another user takes privileges, so this test has to run as root.
        // 65534 is the id that setpriv switches to below.
        QVERIFY(::chown(runtime.toLocal8Bit().constData(), 65534, 65534) == 0);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // QTemporaryDir makes its folder for the owner alone; without these rights nobody could
        // not reach the config or the runtime folder inside it.
        QFile::setPermissions(folder.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        // Starts empty instead of from the system's environment, so no variable of the surrounding
        // session reaches sway.
        QProcessEnvironment env;
        env.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        env.insert(u"HOME"_s, folder.path());
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        env.insert(u"WLR_BACKENDS"_s, u"headless"_s);
        // setpriv drops root's user, group and supplementary groups before it starts sway; -C
        // makes sway check the config and exit instead of running.
        const Outcome sway = runProgram(u"setpriv"_s,
            { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"sway"_s, u"-C"_s, u"-c"_s, config }, env);
        // On a mismatch the end of sway's error output is shown, where it names the line it
        // rejected.
        QVERIFY2((sway.exitCode == 0) == accepted, sway.err.right(600).constData());
    }

    // A brell whose path holds an apostrophe, double quotes, blanks, a
    // backslash, a backtick and $ (one of them a sway variable's name): a
    // running sway reads the printed lines, and its keys run that very
    // program with the action's word.
    void swayRunsTheBindingsOfAnyPath()
    {
        if (QStandardPaths::findExecutable(u"sway"_s).isEmpty() || QStandardPaths::findExecutable(u"wtype"_s).isEmpty())
            QSKIP("sway and wtype are needed (scripts/setup installs them)");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile::setPermissions(folder.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        // Without the C++ escapes the folder is called team's "q" $mod \x `y` tools, with bin
        // inside it.
        const QString bin = folder.filePath(u"team's \"q\" $mod \\x `y` tools/bin"_s);
        QVERIFY(QDir().mkpath(bin));
        const QString ran = folder.filePath(u"ran"_s);
        QFile script(bin + u"/brell"_s);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Stands in for brell: it appends its own path and its arguments, joined by blanks, as one
        // line. Appending keeps the lines of both key presses.
        script.write("#!/bin/sh\nprintf '%s|%s\\n' \"$0\" \"$*\" >> '" + ran.toUtf8() + "'\n");
        script.close();
        // Created up front because nobody has no right to create files in this folder; the script
        // can then append to it once others may write.
        QFile(ran).open(QIODevice::WriteOnly);
        // Climbs from bin to the folder below the temporary one and opens each level to other
        // users, as one closed level would make the script unreachable. The loop ends because bin
        // lies under folder.
        for (QString path = bin; path != folder.path(); path = QFileInfo(path).path())
            QFile::setPermissions(path, QFile::permissions(folder.path()));
        QFile::setPermissions(script.fileName(), QFile::permissions(folder.path()));
        QFile::setPermissions(
            ran, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::WriteOther);

        const QString runtime = folder.filePath(u"runtime"_s);
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chown(runtime.toLocal8Bit().constData(), 65534, 65534) == 0);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString config = folder.filePath(u"config"_s);
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Defines $mod ahead of the bindings, so that sway would replace the "$mod" in the path if
        // the quoting did not protect it. The lines come straight from configLines, as the brell
        // command would print its own path and not the script's.
        file.write("set $mod Mod4\nxwayland disable\n"
            + ShortcutActions::configLines(ShortcutActions::ConfigFile::sway, { script.fileName() }).toUtf8());
        file.close();
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

        QProcessEnvironment env;
        env.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        // The home is the runtime folder here, the one place that belongs to the user sway runs
        // as.
        env.insert(u"HOME"_s, runtime);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        // No screen, input device or graphics card is needed: the outputs are headless, sway may
        // start without devices and pixman draws in software.
        env.insert(u"WLR_BACKENDS"_s, u"headless"_s);
        env.insert(u"WLR_LIBINPUT_NO_DEVICES"_s, u"1"_s);
        env.insert(u"WLR_RENDERER"_s, u"pixman"_s);
        const QStringList asNobody { u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s };
        QProcess sway;
        sway.setProcessEnvironment(env);
        sway.setProcessChannelMode(QProcess::MergedChannels);
        sway.start(u"setpriv"_s, asNobody + QStringList { u"sway"_s, u"-c"_s, config });
        QVERIFY(sway.waitForStarted());
        // Runs on every way out of the test, including a failed check, and before the QProcess is
        // destroyed. setpriv replaces itself with sway, so the signals reach sway directly; it
        // gets 3 seconds to end by itself.
        const auto stop = qScopeGuard([&sway] {
            sway.terminate();
            if (!sway.waitForFinished(3000)) {
                sway.kill();
                sway.waitForFinished();
            }
        });
        // Set inside the retried condition, as the name is known only once sway has made its
        // socket. QDir::System makes the listing include sockets, and the patterns match wayland-1
        // but not wayland-1.lock.
        QString display;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(display = QDir(runtime).entryList({ u"wayland-?"_s, u"wayland-??"_s }, QDir::System).value(0)).isEmpty(),
            10000);
        env.insert(u"WAYLAND_DISPLAY"_s, display);
        // Space is bound to toggle and y to allow. wtype presses Ctrl and Alt, types the key and
        // releases both, so the second run starts with no modifier held.
        for (const QString &key : { u"space"_s, u"y"_s }) {
            const Outcome typed = runProgram(u"setpriv"_s,
                asNobody
                    + QStringList { u"wtype"_s, u"-M"_s, u"ctrl"_s, u"-M"_s, u"alt"_s, u"-k"_s, key, u"-m"_s, u"alt"_s,
                        u"-m"_s, u"ctrl"_s },
                env);
            QVERIFY2(typed.exitCode == 0, typed.err.constData());
        }
        // Reads the file afresh on each call, so the retry below sees lines that were added
        // meanwhile.
        const auto lines = [&ran] {
            QFile f(ran);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                               : QStringList();
        };
        // wtype may be done before sway has started the bound commands, hence the wait for both
        // lines.
        QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, 10000);
        // The path must come back character for character, which shows that it passed through
        // sway's parser and the shell unchanged, with the action's word as the sole argument.
        QCOMPARE(lines(), (QStringList { script.fileName() + u"|toggle"_s, script.fileName() + u"|allow"_s }));
    }
};

// Needs no display of its own, but does create the QCoreApplication whose event loop the server
// and runProgram depend on.
QTEST_GUILESS_MAIN(ShortcutCommandsTest)
#include "ShortcutCommandsTest.moc"
