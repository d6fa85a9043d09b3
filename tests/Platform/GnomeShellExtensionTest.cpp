// Tarnwick's GNOME Shell extension outside the shell: both entry points the
// build made parse (GNOME 43-44's legacy script, 45 and later's ES module, for
// which only the shell's own modules are missing here), and the words
// Settings shows for each state of the extension.

#include "Platform/Wayland/GnomeShellExtension.h"
#include "common/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;
using GnomeShellExtension::Status;

class GnomeShellExtensionTest : public QObject {
    Q_OBJECT

    // Nothing here reaches the user's own settings or folders.
    TestEnv m_env;
    const bool m_memorySettings = qputenv("GSETTINGS_BACKEND", "memory");

    static QString built(const QString &kind)
    {
        return QCoreApplication::applicationDirPath() + u"/../share/gnome-shell/extensions-"_s + kind
            + u"/tarnwick@tarnwick.dev/extension.js"_s;
    }
    static QByteArray gjs(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(u"gjs"_s, arguments);
        process.waitForFinished(20000);
        return process.readAll();
    }

private Q_SLOTS:
    void bothEntryPointsParse()
    {
        if (QStandardPaths::findExecutable(u"gjs"_s).isEmpty())
            QSKIP("gjs is not installed");
        // The legacy script as the body of a function: parsed, not run (its
        // imports are the shell's).
        const QByteArray legacy = gjs({ u"-c"_s,
            u"const [, bytes] = imports.gi.GLib.file_get_contents(ARGV[0]);"
            "new Function(new TextDecoder().decode(bytes)); print('parsed');"_s,
            built(u"legacy"_s) });
        QVERIFY2(legacy.trimmed() == "parsed", legacy.constData());
        // The module is loaded: it fails only at the shell's own modules.
        const QByteArray module = gjs({ u"-m"_s, built(u"modules"_s) });
        QVERIFY2(!module.contains("SyntaxError"), module.constData());
        QVERIFY2(module.contains("ImportError") && module.contains("resource:///org/gnome/shell/"), module.constData());
    }

    void wordsForEachState_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("button");
        const auto status
            = [](QString at, bool known, bool enabled, bool running, QString error, QString copy, bool answering) {
                  return Status { at, known, enabled, running, error, copy, answering };
              };
        const QString at = u"/usr/share/gnome-shell/extensions/tarnwick@tarnwick.dev"_s;
        QTest::newRow("answering: nothing to do") << status(at, true, true, true, {}, {}, true)
                                                  << u"The Tarnwick extension for GNOME Shell is on:"_s << QString();
        QTest::newRow("installed, off: Enable")
            << status(at, true, false, false, {}, {}, false)
            << u"The Tarnwick extension for GNOME Shell is installed but turned off."_s << u"Enable"_s;
        QTest::newRow("installed after login, not on yet: Enable")
            << status(at, false, false, false, {}, {}, false)
            << u"The Tarnwick extension for GNOME Shell is installed but turned off."_s << u"Enable"_s;
        QTest::newRow("turned on, new to the shell: next login")
            << status(at, false, true, false, {}, {}, false)
            << u"The Tarnwick extension for GNOME Shell is installed and turned on. GNOME Shell loads a newly "
               "installed extension at your next login."_s
            << QString();
        QTest::newRow("the shell's error, as it said it")
            << status(at, true, true, false, u"TypeError: x is undefined"_s, {}, false)
            << u"GNOME Shell could not start the Tarnwick extension: TypeError: x is undefined"_s << QString();
        QTest::newRow("running, yet silent") << status(at, true, true, true, {}, {}, false)
                                             << u"The Tarnwick extension for GNOME Shell is on but does "
                                                "not answer Tarnwick."_s
                                             << QString();
        QTest::newRow("a build tree: installed only on the button")
            << status({}, false, false, false, {}, u"/src/build/share/x"_s, false)
            << u"The Tarnwick extension for GNOME Shell is not installed."_s << u"Install and enable"_s;
        QTest::newRow("nowhere: the package brings it")
            << status({}, false, false, false, {}, {}, false)
            << u"The Tarnwick extension for GNOME Shell is not installed. Without it Tarnwick sees only X11 windows. "
               "It comes with Tarnwick's package."_s
            << QString();
    }
    void wordsForEachState()
    {
        QFETCH(Status, status);
        QFETCH(QString, starts);
        QFETCH(QString, button);
        const GnomeShellExtension::Words words = GnomeShellExtension::describe(status);
        QVERIFY2(words.text.startsWith(starts), qPrintable(words.text));
        QCOMPARE(words.button, button);
    }

    // The button in a build tree copies the extension into the user's data
    // folder (and nowhere else) before turning it on.
    void enableCopiesABuildTreesExtension()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.filePath(u"data"_s).toUtf8());
        QTemporaryDir build;
        const QString copy = build.filePath(u"tarnwick@tarnwick.dev"_s);
        QDir().mkpath(copy);
        for (const QString &name : { u"metadata.json"_s, u"extension.js"_s }) {
            QFile file(copy + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        Status status;
        status.buildCopy = copy;
        // No shell on this bus: the copy is made; turning it on needs GNOME's settings.
        GnomeShellExtension::enable(QDBusConnection(u"none"_s), status);
        const QString installed = home.filePath(u"data/gnome-shell/extensions/tarnwick@tarnwick.dev/"_s);
        QCOMPARE(GnomeShellExtension::userFolder(), home.filePath(u"data/gnome-shell/extensions"_s));
        QFile metadata(installed + u"metadata.json"_s);
        QVERIFY(metadata.open(QIODevice::ReadOnly));
        QCOMPARE(metadata.readAll(), QByteArray("metadata.json"));
        QVERIFY(QFile::exists(installed + u"extension.js"_s));
    }
};

QTEST_GUILESS_MAIN(GnomeShellExtensionTest)
#include "GnomeShellExtensionTest.moc"
