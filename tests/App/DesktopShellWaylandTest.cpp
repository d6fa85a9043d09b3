// The application on real Wayland desktops, through XWayland, beside a
// Wayland-native "terminal" window: full screen of that window hides the
// brell and a permission request shows it again, the sound rule finds the
// sender's window in front, and "Go to terminal" activates it. On a desktop
// that shows no other windows (mutter) the brell stays over full screen, and
// says so once.
//
// One compositor per run: TARNWICK_COMPOSITOR=kwin|sway|mutter picks it
// (the build registers one test for each); unset, all three run in turn.

#include "common/BrellApp.h"
#include "common/Compositor.h"
#include "common/PermissionHook.h"
#include "common/TestEnv.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The sender the permission hook names (BRELL_APP), as the window's app id.
const QString terminalApp = u"org.gnome.Terminal"_s;
constexpr QRgb terminalColour = 0xC04040;
// The first row of the expanded panel on a 1280-wide screen.
constexpr QPoint firstRow(600, 87);
// The brell's shapes as measured here: from the second pixel row, where the
// outline is opaque (a compositor blends its antialiased rim with what lies
// below, so the rim is not pure black).
constexpr QSize live(406, 24);
constexpr QSize asking(534, 62);
constexpr QSize expanded(604, 360);

} // namespace

class DesktopShellWaylandTest : public QObject {
    Q_OBJECT
public:
    explicit DesktopShellWaylandTest(Compositor::Kind kind)
        : m_kind(kind)
    {
    }

private:
    const Compositor::Kind m_kind;
    TestEnv m_env;
    std::unique_ptr<Compositor> m_desktop;
    std::unique_ptr<WaylandTestWindow> m_terminal;
    std::unique_ptr<BrellApp> m_app;

    // Whether this compositor shows the application its other windows.
    bool seesWindows() const { return m_kind != Compositor::Kind::Mutter; }

    QImage shot(const QString &name)
    {
        const QImage image = m_desktop->screenshot();
        m_desktop->keepScreenshot(image, Compositor::name(m_kind) + u'-' + name);
        return image;
    }
    // Whether a window of ours is mapped on XWayland.
    bool brellMapped() const
    {
        return !m_desktop->run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Tarnwick$"_s })
                    .trimmed()
                    .isEmpty();
    }
    // Whether the terminal shows in the screen's bottom left corner and, with
    // `atTop`, at the top centre where the brell would be.
    bool terminalShows(bool atTop = false)
    {
        const QImage image = m_desktop->screenshot();
        const auto terminal = [&](int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == terminalColour; };
        return !image.isNull() && terminal(2, image.height() - 2) && (!atTop || terminal(image.width() / 2, 0));
    }
    void post(const QByteArray &json) { QVERIFY(m_app->post(u"/event"_s, json).contains("\"ok\":true")); }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = Compositor::missing(m_kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_desktop = std::make_unique<Compositor>(m_kind);
        QVERIFY2(m_desktop->ready(), qPrintable(m_desktop->error()));
        // The pointer away from the top centre: the brell is not hovered.
        QVERIFY(m_desktop->movePointer({ 100, 700 }));
        m_terminal = std::make_unique<WaylandTestWindow>(
            *m_desktop, QStringList { u"--app-id"_s, terminalApp, u"--colour"_s, u"#c04040"_s });
        QVERIFY(m_terminal->waitReady());
        QVERIFY(!m_terminal->waitFor("active 1", 5000, true).isEmpty());

        BrellApp::Options options;
        options.environment.insert(u"QT_LOGGING_RULES"_s, u"tarnwick.sound.debug=true"_s);
        options.keepErrors = true;
        options.topRow = 1;
        m_app = std::make_unique<BrellApp>(*m_desktop, m_env, options);
        QVERIFY(m_app->healthy());
        m_app->post(u"/clear"_s, "{}");
        QVERIFY(m_app->restsAt(QSize()));
    }
    void cleanupTestCase()
    {
        m_app.reset();
        m_terminal.reset();
        m_desktop.reset();
    }

