// The brell link installer with a stand-in for pkexec, and the launch-at-login
// entry: quoting, refusals, messages, and what counts as enabled.

#include "Settings/CLIInstaller.h"
#include "Settings/LoginItem.h"
#include "common/Files.h"
#include "common/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

namespace {

// An installed copy of an executable under prefix/bin.
QString installedCopy(const QString &prefix)
{
    // Also creates missing parents and succeeds when the folder is already there, so rows may
    // reuse a prefix.
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    const QString path = prefix + QStringLiteral("/bin/tarnwick");
    writeScript(path, "exit 0");
    return path;
}

// One launch the installer asked of its runner, kept so that a test can check program and
// arguments after install() returns.
struct Call {
    QString program;
    QStringList arguments;
};

} // namespace

// CLIInstaller is given a runner function in place of pkexec, so each test decides how the launch
// ends by what it passes to done. All tests share one m_env, so whatever a test leaves under its
// root or config folder is still there for the next.
class CLIInstallerTest : public QObject {
    Q_OBJECT
    TestEnv m_env;

private Q_SLOTS:
    // The command goes to a real shell with /usr/local/bin swapped for a
    // scratch folder: the link must name the path exactly.
    void linkNamesTheExecutable_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QStringLiteral("opt");
        // Unescaped, the apostrophe would end the quoted word and the blank would then split the
        // path in two.
        QTest::newRow("single quote ends a quoted word") << QStringLiteral("it's here");
        // In double quotes the shell would expand $HOME and run x; in single quotes all of these
        // are plain characters.
        QTest::newRow("double quote and dollar stay literal") << QStringLiteral("say \"hi\" $HOME `x`");
        QTest::newRow("quote pair at the end") << QStringLiteral("trail''");
    }
    void linkNamesTheExecutable()
    {
        QFETCH(QString, folder);
        const QString prefix = m_env.root() + QLatin1Char('/') + folder;
        const QString executable = installedCopy(prefix);
        const QString scratch = m_env.root() + QStringLiteral("/usr-local-bin");
        QList<Call> calls;
        // Runs arguments 0 and 1 (/bin/sh -c) on the edited command, so a real shell parses the
        // quoting. It calls done before it returns, so install() finishes without an event loop.
        CLIInstaller installer(executable, [&](const QString &program, const QStringList &arguments, auto done) {
            calls.append({ program, arguments });
            QString command = arguments.value(2);
            // Replaces both places, the mkdir folder and the link's path. The scratch path goes in
            // unquoted, so it must hold no blanks or shell characters.
            command.replace(QStringLiteral("/usr/local/bin"), scratch);
            QProcess shell;
            shell.start(arguments.value(0), { arguments.value(1), command });
            shell.waitForFinished();
            done({ shell.exitCode(), QString::fromLocal8Bit(shell.readAllStandardError()) });
        });
        // Must exist before install(), because the signal is emitted during that call.
        QSignalSpy finished(&installer, &CLIInstaller::finished);
        installer.install();
        QCOMPARE(finished.size(), 1);
        // An empty optional means success; a failure carries its message in the same argument.
        QCOMPARE(finished[0][0].value<std::optional<QString>>(), std::nullopt);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].program, QStringLiteral("pkexec"));
        QCOMPARE(calls[0].arguments.mid(0, 2), (QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c") }));
        // The link is compared with the canonical path, so a symlink on the way to the test folder
        // makes no difference.
        QCOMPARE(
            QFileInfo(scratch + QStringLiteral("/brell")).symLinkTarget(), QFileInfo(executable).canonicalFilePath());

        // Installing again after a move repoints the one link.
        const QString moved = installedCopy(prefix + QStringLiteral("-moved"));
        // The link from the first run still exists here, so this passes only because ln is given
        // -f.
        CLIInstaller again(moved, [&](const QString &, const QStringList &arguments, auto done) {
            QString command = arguments.value(2);
            command.replace(QStringLiteral("/usr/local/bin"), scratch);
            done({ QProcess::execute(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command }), {} });
        });
        again.install();
        QCOMPARE(QFileInfo(scratch + QStringLiteral("/brell")).symLinkTarget(), QFileInfo(moved).canonicalFilePath());
        // Every row uses the same scratch folder; removing it makes the next row create its link
        // afresh.
        QDir(scratch).removeRecursively();
    }

    void commandText()
    {
        // Each apostrophe becomes '\'' : close the quoted word, add a literal quote, open it
        // again. The shell joins '/opt/it', \' and 's/bin/tarnwick' back into
        // /opt/it's/bin/tarnwick. The path need not exist, as only text is built.
        QCOMPARE(CLIInstaller::command(QStringLiteral("/opt/it's/bin/tarnwick")),
            QStringLiteral("mkdir -p /usr/local/bin && ln -sf '/opt/it'\\''s/bin/tarnwick' /usr/local/bin/brell"));
    }

    void failures_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("shown");
        // The newline at the end is trimmed, but the blank line inside the message stays.
        QTest::newRow("pkexec's own message") << 126
                                              << QStringLiteral("Error executing command as another user: "
                                                                "Not authorized\n\nThis incident has been reported.\n")
                                              << QStringLiteral("Error executing command as another user: Not "
                                                                "authorized\n\nThis incident has been reported.");
        QTest::newRow("no agent") << 127
                                  << QStringLiteral(
                                         "Error executing command as another user: No authentication agent found.\n")
                                  << QStringLiteral(
                                         "Error executing command as another user: No authentication agent found.");
        // With no error text to show, a fixed message takes its place.
        QTest::newRow("silent failure") << 1 << QString() << QStringLiteral("Installation cancelled");
        QTest::newRow("pkexec missing") << -1 << QStringLiteral("Could not run pkexec: No such file or directory")
                                        << QStringLiteral("Could not run pkexec: No such file or directory");
    }
    void failures()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, errorText);
        const QString executable = installedCopy(m_env.root() + QStringLiteral("/usr"));
        // The inner lambda copies done and the row's values, since this runner has returned by the
        // time the timer fires. With the installer as context, the timer's call is dropped if the
        // installer is gone.
        CLIInstaller installer(executable, [&](const QString &, const QStringList &, auto done) {
            // Answers later, from the event loop, as pkexec does.
            QTimer::singleShot(10, &installer, [=] { done({ exitCode, errorText }); });
        });
        QSignalSpy finished(&installer, &CLIInstaller::finished);
        installer.install();
        QVERIFY(installer.isRunning());
        // Asked again while the first run is pending: two calls, and one finished signal expected.
        installer.install();
        QTRY_COMPARE(finished.size(), 1);
        QTEST(finished[0][0].value<std::optional<QString>>().value_or(QString()), "shown");
        QVERIFY(!installer.isRunning());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("message");
        // Has the same bin/tarnwick layout as an installed copy; only CMakeCache.txt beside bin
        // tells them apart.
        const QString build = m_env.root() + QStringLiteral("/build");
        installedCopy(build);
        writeBytes(build + QStringLiteral("/CMakeCache.txt"), "# a build tree\n");
        writeScript(m_env.root() + QStringLiteral("/loose/tarnwick"), "exit 0");
        QTest::newRow("no path") << QString() << QStringLiteral("Can't find the app binary");
        QTest::newRow("gone") << m_env.root() + QStringLiteral("/nowhere/bin/tarnwick")
                              << QStringLiteral("Can't find the app binary");
        QTest::newRow("build tree") << build + QStringLiteral("/bin/tarnwick")
                                    << QStringLiteral("Run an installed Tarnwick to install the CLI");
        QTest::newRow("not in a bin folder") << m_env.root() + QStringLiteral("/loose/tarnwick")
                                             << QStringLiteral("Run an installed Tarnwick to install the CLI");
    }
    void refusals()
    {
        QFETCH(QString, executable);
        bool ran = false;
        // Never calls done, so the finished signal can only come from the refusal itself, and it
        // must come before install() returns.
        CLIInstaller installer(executable, [&](const QString &, const QStringList &, auto) { ran = true; });
        QSignalSpy finished(&installer, &CLIInstaller::finished);
        installer.install();
        QCOMPARE(finished.size(), 1);
        QTEST(finished[0][0].value<std::optional<QString>>().value_or(QString()), "message");
        QVERIFY(!ran);
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain path stays bare")
            << QStringLiteral("/usr/bin/tarnwick") << QStringLiteral("/usr/bin/tarnwick");
        QTest::newRow("blank needs quotes")
            << QStringLiteral("/opt/my apps/tarnwick") << QStringLiteral("\"/opt/my apps/tarnwick\"");
        // Two layers of escaping: quoting puts a backslash before each special character, then the
        // desktop file's string rules double every backslash. So " becomes \" and then \\", $
        // becomes \\$, and one backslash becomes two and then four.
        QTest::newRow("quote, dollar and backslash escaped twice over")
            << QStringLiteral("/opt/a\"b$c\\d/tarnwick") << QStringLiteral("\"/opt/a\\\\\"b\\\\$c\\\\\\\\d/tarnwick\"");
        // A single % would start a field code such as %f, so it is doubled; it needs no quotes.
        QTest::newRow("percent is not a field code")
            << QStringLiteral("/opt/100%/tarnwick") << QStringLiteral("/opt/100%%/tarnwick");
    }
    void execQuoting()
    {
        QFETCH(QString, program);
        QTEST(LoginItem::execValue(program), "exec");
    }

    void loginItem()
    {
        // The blank in the folder makes the written Exec line need quotes, which is checked below.
        const QString executable = installedCopy(m_env.root() + QStringLiteral("/opt/my apps"));
        LoginItem item(executable);
        // The entry lies under the test's own config folder, so the autostart entries of whoever
        // runs the test stay untouched.
        QCOMPARE(LoginItem::entryPath(), m_env.configHome() + QStringLiteral("/autostart/dev.tarnwick.app.desktop"));
        QVERIFY(!item.isEnabled());
        QCOMPARE(item.setEnabled(true), std::nullopt);
        QVERIFY(item.isEnabled());
        const QByteArray entry = readBytes(LoginItem::entryPath());
        // The newlines on both sides make this match the whole line, with nothing before or after
        // the quoted path.
        QVERIFY2(entry.contains("\nExec=\"" + executable.toUtf8() + "\"\n"), entry.constData());
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QCOMPARE(item.setEnabled(false), std::nullopt);
        // Switching off deletes the entry rather than marking it hidden.
        QVERIFY(!QFile::exists(LoginItem::entryPath()));
        QVERIFY(!item.isEnabled());
    }

    void disabledEntries_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plain entry") << QByteArray("Exec=tarnwick\n") << true;
        QTest::newRow("hidden by the desktop's settings") << QByteArray("Exec=tarnwick\nHidden=true\n") << false;
        // Either key alone switches the entry off; this row has no Hidden line.
        QTest::newRow("switched off in GNOME") << QByteArray("X-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("GNOME switch on") << QByteArray("X-GNOME-Autostart-enabled=true\nHidden=false\n") << true;
        // Hidden=true belongs to the action's group here, so a plain search of the file for that
        // line would give the wrong answer.
        QTest::newRow("keys of another group do not count")
            << QByteArray("Exec=tarnwick\n[Desktop Action x]\nHidden=true\n") << true;
    }
    void disabledEntries()
    {
        QFETCH(QByteArray, lines);
        QDir().mkpath(QFileInfo(LoginItem::entryPath()).path());
        // The row's lines follow the header directly, so they belong to [Desktop Entry] until a
        // row opens another group.
        writeBytes(LoginItem::entryPath(), "[Desktop Entry]\nType=Application\n" + lines);
        // Built without an executable: the state is read from the entry file, whatever program it
        // names.
        QTEST(LoginItem(QString()).isEnabled(), "enabled");
        // Leaves no entry behind, since loginItem() expects to start out disabled.
        QFile::remove(LoginItem::entryPath());
    }
};

// Runs with a QCoreApplication, so no display is needed, while timers and child processes still
// have their event loop.
QTEST_GUILESS_MAIN(CLIInstallerTest)
#include "CLIInstallerTest.moc"
