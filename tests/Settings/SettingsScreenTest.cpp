// The settings window on a real X display under openbox, at scale 1 and 2:
// its frame as the window manager sees it (title, one size, no maximise),
// every control of every tab inside the window or reachable by scrolling,
// and what a screen reader is told (tests/Settings/fixtures/settings.py).
//
// The same executable shows the window when started with --show.

#include "App/DesktopIdentity.h"
#include "Settings/CLIInstaller.h"
#include "Settings/SettingsWindow.h"
#include "Support/Prefs.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest/QTest>

#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Node {
    QString role;
    QString name;
    QRect box;
    bool showing = false;
    bool selected = false;
    bool focused = false;
};

// One page tab as visited: the window's nodes with the page at its top and
// scrolled to its end.
struct Page {
    QString name;
    QList<Node> top;
    QList<Node> end;
};

struct Visit {
    QRect window;
    QList<Page> pages;
};

QRect rectFrom(const QJsonArray &box)
{
    return QRect(box.at(0).toInt(), box.at(1).toInt(), box.at(2).toInt(), box.at(3).toInt());
}

// What the user operates: named and placed where a pointer can reach it.
bool isControl(const QString &role)
{
    static const QStringList roles { u"push button"_s, u"check box"_s, u"combo box"_s, u"spin button"_s, u"text"_s,
        u"password text"_s, u"entry"_s };
    return roles.contains(role);
}

// The window on its own: the test's Xvfb and bus come through the environment.
int showSettings(int argc, char **argv)
{
    QApplication app(argc, argv);
    DesktopIdentity::apply();
    SettingsWindow::Services services;
    services.onServicesChanged = [] {};
    services.executable = QCoreApplication::applicationFilePath();
    services.runner = [](const QString &, const QStringList &, auto) {};
    SettingsWindow window(std::move(services));
    window.show();
    return app.exec();
}

} // namespace

