/*
 * Tests how hook and status line commands get into a JSON settings file and out again, how usage
 * reports are read, and what the commands do when sh runs them. Many tests write a settings file,
 * call install or uninstall, and compare the bytes or the parsed JSON with what was there before.
 * The later ones pass command text to runShell() while a RecordingHttpServer in the same process
 * notes the requests, so runShell() has to keep the event loop turning. Two of them also compare
 * the headers sent by the shell with what SenderApp and SenderWindow work out from the same
 * variables. init() renews the environment and both paths before a test.
 */
#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/HookJson.h"
#include "Support/SenderApp.h"
#include "Support/SenderWindow.h"

#include "common/Files.h"
#include "common/RecordingHttpServer.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QtTest/QTest>

using ClaudeCode::WriteError;

using namespace Qt::Literals::StringLiterals;

// Qt Test needs these types known to the meta-type system before they can serve as columns for
// addColumn and QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QJsonObject>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(WriteError::Kind)

namespace {

// Text that does not parse gives an empty object without an error, so a typing mistake in a
// literal shows up as a failed comparison.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// TARNWICK_SOURCE has to hold the root of the source tree, as the fixtures are read from there and
// not from the build folder.
QString fixture(const char *name)
{
    return qEnvironmentVariable("TARNWICK_SOURCE") + QStringLiteral("/tests/Integrations/Agents/fixtures/")
        + QLatin1StringView(name);
}

// Commands of the entries that hold the marker, per event.
QHash<QString, QStringList> markedCommands(const QJsonObject &root, const QString &marker)
{
    // An event gets a key when its first marked command is found, so the size of the result counts
    // the events that have one.
    QHash<QString, QStringList> found;
    const QJsonObject hooks = root.value(u"hooks").toObject();
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        // toArray() and toObject() give empty values for other JSON types, so oddly shaped groups
        // and entries are passed over.
        for (const QJsonValue &group : it.value().toArray()) {
            for (const QJsonValue &entry : group.toObject().value(u"hooks").toArray()) {
                const QString command = entry.toObject().value(u"command").toString();
                if (command.contains(marker))
                    found[it.key()].append(command);
            }
        }
    }
    return found;
}

// An exit code of -1 stands for a shell that did not start or that crashed, which keeps both apart
// from an ordinary exit status.
struct ShellResult {
    int exitCode = -1;
    QByteArray out;
};

// Runs a command line with sh the way the agents do: JSON on standard input.
// The event loop keeps turning meanwhile, so that in-process servers answer.
ShellResult runShell(const QString &command, const QByteArray &input, const QHash<QString, QString> &env = {})
{
    QProcess process;
    // Only what is given: the test's own terminal must not name an app.
    QProcessEnvironment environment;
    // sh needs PATH to find curl, cat and tr, since nothing else of the test's environment is
    // passed on.
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // Inserted after PATH, so a caller could replace that as well.
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // curl and cat read standard input to its end, so without closing the channel the command
    // would wait for more and run into the time limit.
    process.closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    // Waiting for the process alone would leave the server's sockets unserved, and curl would wait
    // for a reply. The short wait in the loop keeps it from spinning at full speed when there are
    // no events. The loop gives up after 20 seconds.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(5);
    }
    // After a crash exitCode() has no meaning, so it is replaced by -1.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput() };
}

} // namespace

class ClaudeCodeSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Both paths belong to the current TestEnv, so a test must not keep them beyond its own run.
    QString m_file;
    QString m_backup;

