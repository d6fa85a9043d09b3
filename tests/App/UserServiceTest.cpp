// The systemd user unit as systemd reads it, and what `cmake --install` puts
// where man, the shells and systemd look for it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

namespace {

// An exitCode of -1 stands for a program that did not start, crashed or ran out of time, so a
// check for 0 fails in all these cases.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // False here means a timeout or a program that could not start. After the kill, the second
    // wait collects the process before its QProcess is destroyed; whatever it printed is dropped.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // QProcess's exit code has a meaning only after a normal exit, so a crash is turned into -1.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
}

// A file that cannot be opened reads as empty, so the callers' contains() checks fail on it
// without a separate test.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // WriteOnly truncates, so a second data row replaces the first one's unit. A short write
    // counts as failure, and the file is closed on return, before another program reads it.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString buildDir()
{
    // cleanPath works on the text alone: /b/bin/.. becomes /b, the parent of the folder that holds
    // the binaries.
    return QDir::cleanPath(qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral("/.."));
}

} // namespace

// Whether every folder above `path` lets others through and others may read it.
static bool othersCanRead(const QString &path)
{
    if (!(QFile::permissions(path) & QFileDevice::ReadOther))
        return false;
    for (QDir dir = QFileInfo(path).dir(); !dir.isRoot(); dir.cdUp()) {
        if (!(QFile::permissions(dir.path()) & QFileDevice::ExeOther))
            return false;
    }
    return true;
}

class UserServiceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;

    // systemd-analyze with a user manager's folders of its own. It also runs
    // man for the unit's Documentation=, found under manPath.
    Outcome verify(const QString &unit, const QString &manPath) const
    {
        const QString runtime = m_root.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        // The XDG base directory rules want the runtime folder open to its owner alone, mode 0700.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // With HOME and the configuration folder moved under m_root, units and overrides of the
        // user running the tests stay out of the result.
        environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        // Without colour codes the output can be searched as plain text.
        environment.insert(QStringLiteral("SYSTEMD_LOG_COLOR"), QStringLiteral("0"));
        environment.insert(QStringLiteral("MANPATH"), manPath);
        return run(QStringLiteral("systemd-analyze"), { QStringLiteral("--user"), QStringLiteral("verify"), unit },
            environment);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_root.isValid()); }

    // The unit as shipped, its ExecStart pointed at the build's binary.
    void unitVerifies_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("valid");
        QTest::newRow("the build's binary")
            << qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral("/tarnwick") << true;
        // The check itself: systemd refuses a unit whose program is missing.
        QTest::newRow("a binary that does not exist") << m_root.filePath(QStringLiteral("nowhere/tarnwick")) << false;
    }

    void unitVerifies()
    {
        QFETCH(QString, executable);
        QFETCH(bool, valid);
        QByteArray unit
            = read(qEnvironmentVariable("TARNWICK_SOURCE") + QStringLiteral("/data/systemd/tarnwick.service.in"));
        QVERIFY(unit.contains("ExecStart=@bindir@/tarnwick\n"));
        unit.replace("@bindir@/tarnwick", executable.toUtf8());
        const QString folder = m_root.filePath(QStringLiteral("units"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/tarnwick.service");
        QVERIFY(write(path, unit));
        // The page the unit documents itself with, where man finds it.
        const QString manPath = m_root.filePath(QStringLiteral("man"));
        QVERIFY(QDir().mkpath(manPath + QStringLiteral("/man1")));
        QFile::remove(manPath + QStringLiteral("/man1/tarnwick.1"));
        QVERIFY(
            QFile::copy(buildDir() + QStringLiteral("/man/tarnwick.1"), manPath + QStringLiteral("/man1/tarnwick.1")));
        const Outcome outcome = verify(path, manPath);
        const QString said = outcome.out + outcome.err;
        if (valid) {
            QVERIFY2(outcome.exitCode == 0, qPrintable(said));
            QVERIFY2(!said.contains(QStringLiteral("tarnwick.service")), qPrintable(said));
        } else {
            QVERIFY2(outcome.exitCode != 0, qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("tarnwick")), qPrintable(said));
        }
    }

    // Installed under a prefix with characters systemd reads specially: every
    // file lands where its reader looks, and the installed unit verifies (it
    // names the executable systemd then finds). A prefix systemd cannot name
    // is refused before anything is installed. Where the test can, it
    // installs as a user who cannot write the build tree.
    void installPlacesTheFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("execStart"); // empty: refused
        QTest::newRow("a blank") << QStringLiteral("my prefix") << QByteArray("\"@/bin/tarnwick\"");
        QTest::newRow("a dollar and a percent sign")
            << QStringLiteral("a$HOME 50%") << QByteArray("\"@/bin/tarnwick\"").replace("50%", "50%%");
        QTest::newRow("plain") << QStringLiteral("plain") << QByteArray("@/bin/tarnwick");
        QTest::newRow("an apostrophe") << QStringLiteral("team's") << QByteArray();
        QTest::newRow("a line break") << QStringLiteral("a\nb") << QByteArray();
    }
    void installPlacesTheFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, execStart);
        const QString prefix = m_root.filePath(name);
        QVERIFY(QDir().mkpath(prefix));
        const QString unitInBuild = buildDir() + QStringLiteral("/package/tarnwick.service");
        QFile::remove(unitInBuild);
        QStringList command { qEnvironmentVariable("TARNWICK_CMAKE"), QStringLiteral("--install"), buildDir(),
            QStringLiteral("--prefix"), prefix };
        // As root, the install runs as nobody, who cannot write the build tree;
        // that needs a build tree others can read (a clone in root's 0700 home is not).
        const bool asNobody = ::geteuid() == 0 && othersCanRead(buildDir() + QStringLiteral("/cmake_install.cmake"));
        if (asNobody) {
            QFile::setPermissions(
                m_root.path(), QFile::permissions(m_root.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
            QVERIFY(::chown(QFile::encodeName(prefix).constData(), 65534, 65534) == 0);
            command = QStringList {
                QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")
            } + command;
        }
        const Outcome install = asNobody
            ? run(QStringLiteral("setpriv"), command, QProcessEnvironment::systemEnvironment())
            : run(command.first(), command.mid(1), QProcessEnvironment::systemEnvironment());
        const QString said = install.out + install.err;
        QVERIFY(!QFile::exists(unitInBuild));
        if (execStart.isEmpty()) {
            QVERIFY2(install.exitCode != 0, qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("Choose an install prefix without them")), qPrintable(said));
            QVERIFY(!QFile::exists(prefix + QStringLiteral("/bin/tarnwick")));
            QVERIFY(!QFile::exists(prefix + QStringLiteral("/lib/systemd/user/tarnwick.service")));
            return;
        }
        QVERIFY2(install.exitCode == 0, qPrintable(said));
        for (const char *file : { "share/man/man1/brell.1.gz", "share/man/man1/tarnwick.1.gz",
                 "share/bash-completion/completions/brell", "share/zsh/site-functions/_brell",
                 "share/fish/vendor_completions.d/brell.fish", "lib/systemd/user/tarnwick.service" })
            QVERIFY2(QFile::exists(prefix + u'/' + QLatin1StringView(file)), file);
        QVERIFY(!QFile::exists(prefix + QStringLiteral("/share/zsh/vendor-completions/_brell")));

        const QString unit = prefix + QStringLiteral("/lib/systemd/user/tarnwick.service");
        const QByteArray written = read(unit);
        QByteArray expected = "ExecStart=" + execStart + "\n";
        expected.replace("@", QByteArray(prefix.toUtf8()).replace("%", "%%"));
        QVERIFY2(written.contains(expected), written.constData());
        const Outcome outcome = verify(unit, prefix + QStringLiteral("/share/man"));
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.out + outcome.err));
    }
};

QTEST_GUILESS_MAIN(UserServiceTest)
#include "UserServiceTest.moc"