class SettingsScreenTest : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<Xvfb> m_display;

    // Ends the shown window's process when the test is done with it.
    struct Stop {
        void operator()(QProcess *process) const
        {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(3000);
            }
            delete process;
        }
    };
    using Shown = std::unique_ptr<QProcess, Stop>;

    // The window, started at a scale.
    Shown show(int scale)
    {
        Shown process(new QProcess);
        QProcessEnvironment environment = m_display->environment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"QT_SCALE_FACTOR"_s, QString::number(scale));
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        environment.remove(u"XDG_CURRENT_DESKTOP"_s);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(), { u"--show"_s });
        process->waitForStarted(5000);
        return process;
    }

    // The X window that carries the title, once the window manager has it.
    QByteArray windowId() const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            const QByteArray ids
                = m_display->run(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Tarnwick Settings$"_s }).trimmed();
            if (!ids.isEmpty())
                return ids.split('\n').first();
            QTest::qWait(100);
        }
        return {};
    }

    QByteArray xprop(const QByteArray &id, const QString &property) const
    {
        return m_display->run(u"xprop"_s, { u"-id"_s, QString::fromLatin1(id), property }).trimmed();
    }

    static QList<Node> nodes(const QJsonArray &dump)
    {
        QList<Node> found;
        for (const QJsonValue &value : dump) {
            const QJsonObject node = value.toObject();
            found.append({ node.value(u"role"_s).toString(), node.value(u"name"_s).toString(),
                rectFrom(node.value(u"box"_s).toArray()), node.value(u"showing"_s).toBool(),
                node.value(u"selected"_s).toBool(), node.value(u"focused"_s).toBool() });
        }
        return found;
    }

    // Every page tab pressed in turn, as a screen reader user does.
    std::optional<Visit> visit(int scale) const
    {
        QStringList arguments { qEnvironmentVariable("TARNWICK_SOURCE") + u"/tests/Settings/fixtures/settings.py"_s,
            u"--prefix"_s, u"settings-scale"_s + QString::number(scale) };
        if (!qEnvironmentVariableIsEmpty("TARNWICK_SHOTS"))
            arguments << u"--shots"_s << qEnvironmentVariable("TARNWICK_SHOTS");
        const QJsonObject dump
            = QJsonDocument::fromJson(m_display->run(u"/usr/bin/python3"_s, arguments, 60000)).object();
        if (dump.isEmpty())
            return std::nullopt;
        Visit found;
        found.window = rectFrom(dump.value(u"window"_s).toArray());
        for (const QJsonValue &value : dump.value(u"tabs"_s).toArray()) {
            const QJsonObject page = value.toObject();
            found.pages.append({ page.value(u"name"_s).toString(), nodes(page.value(u"top"_s).toArray()),
                nodes(page.value(u"end"_s).toArray()) });
        }
        return found;
    }

    // Each control lies across the window's width, and down the window or,
    // for the part of a tall page below it, once the page is scrolled to its
    // end. Each is named, and nothing reads out an icon's ligature.
    static void checkPage(const Page &page, const QRect &inside)
    {
        const QRegularExpression ligature(u"^[a-z]+(_[a-z]+)+$"_s);
        // A control seen fully inside the window in either position, by what
        // stays the same while the page scrolls.
        auto key = [&page](const Node &node) {
            return u"%1: %2 \"%3\" at x %4 width %5"_s.arg(page.name, node.role, node.name)
                .arg(node.box.x())
                .arg(node.box.width());
        };
        QSet<QString> reached;
        for (const QList<Node> *seen : { &page.top, &page.end })
            for (const Node &node : *seen)
                if (node.showing && isControl(node.role) && inside.contains(node.box))
                    reached.insert(key(node));

        int controls = 0;
        QString current;
        for (const Node &node : page.top) {
            QVERIFY2(!ligature.match(node.name).hasMatch(), qPrintable(node.role + u" named "_s + node.name));
            // Qt marks the current tab as the focused one of its list.
            if (node.role == u"page tab"_s && (node.selected || node.focused))
                current = node.name;
            if (!node.showing || !isControl(node.role))
                continue;
            ++controls;
            QVERIFY2(!node.name.isEmpty(), qPrintable(key(node) + u" has no name"_s));
            QVERIFY2(node.box.left() >= inside.left() && node.box.right() <= inside.right(),
                qPrintable(key(node) + u" sticks out of the window sideways"_s));
            QVERIFY2(reached.contains(key(node)), qPrintable(key(node) + u" cannot be scrolled into the window"_s));
        }
        QVERIFY2(controls > 0, qPrintable(page.name));
        // Pressing the tab showed its page.
        QCOMPARE(current, page.name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<Xvfb>(Xvfb::Options { 2560, 1440, u"openbox"_s, {}, true });
        QVERIFY2(m_display->ready(), "Xvfb, openbox or the session bus did not start");
        // The accessibility bus, before the window asks for it.
        m_display->start(u"/usr/libexec/at-spi-bus-launcher"_s, { u"--launch-immediately"_s });
        QTest::qWait(300);
        // A user's General page, taller than the window: quiet hours on and
        // a few muted projects. Its lower part is reached by scrolling.
        Prefs::setValue(Prefs::Keys::quietHours, true);
        Prefs::setValue(Prefs::Keys::mutedProjects, u"web\napi\ndocs\nmobile\ninfra"_s);
    }
    void cleanupTestCase() { m_display.reset(); }

    void atScale_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("scale 1") << 1;
        QTest::newRow("scale 2") << 2;
    }
    void atScale()
    {
        QFETCH(int, scale);
        const auto window = show(scale);

        // The window manager shows the title as set, keeps the size and
        // offers no maximise and no resize; closing stays possible.
        const QByteArray id = windowId();
        QVERIFY2(!id.isEmpty(), "no window titled \"Tarnwick Settings\"");
        QCOMPARE(xprop(id, u"_NET_WM_NAME"_s), QByteArray("_NET_WM_NAME(UTF8_STRING) = \"Tarnwick Settings\""));
        const QByteArray hints = xprop(id, u"WM_NORMAL_HINTS"_s);
        const QByteArray size = QByteArray::number(560 * scale) + " by " + QByteArray::number(470 * scale);
        QVERIFY2(hints.contains("minimum size: " + size) && hints.contains("maximum size: " + size), hints.constData());
        // Task bars and title bars show the project's icon and find its
        // desktop file, rather than a generic X logo.
        for (const QString &property : { u"_KDE_NET_WM_DESKTOP_FILE"_s, u"_GTK_APPLICATION_ID"_s })
            QCOMPARE(xprop(id, property), property.toLatin1() + "(UTF8_STRING) = \"dev.tarnwick.app\"");
        const QByteArray icon = xprop(id, u"_NET_WM_ICON"_s);
        QVERIFY2(icon.contains("Icon (32 x 32)") && icon.contains("Icon (64 x 64)"), icon.left(200).constData());
        QByteArray allowed;
        for (int i = 0; i < 50 && !allowed.contains("_NET_WM_ACTION_CLOSE"); ++i, QTest::qWait(100))
            allowed = xprop(id, u"_NET_WM_ALLOWED_ACTIONS"_s);
        QVERIFY2(allowed.contains("_NET_WM_ACTION_CLOSE"), allowed.constData());
        for (const char *refused :
            { "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE" })
            QVERIFY2(!allowed.contains(refused), allowed.constData());

        const std::optional<Visit> seen = visit(scale);
        QVERIFY2(seen, "the settings window is not in the accessibility tree");
        QStringList names;
        for (const Page &page : seen->pages) {
            names << page.name;
            checkPage(page, seen->window);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(names, (QStringList { u"General"_s, u"Integrations"_s, u"CLI & API"_s }));
        QVERIFY(std::any_of(seen->pages[0].top.begin(), seen->pages[0].top.end(),
            [](const Node &node) { return node.role == u"spin button"_s && node.name == u"Local API port"_s; }));
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--show") == 0)
        return showSettings(argc, argv);
    QGuiApplication app(argc, argv);
    SettingsScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsScreenTest.moc"
