// The application on a Wayland desktop whose compositor shows it no other
// windows: a real mutter nested on Xvfb, the brell on that Xvfb. It says so
// once on standard error, with the text the settings show too.
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest/QtTest>

class DesktopShellWaylandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mutterIsToldOnce()
    {
        TestEnv env;
        Xvfb display(Xvfb::Options {1280, 800, {}, {}, true});
        QVERIFY(display.ready());
        const QString runtime = env.root() + QStringLiteral("/runtime");

        QProcessEnvironment mutterEnv = display.environment();
        mutterEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        QProcess mutter;
        mutter.setProcessEnvironment(mutterEnv);
        mutter.setStandardOutputFile(QProcess::nullDevice());
        mutter.setStandardErrorFile(QProcess::nullDevice());
        mutter.start(QStringLiteral("mutter"), {QStringLiteral("--nested"), QStringLiteral("--wayland"),
                                                QStringLiteral("--no-x11"),
                                                QStringLiteral("--wayland-display=wayland-mutter")});
        const QString socket = runtime + QStringLiteral("/wayland-mutter");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 15000);

        const quint16 port = TestEnv::freePort();
        QDir().mkpath(env.configHome() + QStringLiteral("/tarnwick"));
        QFile prefs(env.configHome() + QStringLiteral("/tarnwick/dev.tarnwick.app.conf"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write("[General]\nserverPort=" + QByteArray::number(port) + "\n");
        prefs.close();

        QProcessEnvironment appEnv = display.environment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "CODEX_HOME"})
            appEnv.insert(QLatin1StringView(name), qEnvironmentVariable(name));
        appEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        QProcess app;
        app.setProcessEnvironment(appEnv);
        app.start(qEnvironmentVariable("TARNWICK_BIN") + QStringLiteral("/tarnwick"), {});
        QVERIFY(app.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += app.readAllStandardError()).contains("local API on"), 15000);
        app.terminate();
        app.waitForFinished(5000);
        err += app.readAllStandardError();

        const QByteArray notice = "tarnwick: On this Wayland desktop Tarnwick cannot see the active window: full "
                                  "screen does not hide the brell, and Go to terminal reaches only X11 windows\n";
        QCOMPARE(err.count(notice), 1);
        mutter.terminate();
        mutter.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(DesktopShellWaylandTest)

#include "DesktopShellWaylandTest.moc"