private Q_SLOTS:
    void init()
    {
        // The environment has to be in place before settingsPath() is asked, or the path would
        // belong to the earlier one.
        m_env = std::make_unique<TestEnv>();
        m_file = ClaudeCode::settingsPath();
        m_backup = m_file + QStringLiteral(".tarnwick-backup");
    }

    void installIntoMissingFileCreatesOnlyTarnwicksMembers()
    {
        // The folder is missing as well, so install has to create it along with the file.
        QVERIFY(!QFileInfo::exists(QFileInfo(m_file).absolutePath()));
        // The writing functions return an optional error, so nullopt means success throughout
        // these tests.
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);

        const QJsonObject root = readJson(m_file);
        // keys() returns the names in sorted order, so the expected list has to be sorted too.
        QCOMPARE(root.keys(), (QStringList { QStringLiteral("hooks"), QStringLiteral("statusLine") }));
        const QJsonObject hooks = root.value(u"hooks").toObject();
        // Together with the loop below this shows that the listed events are there and no others.
        // The number has to change with hookEvents().
        QCOMPARE(hooks.size(), 9);
        for (const QString &event : ClaudeCode::hookEvents()) {
            const QJsonArray groups = hooks.value(event).toArray();
            QCOMPARE(groups.size(), 1);
            const QJsonObject group = groups[0].toObject();
            // A missing matcher also reads as an empty string, so for the other events this
            // accepts a group without the member.
            QCOMPARE(group.value(u"matcher").toString(), event == u"PreToolUse" ? QStringLiteral("*") : QString());
            const QJsonObject entry = group.value(u"hooks").toArray()[0].toObject();
            QCOMPARE(entry.value(u"type").toString(), QStringLiteral("command"));
            QCOMPARE(entry.value(u"command").toString(),
                ClaudeCode::hookCommand(7777, event, QStringLiteral("/hooks/claude")));
            // The agent's limit lies above curl's own: 600 seconds against 590 for a permission
            // request, 5 against 1 for the rest. curl therefore gives up first and the command
            // still ends normally.
            QCOMPARE(entry.value(u"timeout").toInt(), event == u"PermissionRequest" ? 600 : 5);
        }
        QCOMPARE(root.value(u"statusLine").toObject(),
            QJsonObject({ { QStringLiteral("type"), QStringLiteral("command") }, { QStringLiteral("padding"), 0 },
                { QStringLiteral("command"), ClaudeCode::wrapStatusLine(std::nullopt, 7777) } }));
        // There was no file before, so there is nothing to back up.
        QVERIFY(!QFileInfo::exists(m_backup));
        QVERIFY(ClaudeCode::isInstalled());
    }

    void textFormat()
    {
        const QString file = m_env->root() + QStringLiteral("/format/hooks.json");
        // The last argument is false, which leaves the status line out: the expected text below
        // holds nothing but hooks.
        QCOMPARE(ClaudeCode::writeHooks(file, { QStringLiteral("Stop") }, QStringLiteral("/hooks/x"), 8123, false),
            std::nullopt);
        // The exact layout matters because an unchanged text is not written again. Members are
        // sorted, indentation is two blanks and the text ends in a line break. The command holds
        // double quotes, which are escaped inside the JSON string.
        const QByteArray expected = "{\n"
                                    "  \"hooks\": {\n"
                                    "    \"Stop\": [\n"
                                    "      {\n"
                                    "        \"hooks\": [\n"
                                    "          {\n"
                                    "            \"command\": \""
            + ClaudeCode::hookCommand(8123, QStringLiteral("Stop"), QStringLiteral("/hooks/x"))
                  .toUtf8()
                  .replace("\"", "\\\"")
            + "\",\n"
              "            \"timeout\": 5,\n"
              "            \"type\": \"command\"\n"
              "          }\n"
              "        ]\n"
              "      }\n"
              "    ]\n"
              "  }\n"
              "}\n";
        QCOMPARE(readBytes(file), expected);
        QCOMPARE(HookJson::pretty(object("{\"b\":{},\"a\":[],\"c\":\"a/b \\u00e9\"}")),
            QByteArray("{\n  \"a\": [],\n  \"b\": {},\n  \"c\": \"a/b \xc3\xa9\"\n}\n"));
    }

    void commandTexts()
    {
        // The terminal's id first (its rules are tested where they are run),
        // then the curl that carries the marker.
        const QString terminal = SenderApp::shellAssignment(QLatin1StringView("brell_app")) + u' '
            + SenderWindow::shellAssignment(QLatin1StringView("brell_window"))
            + QStringLiteral(" case \"$brell_app\" in *[[:cntrl:]]*) brell_app=;; esac;"
                             " case \"$brell_window\" in *[[:cntrl:]]*) brell_window=;; esac; ");
        // An ordinary event discards the reply and the errors and waits one second at most. "||
        // true" makes the command succeed even if curl fails, so a server that is not running does
        // not disturb the agent.
        QCOMPARE(ClaudeCode::hookCommand(7777, QStringLiteral("Stop"), QStringLiteral("/hooks/claude")),
            terminal
                + QStringLiteral("curl -s -m 1 -X POST -H 'Content-Type: application/json' "
                                 "-H \"X-Brell-App: $brell_app\" -H \"X-Brell-Window: $brell_window\" --data-binary @- "
                                 "http://127.0.0.1:7777/hooks/claude >/dev/null 2>&1 || true"));
        // Here the reply has to reach the agent on standard output, so just the error stream is
        // discarded. The limit is 590 seconds because the answer may have to wait for a person.
        QCOMPARE(ClaudeCode::hookCommand(9000, QStringLiteral("PermissionRequest"), QStringLiteral("/hooks/codex")),
            terminal
                + QStringLiteral("curl -s -m 590 -X POST -H 'Content-Type: application/json' "
                                 "-H \"X-Brell-App: $brell_app\" -H \"X-Brell-Window: $brell_window\" --data-binary @- "
                                 "http://127.0.0.1:9000/hooks/codex 2>/dev/null || true"));
        // Standard input can be read just once, so it is kept in a variable and printed twice. The
        // single & puts curl in the background, so the status line does not wait for the server.
        // The braces hold the user's command together even if it has several parts.
        QCOMPARE(ClaudeCode::wrapStatusLine(QStringLiteral("~/bin/line"), 7777),
            QStringLiteral("input=$(cat); printf '%s' \"$input\" | curl -s -m 1 -X POST "
                           "-H 'Content-Type: application/json' --data-binary @- "
                           "http://127.0.0.1:7777/hooks/claude/status >/dev/null 2>&1 "
                           "& printf '%s' \"$input\" | { ~/bin/line; }"));
        // With no user command, cat takes in the text and prints nothing, so the status line stays
        // empty.
        QVERIFY(ClaudeCode::wrapStatusLine(std::nullopt, 7777).endsWith(u"| { cat >/dev/null; }"));

        // With BRELL_SOCKET the socket is written into the command, quoted for sh.
        qputenv("BRELL_SOCKET", "/home/o'brien/.brell.sock");
        // A single quote cannot stand inside single quotes in sh, so o'brien becomes 'o'\''brien':
        // close, an escaped quote, open again. With a socket the port 7777 drops out of the
        // address.
        QVERIFY(ClaudeCode::hookCommand(7777, QStringLiteral("Stop"), QStringLiteral("/hooks/claude"))
                    .endsWith(u"--data-binary @- --unix-socket '/home/o'\\''brien/.brell.sock' "
                              u"http://localhost/hooks/claude >/dev/null 2>&1 || true"));
        QVERIFY(ClaudeCode::wrapStatusLine(std::nullopt, 7777)
                    .contains(u"--data-binary @- --unix-socket '/home/o'\\''brien/.brell.sock' "
                              u"http://localhost/hooks/claude/status >/dev/null"));
        // The variable belongs to the whole process. Left set, it would send the commands of later
        // tests to this socket and not to their servers.
        qunsetenv("BRELL_SOCKET");
    }

    // A file shaped like a real user's survives connect and disconnect, and the
    // backup keeps what was there before the first connect.
    void userSettingsSurviveConnectAndDisconnect()
    {
        const QByteArray original = readBytes(fixture("user-settings.json"));
        // A fixture that cannot be read gives no bytes, and the comparisons below would then prove
        // nothing.
        QVERIFY(!original.isEmpty());
        writeBytes(m_file, original);
        // Settings may be private to the owner, so the test runs on a file with narrow
        // permissions.
        QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QJsonObject before = QJsonDocument::fromJson(original).object();

        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        QCOMPARE(readBytes(m_backup), original);
        // A backup that is easier to read than the settings would show a private file's content to
        // other users.
        QCOMPARE(QFileInfo(m_backup).permissions(), QFileInfo(m_file).permissions());
        const QByteArray text = readBytes(m_file);
        // Parsed JSON would hide how characters are written. The raw text shows that slashes are
        // not escaped and that umlauts and emoji stay readable.
        QVERIFY(text.contains("\"https://json.schemastore.org/claude-code-settings.json\""));
        QVERIFY(text.contains("Grüße aus Köln 🎉"));

        const QJsonObject connected = readJson(m_file);
        // Members other than the two that install works on must come through with equal values.
        for (const QString &key : before.keys()) {
            if (key != u"hooks" && key != u"statusLine")
                QCOMPARE(connected.value(key), before.value(key));
        }
        // The user's PreToolUse group stays first; Tarnwick's comes after it.
        const QJsonArray pre = connected.value(u"hooks").toObject().value(u"PreToolUse").toArray();
        QCOMPARE(pre.size(), 2);
        QCOMPARE(pre[0], before.value(u"hooks").toObject().value(u"PreToolUse").toArray()[0]);
        QCOMPARE(pre[1].toObject().value(u"matcher").toString(), QStringLiteral("*"));
        // PostToolUse is not among the events that Tarnwick listens to, so the user's groups for
        // it stay as they are.
        QCOMPARE(connected.value(u"hooks").toObject().value(u"PostToolUse"),
            before.value(u"hooks").toObject().value(u"PostToolUse"));
        // The padding is the user's own value of 1, not the 0 of a new line: install replaces the
        // command and keeps the object around it.
        const QJsonObject line = connected.value(u"statusLine").toObject();
        QCOMPARE(line.value(u"padding").toInt(), 1);
        QCOMPARE(line.value(u"command").toString(),
            ClaudeCode::wrapStatusLine(before.value(u"statusLine").toObject().value(u"command").toString(), 7777));

        // Later runs never touch the backup.
        QCOMPARE(ClaudeCode::install(9000), std::nullopt);
        // uninstall takes no port, so it has to find the entries by their marker. Here it removes
        // hooks that were first written for 7777 and then moved to 9000.
        QCOMPARE(ClaudeCode::uninstall(), std::nullopt);
        // Compared as parsed JSON, because writing sorts the members and sets its own indentation,
        // so the bytes need not match the original.
        QCOMPARE(readJson(m_file), before);
        QCOMPARE(readBytes(m_backup), original);
        // The file holds no Tarnwick entries at this point, much like before the first connect,
        // but the existing backup must still win.
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        QCOMPARE(readBytes(m_backup), original);
    }

    void mixedGroupKeepsTheUserEntry()
    {
        // Written for port 7000, which no call in this test mentions: the entry must be recognised
        // without knowing its port.
        const QString old = ClaudeCode::hookCommand(7000, QStringLiteral("Stop"), QStringLiteral("/hooks/claude"));
        QJsonObject entry { { QStringLiteral("type"), QStringLiteral("command") }, { QStringLiteral("command"), old } };
        const QJsonObject user { { QStringLiteral("type"), QStringLiteral("command") },
            { QStringLiteral("command"), QStringLiteral("say done") } };
        // One group holds Tarnwick's entry and the user's, along with a member "note" that
        // Tarnwick does not know.
        const QJsonObject group { { QStringLiteral("matcher"), QStringLiteral("") },
            { QStringLiteral("note"), QStringLiteral("mine") },
            { QStringLiteral("hooks"), QJsonArray { entry, user } } };
        // The string "odd" is no group at all. It has to keep its place in the array and must not
        // stop the removal.
        const QJsonObject root { { QStringLiteral("hooks"),
            QJsonObject { { QStringLiteral("Stop"), QJsonArray { group, QStringLiteral("odd") } } } } };
        writeBytes(m_file, QJsonDocument(root).toJson());

        QCOMPARE(ClaudeCode::uninstall(), std::nullopt);
        const QJsonArray stop = readJson(m_file).value(u"hooks").toObject().value(u"Stop").toArray();
        // The expected group differs from the first in one point, the missing entry. The matcher
        // and the note stay, since the group still has a user's command.
        QJsonObject expected = group;
        expected.insert(QStringLiteral("hooks"), QJsonArray { user });
        QCOMPARE(stop, (QJsonArray { expected, QStringLiteral("odd") }));
    }

    void installTwiceOrOnANewPortLeavesOneEntryPerEvent()
    {
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        const QByteArray once = readBytes(m_file);
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        // The second run finds its own entries and must neither add to them nor reorder them, down
        // to the byte.
        QCOMPARE(readBytes(m_file), once);

        QCOMPARE(ClaudeCode::install(9000), std::nullopt);
        const QJsonObject root = readJson(m_file);
        const auto marked = markedCommands(root, QStringLiteral("/hooks/claude"));
        // The fixed number catches an event that lost its entry, and the loop below catches one
        // that has the old and the new entry side by side.
        QCOMPARE(marked.size(), 9);
        for (const QStringList &commands : marked) {
            QCOMPARE(commands.size(), 1);
            // The blank at the end closes the address, so the longer path ending in /status would
            // not match.
            QVERIFY(commands[0].contains(u"127.0.0.1:9000/hooks/claude "));
        }
        QVERIFY(
            root.value(u"statusLine").toObject().value(u"command").toString().contains(u":9000/hooks/claude/status"));
        // Searching the whole text also covers the wrapped status line, which carries the port as
        // well.
        QVERIFY(!readBytes(m_file).contains(":7777"));
    }

    void removingTheLastEntriesRemovesTheMembers()
    {
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        QCOMPARE(ClaudeCode::uninstall(), std::nullopt);
        // Once its last entry is gone, a group goes, then the event's array, then the hooks member
        // itself. The file stays behind as an empty object and is not deleted.
        QCOMPARE(readBytes(m_file), QByteArray("{}\n"));
        QVERIFY(!ClaudeCode::isInstalled());
    }

    void eventsOutsideTheListAreNotTouched()
    {
        // The command carries the marker, yet its event is not in hookEvents(). Removal goes by
        // that list and not by a search through the whole file.
        const QString command
            = ClaudeCode::hookCommand(7777, QStringLiteral("PostToolUse"), QStringLiteral("/hooks/claude"));
        const QJsonObject root { { QStringLiteral("hooks"),
            QJsonObject { { QStringLiteral("PostToolUse"),
                QJsonArray { QJsonObject { { QStringLiteral("hooks"),
                    QJsonArray { QJsonObject { { QStringLiteral("command"), command } } } } } } } } } };
        writeBytes(m_file, QJsonDocument(root).toJson());
        QCOMPARE(ClaudeCode::uninstall(), std::nullopt);
        QCOMPARE(readJson(m_file), root);
    }

    void noRewriteWhenTheTextIsEqual()
    {
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        // An hour back, so that a rewrite shows even where the file system stores times coarsely.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        {
            // ReadWrite opens the file without emptying it, which WriteOnly would do. The block
            // closes the file before its time is read again.
            QFile file(m_file);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // Read back from the file and not taken from the value above, as the file system may have
        // rounded it.
        const auto stamp = QFileInfo(m_file).fileTime(QFileDevice::FileModificationTime);
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        QCOMPARE(QFileInfo(m_file).fileTime(QFileDevice::FileModificationTime), stamp);
        // The counter-check: a new port changes the text, so the file is written and the time
        // moves forward.
        QCOMPARE(ClaudeCode::install(7778), std::nullopt);
        QVERIFY(QFileInfo(m_file).fileTime(QFileDevice::FileModificationTime) > stamp);
    }

    void refusedFilesStayAsTheyWere_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<WriteError::Kind>("kind");
        // The start of the message, with %1 for the path. The invalid JSON texts end in a colon
        // because the parser's reason follows.
        QTest::addColumn<QString>("message");
        QTest::newRow("array is not an object") << QByteArray("[{\"hooks\": {}}]\n") << WriteError::Kind::notObject
                                                << QStringLiteral("%1 is not a JSON object");
        // Valid JSON, but not an object, so it counts as another kind of error than text that does
        // not parse.
        QTest::newRow("lone string is not an object")
            << QByteArray("\"hooks\"") << WriteError::Kind::notObject << QStringLiteral("%1 is not a JSON object");
        QTest::newRow("cut-off object") << QByteArray("{\n  \"model\": \"opus\",\n") << WriteError::Kind::invalidJson
                                        << QStringLiteral("%1 is not valid JSON: ");
        QTest::newRow("comments are not JSON")
            << QByteArray("// mine\n{}") << WriteError::Kind::invalidJson << QStringLiteral("%1 is not valid JSON: ");
    }
    void refusedFilesStayAsTheyWere()
    {
        QFETCH(QByteArray, content);
        QFETCH(WriteError::Kind, kind);
        QFETCH(QString, message);
        writeBytes(m_file, content);
        // Both calls run, install first, while the list is being built, before the first check of
        // the loop. Connecting and disconnecting must refuse the file in the same way.
        for (const auto &error : { ClaudeCode::install(7777), ClaudeCode::uninstall() }) {
            QVERIFY(error);
            QCOMPARE(error->kind, kind);
            QVERIFY2(error->description.startsWith(message.arg(m_file)), qPrintable(error->description));
        }
        QCOMPARE(readBytes(m_file), content);
        // A refusal comes before the backup is made, so no stray copy is left beside the file.
        QVERIFY(!QFileInfo::exists(m_backup));
    }

    void invalidJsonNamesWhere()
    {
        writeBytes(m_file, "{\n  \"model\": \"opus\"\n  \"x\": 1\n}");
        const auto error = ClaudeCode::install(7777);
        QVERIFY(error);
        QVERIFY2(error->description.endsWith(u"at line 3, column 3"), qPrintable(error->description));
    }

    // An empty file is not valid JSON, but install treats it like {}. There is no content worth a
    // backup either.
    void emptyFileCountsAsEmptyObject()
    {
        writeBytes(m_file, "");
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        QVERIFY(ClaudeCode::isInstalled());
        QVERIFY(!QFileInfo::exists(m_backup));
    }

    // Root ignores file permissions, so these failures come from the file system's shape.
    void failuresLeaveEverythingAsItWas_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<WriteError::Kind>("kind");
        QTest::newRow("folder's parent is a regular file")
            << QStringLiteral("file-as-parent") << WriteError::Kind::folder;
        // The path exists but cannot be read as a file, so the failure comes when reading, before
        // anything is written.
        QTest::newRow("settings path is a folder") << QStringLiteral("folder-as-file") << WriteError::Kind::unreadable;
        // The proc file system takes no new files, not even from root.
        QTest::newRow("folder refuses new files") << QStringLiteral("proc") << WriteError::Kind::write;
    }
    void failuresLeaveEverythingAsItWas()
    {
        QFETCH(QString, setup);
        QFETCH(WriteError::Kind, kind);
        QString file;
        if (setup == u"file-as-parent") {
            writeBytes(m_env->root() + QStringLiteral("/plain"), "x");
            // The folder .claude would have to be created below a regular file, which fails before
            // the settings file is reached.
            file = m_env->root() + QStringLiteral("/plain/.claude/settings.json");
        } else if (setup == u"folder-as-file") {
            file = m_env->root() + QStringLiteral("/dir/settings.json");
            // Creating the subfolder turns settings.json itself into a folder that is not empty.
            // The check at the end makes sure that this content was not cleared away.
            QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        } else {
            file = QStringLiteral("/proc/self/tarnwick-settings.json");
        }
        // writeHooks() is called directly since these paths differ from settingsPath(). The last
        // argument asks for the status line too, as in a full install.
        const auto error
            = ClaudeCode::writeHooks(file, ClaudeCode::hookEvents(), QStringLiteral("/hooks/claude"), 7777, true);
        QVERIFY(error);
        QCOMPARE(error->kind, kind);
        // A folder that cannot be created is named itself, while the other two errors name the
        // settings file.
        QVERIFY2(error->description.contains(setup == u"file-as-parent" ? QFileInfo(file).absolutePath() : file),
            qPrintable(error->description));
        if (setup == u"file-as-parent")
            QCOMPARE(readBytes(m_env->root() + QStringLiteral("/plain")), QByteArray("x"));
        if (setup == u"folder-as-file")
            QVERIFY(QFileInfo(file + QStringLiteral("/inside")).isDir());
    }

    void portOutOfRangeIsRefused()
    {
        // Port 0 is no port a client can connect to. It has to be refused before the folder or the
        // file is touched.
        const auto error = ClaudeCode::install(0);
        QVERIFY(error);
        QCOMPARE(error->kind, WriteError::Kind::badPort);
        QVERIFY(!QFileInfo::exists(m_file));
    }

    void symlinkedSettingsStayALink()
    {
        const QString target = m_env->root() + QStringLiteral("/dotfiles/claude-settings.json");
        writeBytes(target, "{\"model\": \"opus\"}");
        // link() does not create missing folders.
        QDir().mkpath(QFileInfo(m_file).absolutePath());
        QVERIFY(QFile::link(target, m_file));
        QCOMPARE(ClaudeCode::install(7777), std::nullopt);
        // Replacing the file by renaming a new one over the path would turn the link into a
        // regular file and leave the target out of date. The target has to receive the new text.
        QVERIFY(QFileInfo(m_file).isSymLink());
        QCOMPARE(readJson(target).value(u"model").toString(), QStringLiteral("opus"));
        QVERIFY(readJson(target).contains(u"hooks"));
    }

    void statusLineWrapAndUnwrap_data()
    {
        QTest::addColumn<std::optional<QJsonObject>>("current");
        // A port asks for connecting, no port for disconnecting. In the other two columns nullopt
        // means that the settings have no statusLine member.
        QTest::addColumn<std::optional<int>>("port");
        QTest::addColumn<std::optional<QJsonObject>>("expected");

        // Padding is optional here because a line without the member must come back without it,
        // and not with a 0.
        const auto line = [](const QString &command, std::optional<int> padding = std::nullopt) {
            QJsonObject o { { QStringLiteral("type"), QStringLiteral("command") },
                { QStringLiteral("command"), command } };
            if (padding)
                o.insert(QStringLiteral("padding"), *padding);
            return o;
        };
        const QString user = QStringLiteral("~/.claude/statusline.sh --short");
        const QString wrapped = ClaudeCode::wrapStatusLine(user, 7777);
        const QString empty = ClaudeCode::wrapStatusLine(std::nullopt, 7777);
        // What a first install writes: an empty wrapper with padding 0.
        const QJsonObject fresh = line(empty, 0);
        const QJsonObject other { { QStringLiteral("type"), QStringLiteral("static") },
            { QStringLiteral("text"), QStringLiteral("hi") } };

        QTest::newRow("none: a new line around nothing")
            << std::optional<QJsonObject>() << std::optional(7777) << std::optional(fresh);
        QTest::newRow("user command is wrapped, padding kept")
            << std::optional(line(user, 2)) << std::optional(7777) << std::optional(line(wrapped, 2));
        // The old wrapper is taken off before the new one goes on. Otherwise each change of port
        // would add another layer around the user's command.
        QTest::newRow("rewrap on a new port keeps the user command") << std::optional(
            line(wrapped)) << std::optional(9000) << std::optional(line(ClaudeCode::wrapStatusLine(user, 9000)));
        QTest::newRow("unwrap restores the user command")
            << std::optional(line(wrapped, 1)) << std::optional<int>() << std::optional(line(user, 1));
        // Nothing was inside the wrapper, so removal takes away the whole line, as it was before
        // connecting.
        QTest::newRow("unwrap of an empty wrapper removes the line")
            << std::optional(fresh) << std::optional<int>() << std::optional<QJsonObject>();
        QTest::newRow("removing a user's own line keeps it")
            << std::optional(line(user)) << std::optional<int>() << std::optional(line(user));
        QTest::newRow("other type untouched on install")
            << std::optional(other) << std::optional(7777) << std::optional(other);
        QTest::newRow("other type untouched on removal")
            << std::optional(other) << std::optional<int>() << std::optional(other);
        // Without the type "command" the object is left alone, although a command could be added
        // to it. The last row has the type and does get one.
        QTest::newRow("empty object untouched")
            << std::optional(QJsonObject()) << std::optional(7777) << std::optional(QJsonObject());
        // The user's own command may call the same address. The marker alone therefore does not
        // prove a wrapper; the part that joins it to an inner command has to be there as well.
        const QString foreign = QStringLiteral("curl -d @- localhost:7777/hooks/claude/status");
        QTest::newRow("marker without the join: the whole command is the user's") << std::optional(
            line(foreign)) << std::optional(7777) << std::optional(line(ClaudeCode::wrapStatusLine(foreign, 7777)));
        QJsonObject noCommand { { QStringLiteral("type"), QStringLiteral("command") },
            { QStringLiteral("padding"), 3 } };
        // The padding of 3 stays, and just the missing command is filled in.
        QJsonObject filled = noCommand;
        filled.insert(QStringLiteral("command"), empty);
        QTest::newRow("command missing: wrapper around nothing")
            << std::optional(noCommand) << std::optional(7777) << std::optional(filled);
    }
    void statusLineWrapAndUnwrap()
    {
        QFETCH(std::optional<QJsonObject>, current);
        QFETCH(std::optional<int>, port);
        QFETCH(std::optional<QJsonObject>, expected);
        QCOMPARE(ClaudeCode::statusLine(current, port), expected);
    }

    void statusLineOfAnotherShapeSurvivesDisconnect()
    {
        // The members have the right names but not the right types: a string as the status line
        // and an array as hooks. Disconnecting must pass over both.
        writeBytes(m_file, "{\"statusLine\": \"my line\", \"hooks\": [1]}");
        QCOMPARE(ClaudeCode::uninstall(), std::nullopt);
        QCOMPARE(readJson(m_file), object("{\"statusLine\": \"my line\", \"hooks\": [1]}"));
    }

    void usage_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Where this is false the remaining columns are mere fillers, as usage() returns before it
        // looks at them.
        QTest::addColumn<bool>("found");
        QTest::addColumn<std::optional<double>>("context");
        QTest::addColumn<std::optional<double>>("cost");
        QTest::addColumn<bool>("hasQuota");
        QTest::addColumn<std::optional<double>>("fiveHour");
        QTest::addColumn<std::optional<double>>("week");
        using D = std::optional<double>;
        QTest::newRow("full report") << QByteArray(
            "{\"session_id\":\"s1\",\"context_window\":{\"used_percentage\":42.5},"
            "\"cost\":{\"total_cost_usd\":1.25},\"rate_limits\":{\"five_hour\":{\"used_percentage\":14},"
            "\"seven_day\":{\"used_percentage\":3}}}")
                                     << true << D(42.5) << D(1.25) << true << D(14) << D(3);
        // The string "42" is not taken for a number and gives no context value, while true gives a
        // cost of 1.
        QTest::newRow("numeric text is missing, a boolean reads as 1")
            << QByteArray("{\"session_id\":\"s1\",\"context_window\":{\"used_percentage\":\"42\"},"
                          "\"cost\":{\"total_cost_usd\":true}}")
            << true << D() << D(1) << false << D() << D();
        // An empty object is enough for a quota to exist, with both windows unknown. In the next
        // row an array under the same name gives none.
        QTest::newRow("rate_limits without windows still gives a quota")
            << QByteArray("{\"session_id\":\"s1\",\"rate_limits\":{}}") << true << D() << D() << true << D() << D();
        QTest::newRow("rate_limits of another type gives none")
            << QByteArray("{\"session_id\":\"s1\",\"rate_limits\":[]}") << true << D() << D() << false << D() << D();
        QTest::newRow("no session_id") << QByteArray("{\"context_window\":{\"used_percentage\":4}}") << false << D()
                                       << D() << false << D() << D();
        QTest::newRow("numeric session_id")
            << QByteArray("{\"session_id\":4}") << false << D() << D() << false << D() << D();
        QTest::newRow("not JSON") << QByteArray("session_id=s1") << false << D() << D() << false << D() << D();
    }
    void usage()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        QFETCH(std::optional<double>, context);
        QFETCH(std::optional<double>, cost);
        QFETCH(bool, hasQuota);
        QFETCH(std::optional<double>, fiveHour);
        QFETCH(std::optional<double>, week);
        const auto report = ClaudeCode::usage(body);
        QCOMPARE(report.has_value(), found);
        // Without a report there is nothing to compare, and reading through the empty optional
        // would be undefined.
        if (!report)
            return;
        QCOMPARE(report->session, QStringLiteral("s1"));
        QCOMPARE(report->usage.context, context);
        QCOMPARE(report->usage.cost, cost);
        QCOMPARE(report->quota.has_value(), hasQuota);
        if (hasQuota) {
            QCOMPARE(report->quota->fiveHour, fiveHour);
            QCOMPARE(report->quota->week, week);
        }
    }

    void resetTimes_data()
    {
        // Raw JSON that is put into the body as it stands, so the rows with text carry their own
        // quotes.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime moment(QDate(2025, 1, 31), QTime(17, 0), Qt::UTC);
        QTest::newRow("seconds") << QByteArray("1738342800") << moment;
        // The same moment times 1000. Both forms are plain numbers without a unit, so the size
        // alone tells them apart.
        QTest::newRow("milliseconds") << QByteArray("1738342800000") << moment;
        QTest::newRow("ISO 8601 in UTC") << QByteArray("\"2025-01-31T17:00:00Z\"") << moment;
        // 18:00 at one hour ahead of UTC is 17:00 UTC. QDateTime compares the moments, not the way
        // they are written.
        QTest::newRow("ISO 8601 with an offset") << QByteArray("\"2025-01-31T18:00:00+01:00\"") << moment;
        QTest::newRow("fractional seconds are not the internet form")
            << QByteArray("\"2025-01-31T17:00:00.5Z\"") << QDateTime();
        QTest::newRow("no time zone") << QByteArray("\"2025-01-31T17:00:00\"") << QDateTime();
        QTest::newRow("date only") << QByteArray("\"2025-01-31\"") << QDateTime();
        // The number is valid JSON but far too large for a 64-bit integer, so it has to be refused
        // before a conversion.
        QTest::newRow("beyond any calendar") << QByteArray("1e300") << QDateTime();
        QTest::newRow("object") << QByteArray("{}") << QDateTime();
    }
    void resetTimes()
    {
        QFETCH(QByteArray, value);
        QFETCH(QDateTime, expected);
        const auto report = ClaudeCode::usage("{\"session_id\":\"s\",\"rate_limits\":{\"five_hour\":{\"resets_at\":"
            + value + "},\"seven_day\":{\"resets_at\":" + value + "}}}");
        QVERIFY(report && report->quota);
        // An invalid date in the table stands for a report without a time. The quota itself must
        // still be there, as the line above checks.
        QCOMPARE(report->quota->fiveHourResets, expected.isValid() ? std::optional(expected) : std::nullopt);
        QCOMPARE(report->quota->weekResets, report->quota->fiveHourResets);
    }

    // The installed commands, run by sh as the agents run them.
    void installedHookCommandsReachTheServer()
    {
        RecordingHttpServer server(
            QByteArrayLiteral("{\"hookSpecificOutput\":{\"decision\":{\"behavior\":\"allow\"}}}"));
        QVERIFY(server.listen());
        // The port is known after listen(), so the hooks can be installed no earlier than this.
        QCOMPARE(ClaudeCode::install(server.port()), std::nullopt);
        const QJsonObject hooks = readJson(m_file).value(u"hooks").toObject();
        // Takes the command from the written file and not from hookCommand(), so that the escaping
        // in the JSON is part of the test. The last group is Tarnwick's, since install adds its
        // group after the user's.
        const auto commandOf = [&](const char *event) {
            return hooks.value(QLatin1StringView(event))
                .toArray()
                .last()
                .toObject()
                .value(u"hooks")
                .toArray()[0]
                .toObject()
                .value(u"command")
                .toString();
        };
        // Bodies over a kilobyte, with quotes, slashes and non-ASCII text.
        const QByteArray body
            = "{\"session_id\":\"s1\",\"hook_event_name\":\"PreToolUse\",\"tool_input\":{\"content\":\""
            + QByteArray(4000, 'x') + " 'q' \\\"d\\\" a/b \xc3\xa9\"}}";

        const ShellResult pre = runShell(
            commandOf("PreToolUse"), body, { { QStringLiteral("BRELL_APP"), QStringLiteral("org.kde.konsole") } });
        QCOMPARE(pre.exitCode, 0);
        // The server answers this request with a decision too. It must not be printed, or the
        // agent could take it for the hook's answer.
        QCOMPARE(pre.out, QByteArray());
        // curl runs in the foreground here, so the request has been recorded by the time sh ends
        // and no further waiting is needed.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].method, QByteArray("POST"));
        QCOMPARE(server.requests()[0].path, QByteArray("/hooks/claude"));
        // Equal to the byte: --data-binary sends the input unchanged, and the quotes in it do not
        // pass through the shell's own parsing.
        QCOMPARE(server.requests()[0].body, body);
        QCOMPARE(server.requests()[0].headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(server.requests()[0].headers.value("x-brell-app"), QByteArray("org.kde.konsole"));

        const QByteArray ask = "{\"session_id\":\"s1\",\"hook_event_name\":\"PermissionRequest\"}";
        const ShellResult permission = runShell(commandOf("PermissionRequest"), ask,
            { { QStringLiteral("__CFBundleIdentifier"), QStringLiteral("com.mitchellh.ghostty") } });
        QCOMPARE(permission.exitCode, 0);
        // For this event the server's reply comes out unchanged, as the agent reads the decision
        // from standard output.
        QCOMPARE(permission.out, QByteArray("{\"hookSpecificOutput\":{\"decision\":{\"behavior\":\"allow\"}}}"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests()[1].body, ask);
        QCOMPARE(server.requests()[1].headers.value("x-brell-app"), QByteArray("com.mitchellh.ghostty"));

        const ShellResult bare = runShell(commandOf("Stop"), "{}");
        QCOMPARE(bare.exitCode, 0);
        QCOMPARE(server.requests().size(), 3);
        // value() gives an empty array for a missing header as well, so this holds whether curl
        // sends the empty header or leaves it out.
        QCOMPARE(server.requests()[2].headers.value("x-brell-app"), QByteArray());
    }

    // The installed command names the terminal as the client does, by the
    // same rules, run by sh.
    void hookCommandNamesTheTerminalAsTheClientDoes_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("app");
        // Each row gives the variables as NAME=value and the name that both sides should find.
        // Taken together the rows show the order: BRELL_APP, __CFBundleIdentifier, TERM_PROGRAM,
        // the terminals' own markers, then TERM.
        auto row = [](const char *reason, const QStringList &variables, const char *app) {
            QTest::newRow(reason) << variables << QString::fromUtf8(app);
        };
        row("nothing known", { QStringLiteral("TERM=xterm-256color") }, "");
        row("BRELL_APP first", { QStringLiteral("BRELL_APP=x.y"), QStringLiteral("__CFBundleIdentifier=a.b") }, "x.y");
        row("an empty BRELL_APP counts as unset",
            { QStringLiteral("BRELL_APP="), QStringLiteral("__CFBundleIdentifier=a.b") }, "a.b");
        row("TERM_PROGRAM before the markers, in any case",
            { QStringLiteral("TERM_PROGRAM=VSCode"), QStringLiteral("GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/1") },
            "code");
        row("tmux tells nothing; the terminal around it does",
            { QStringLiteral("TERM_PROGRAM=tmux"), QStringLiteral("KONSOLE_VERSION=230402") }, "org.kde.konsole");
        row("an empty marker counts as unset",
            { QStringLiteral("KITTY_WINDOW_ID="), QStringLiteral("XTERM_VERSION=XTerm(379)") }, "xterm");
        row("the last marker", { QStringLiteral("XTERM_VERSION=XTerm(379)") }, "xterm");
        row("TERM last", { QStringLiteral("TERM=foot-extra") }, "foot");
        // $(false) must arrive as written. It would vanish if the shell evaluated the value again
        // after expanding the variable.
        row("a value with shell characters stays text", { QStringLiteral("BRELL_APP=a;$(false) b") }, "a;$(false) b");
    }

    void hookCommandNamesTheTerminalAsTheClientDoes()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, app);
        QHash<QString, QString> environment;
        // Splits at the first equals sign, so a value may contain more of them. "BRELL_APP=" is
        // passed on as set but empty, which is what the rows about empty values need.
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        // The rules exist twice, in C++ and in shell text. This checks the C++ side, and the run
        // below feeds the same variables to sh, so a change to one of them alone fails.
        QCOMPARE(
            SenderApp::identify([&](const char *name) { return environment.value(QString::fromLatin1(name)); }), app);

        RecordingHttpServer server;
        QVERIFY(server.listen());
        const ShellResult result
            = runShell(ClaudeCode::hookCommand(server.port(), QStringLiteral("Stop"), QStringLiteral("/hooks/claude")),
                "{}", environment);
        QCOMPARE(result.exitCode, 0);
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(QString::fromUtf8(server.requests()[0].headers.value("x-brell-app")), app);
    }

    // The installed command names the sender's window as the client does: sh
    // writes the header, the receiver reads it like the client's own.
    void hookCommandSendsTheWindowAsTheClientDoes_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing known sends an empty header") << QStringList { QStringLiteral("TERM=xterm") } << "";
        QTest::newRow("an X terminal's window")
            << QStringList { QStringLiteral("WINDOWID=52428814") } << "x11=52428814;";
        // TMUX holds the socket, a process number and a session number, separated by commas. Just
        // the part before the first comma is sent: /tmp/tmux-0/default.
        QTest::newRow("tmux inside a terminal: socket and pane, with the stale window id too")
            << QStringList { QStringLiteral("WINDOWID=77"), QStringLiteral("TMUX=/tmp/tmux-0/default,4242,0"),
                   QStringLiteral("TMUX_PANE=%3") }
            << "x11=77;tmux=/tmp/tmux-0/default;tmux-pane=%3;";
        QTest::newRow("kitty with remote control and WezTerm's pane")
            << QStringList { QStringLiteral("KITTY_WINDOW_ID=4"), QStringLiteral("KITTY_LISTEN_ON=unix:/tmp/kitty-9"),
                   QStringLiteral("WEZTERM_PANE=12") }
            << "kitty=4;kitty-socket=unix:/tmp/kitty-9;wezterm=12;";
        // "$(false)" is no window number, so x11 is left out, while the pane from the same
        // environment still comes through.
        QTest::newRow("shell characters in a value are text, and a bad value is dropped")
            << QStringList { QStringLiteral("WINDOWID=$(false)"), QStringLiteral("TMUX_PANE=%1") } << "tmux-pane=%1;";
    }
    void hookCommandSendsTheWindowAsTheClientDoes()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, expected);
        QHash<QString, QString> environment;
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const auto read = [&](const char *name) { return environment.value(QString::fromLatin1(name)); };
        // The same pairing as for the app name: first the C++ rules, then the shell's on the same
        // variables.
        QCOMPARE(SenderWindow::encode(SenderWindow::fromEnvironment(read)), expected);

        RecordingHttpServer server;
        QVERIFY(server.listen());
        const ShellResult result
            = runShell(ClaudeCode::hookCommand(server.port(), QStringLiteral("Stop"), QStringLiteral("/hooks/codex")),
                "{}", environment);
        QCOMPARE(result.exitCode, 0);
        QTRY_COMPARE(server.requests().size(), 1);
        const QString header = QString::fromUtf8(server.requests()[0].headers.value("x-brell-window"));
        // The header is parsed and encoded again before comparing. sh may write it in another
        // form, as long as the receiver reads the same window from it.
        QCOMPARE(SenderWindow::encode(SenderWindow::parse(header)), expected);
    }

    // Whatever the environment holds, a control character never reaches the
    // request: a line break would add headers of its own.
    void hookCommandSendsNoControlCharacters_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("header"); // the header that must come empty
        QTest::newRow("BRELL_APP with CR LF")
            << u"BRELL_APP"_s << u"org.gnome.Terminal\r\nX-Injected: 1"_s << QByteArray("x-brell-app");
        QTest::newRow("BRELL_APP with a bare line feed")
            << u"BRELL_APP"_s << u"a\nX-Injected: 1"_s << QByteArray("x-brell-app");
        QTest::newRow("__CFBundleIdentifier with CR LF")
            << u"__CFBundleIdentifier"_s << u"a\r\nX-Injected: 1"_s << QByteArray("x-brell-app");
        // One bad value empties the whole window header, including the window number that the test
        // sets beside it.
        QTest::newRow("a window variable with CR LF")
            << u"KITTY_LISTEN_ON"_s << u"unix:/tmp/k\r\nX-Injected: 1"_s << QByteArray("x-brell-window");
        // A tab cannot break a header line, but the rule covers control characters in general, so
        // it empties the value too.
        QTest::newRow("a tab") << u"TMUX_PANE"_s << u"%1\tX-Injected: 1"_s << QByteArray("x-brell-window");
    }
    void hookCommandSendsNoControlCharacters()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QByteArray, header);
        RecordingHttpServer server;
        QVERIFY(server.listen());
        // WINDOWID is set in every row, so the rows about the window would otherwise send a header
        // that is not empty.
        const ShellResult result
            = runShell(ClaudeCode::hookCommand(server.port(), QStringLiteral("Stop"), QStringLiteral("/hooks/claude")),
                "{}", { { variable, value }, { u"WINDOWID"_s, u"77"_s } });
        QCOMPARE(result.exitCode, 0);
        QTRY_COMPARE(server.requests().size(), 1);
        const RecordedRequest &request = server.requests()[0];
        // Had the line break got through, the server would have read the rest of the value as a
        // header of this name.
        QVERIFY2(!request.headers.contains("x-injected"), request.headers.value("x-injected").constData());
        QCOMPARE(request.headers.value(header), QByteArray());
        // The event itself still arrives whole; just the name of its sender is given up.
        QCOMPARE(request.body, QByteArray("{}"));
    }

    void hookCommandsSucceedWithNothingListening()
    {
        const int port = TestEnv::freePort();
        // One event with the short limit and one with the long. A refused connection ends curl at
        // once, so even the limit of 590 seconds for a permission request is not used up.
        for (const char *event : { "Stop", "PermissionRequest" }) {
            QElapsedTimer timer;
            timer.start();
            const ShellResult result = runShell(
                ClaudeCode::hookCommand(port, QLatin1StringView(event), QStringLiteral("/hooks/claude")), "{}");
            QCOMPARE(result.exitCode, 0);
            // The agent must see neither an error text nor a half answer, so both streams stay out
            // of standard output.
            QCOMPARE(result.out, QByteArray());
            QVERIFY(timer.elapsed() < 5000);
        }
    }

    void statusLineWrapperFeedsBothTheUserCommandAndTheServer()
    {
        RecordingHttpServer server;
        QVERIFY(server.listen());
        // Two commands joined by a semicolon. Without the braces of the wrapper the pipe would
        // feed the first alone, and the two would not count as one command.
        writeBytes(
            m_file, "{\"statusLine\":{\"type\":\"command\",\"command\":\"tr a-z A-Z; printf ' [%s]' \\\"$PWD\\\"\"}}");
        QCOMPARE(ClaudeCode::install(server.port()), std::nullopt);
        const QString wrapper = readJson(m_file).value(u"statusLine").toObject().value(u"command").toString();

        const QByteArray status = "{\"session_id\":\"s9\",\"model\":{\"display_name\":\"Opus\"},\"cwd\":\"/tmp/a b\"}";
        // The folder is changed before the wrapper runs, and the " [/]" expected below shows that
        // the user's command still runs in that folder.
        const ShellResult result = runShell(QStringLiteral("cd / && ") + wrapper, status);
        QCOMPARE(result.exitCode, 0);
        // The input is plain ASCII, so toUpper() does the same as tr a-z A-Z.
        QCOMPARE(result.out, status.toUpper() + " [/]");
        // The wrapper runs curl in the background, so sh may end before the request arrives. An
        // immediate check would fail now and then.
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].path, QByteArray("/hooks/claude/status"));
        // printf '%s' adds no line break, so the server gets the same bytes that the user's
        // command got.
        QCOMPARE(server.requests()[0].body, status);

        // Without a user command the line prints nothing, but the server must be told all the
        // same.
        const ShellResult empty = runShell(ClaudeCode::wrapStatusLine(std::nullopt, server.port()), status);
        QCOMPARE(empty.exitCode, 0);
        QCOMPARE(empty.out, QByteArray());
        QTRY_COMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests()[1].body, status);
    }
};

QTEST_GUILESS_MAIN(ClaudeCodeSettingsTest)
#include "ClaudeCodeSettingsTest.moc"