    // Blind to the other windows, the application says so once; else not at all.
    void aBlindDesktopIsToldOnce()
    {
        const QByteArray notice = "tarnwick: On this Wayland desktop Tarnwick cannot see the active window: full "
                                  "screen does not hide the brell, and Go to terminal reaches only X11 windows\n";
        QVERIFY(!m_app->waitForError("local API on").isEmpty());
        QCOMPARE(m_app->errors().count(notice), seesWindows() ? 0 : 1);
    }

    void fullScreenHidesTheBrellUntilARequest()
    {
        post(R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QVERIFY(m_app->restsAt(live));
        QVERIFY(brellMapped());

        m_terminal->send("fullscreen");
        QVERIFY(!m_terminal->waitFor("state fullscreen").isEmpty());
        if (seesWindows()) {
            QTRY_VERIFY_WITH_TIMEOUT(!brellMapped(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(terminalShows(true), 10000);
        } else {
            // The window fills the screen, with the brell over it.
            QTRY_VERIFY_WITH_TIMEOUT(terminalShows(), 10000);
            QVERIFY(m_app->restsAt(live));
            QVERIFY(brellMapped());
        }
        shot(u"fullscreen"_s);
        const int changes = m_terminal->count("state ");

        // A question shows above the full-screen window, which stays so.
        Hook hook(m_app->port(), permissionBody(u"s1"_s, u"make deploy"_s));
        QVERIFY(hook.started());
        QVERIFY(m_app->restsAt(asking));
        QVERIFY(brellMapped());
        QVERIFY(terminalShows());
        QCOMPARE(m_terminal->count("state "), changes);
        shot(u"fullscreen-asking"_s);

        // The agent gave up: with nothing to ask, full screen hides it again.
        hook.kill();
        if (seesWindows())
            QTRY_VERIFY_WITH_TIMEOUT(!brellMapped(), 10000);
        else
            QVERIFY(m_app->restsAt(live));
        // Without the notice of the withdrawn request, which has a time of its own.
        m_app->post(u"/clear"_s, "{}");

        // Back from full screen, the brell shows the running build again.
        m_terminal->mark();
        if (m_kind == Compositor::Kind::Sway)
            QVERIFY(
                m_desktop->swaymsg({ u"-r"_s, u"[app_id=org.gnome.Terminal] fullscreen disable"_s }).contains("true"));
        else
            m_terminal->send("maximized");
        // Qt leaves full screen for the normal state first, whatever it was asked.
        if (m_terminal->waitFor("state ") == "state normal")
            m_terminal->send("maximized");
        QTRY_COMPARE_WITH_TIMEOUT(m_terminal->size(), m_desktop->size(), 5000);
        QVERIFY(m_app->restsAt(live));
        post(R"({"id":"build","status":"dismiss"})");
    }

    // The sound rule: a sender whose window is in front hears nothing of its
    // own success; one without stays audible. Where the desktop shows no
    // windows, the frontmost application is unknown and sounds play.
    void soundsFollowTheFrontmostApplication_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("inFront");
        QTest::newRow("the terminal, active: quiet") << terminalApp << true;
        QTest::newRow("an app with no window in front: heard") << u"org.example.Other"_s << false;
    }
    void soundsFollowTheFrontmostApplication()
    {
        QFETCH(QString, app);
        QFETCH(bool, inFront);
        m_app->markErrors();
        post(QStringLiteral(R"({"id":"done-%1","title":"Tests passed","status":"success","app":"%1"})")
                 .arg(app)
                 .toUtf8());
        const QByteArray expected = inFront && seesWindows() ? "no sound Glass: " + app.toUtf8() + " is in front"
                                                             : "sound Glass for " + app.toUtf8();
        const QByteArray line = m_app->waitForError("Glass");
        QVERIFY2(line.endsWith(expected), line.constData());
    }

    // "Go to terminal" (a click on the sender's row) brings the terminal to
    // the front from behind another Wayland window.
    void goToTerminalActivatesTheWindow()
    {
        if (!seesWindows())
            QSKIP("this desktop shows the application no Wayland windows to activate");
        m_app->post(u"/clear"_s, "{}");
        WaylandTestWindow other(*m_desktop, { u"--app-id"_s, u"org.example.Other"_s, u"--colour"_s, u"#40a040"_s });
        QVERIFY(other.waitReady());
        QTRY_VERIFY(other.isActive());

        // The other window in front: the terminal's success is heard.
        m_app->markErrors();
        post(R"({"id":"tests","title":"cargo test","status":"success","app":"org.gnome.Terminal"})");
        QVERIFY(m_app->waitForError("Glass").endsWith("sound Glass for org.gnome.Terminal"));
        QVERIFY(m_app->post(u"/open"_s, "{}").contains("true"));
        // The pointer comes onto the panel at once, as a hand would: a panel
        // it never entered closes by itself a few seconds after the last event.
        QVERIFY(m_desktop->movePointer(firstRow + QPoint(0, 4)));
        QVERIFY(m_app->restsAt(expanded));
        shot(u"expanded"_s);
        QVERIFY(m_desktop->click(firstRow));
        QTRY_VERIFY(m_terminal->isActive());
        // The compositor has it in front: its next success is quiet.
        const auto quiet = [&] {
            m_app->markErrors();
            post(R"({"id":"again","title":"cargo test","status":"success","app":"org.gnome.Terminal"})");
            post(R"({"id":"again","status":"dismiss"})");
            return m_app->waitForError("Glass").endsWith("no sound Glass: org.gnome.Terminal is in front");
        };
        QTRY_VERIFY_WITH_TIMEOUT(quiet(), 10000);
        // Gone to its window, the panel closes.
        QVERIFY(m_desktop->movePointer({ 100, 700 }));
        // Where the open panel was black, the terminal shows again (in front, on
        // the left when tiled beside the other window).
        QTRY_VERIFY_WITH_TIMEOUT((m_desktop->screenshot().pixel(400, 200) & 0xFFFFFF) == terminalColour, 10000);
    }

    // A bar that sway's layer shell draws (waybar, 30 px, bottom layer) sets
    // no strut: the notch takes its height from sway's usable area.
    void theNotchFollowsALayerShellBar()
    {
        if (m_kind != Compositor::Kind::Sway)
            QSKIP("layer-shell bars are sway's here");
        if (QStandardPaths::findExecutable(u"waybar"_s).isEmpty())
            QSKIP("waybar is not installed");
        m_app->post(u"/clear"_s, "{}");
        QTemporaryDir files;
        QFile config(files.filePath(u"waybar.json"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            R"({"layer": "bottom", "position": "top", "height": 30, "modules-left": [], "modules-right": []})");
        config.close();
        QFile style(files.filePath(u"style.css"_s));
        QVERIFY(style.open(QIODevice::WriteOnly));
        style.write("* { min-height: 0; } window#waybar { background: #3060a0; }\n");
        style.close();
        // GTK finds the compositor's socket only by name in its runtime folder.
        const QFileInfo socket(m_desktop->waylandDisplay());
        QProcess *bar = m_desktop->start(u"env"_s,
            { u"GDK_BACKEND=wayland"_s, u"XDG_RUNTIME_DIR="_s + socket.path(),
                u"WAYLAND_DISPLAY="_s + socket.fileName(), u"waybar"_s, u"-c"_s, config.fileName(), u"-s"_s,
                style.fileName() });
        QTRY_VERIFY_WITH_TIMEOUT((m_desktop->screenshot().pixel(20, 15) & 0xFFFFFF) == 0x3060a0, 10000);
        post(R"({"id":"bar","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QVERIFY(m_app->restsAt(QSize(live.width(), 30)));
        shot(u"waybar"_s);
        post(R"({"id":"bar","status":"dismiss"})");
        bar->terminate();
        bar->waitForFinished(3000);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString only = qEnvironmentVariable("TARNWICK_COMPOSITOR");
    int failed = 0;
    for (const Compositor::Kind kind : { Compositor::Kind::KWin, Compositor::Kind::Sway, Compositor::Kind::Mutter }) {
        if (!only.isEmpty() && only != Compositor::name(kind))
            continue;
        DesktopShellWaylandTest test(kind);
        failed += QTest::qExec(&test, argc, argv);
    }
    return failed;
}

#include "DesktopShellWaylandTest.moc"
