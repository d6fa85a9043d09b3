// The expanded panel as a screen reader meets it: the real application under
// Xvfb with its own accessibility bus, read and driven through AT-SPI
// (tests/Notch/fixtures/a11y.py). The tree holds what the screen shows and
// nothing else, every element is named, a tab's action does what a click
// does, a row's buttons are there whatever the pointer does, and a button of
// a hidden tab cannot be pressed.

#include "common/BrellApp.h"
#include "common/Listener.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTime>
#include <QtTest/QTest>

#include <csignal>
#include <functional>
#include <memory>

#include <signal.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Element {
    QString role;
    QString name;
    QString description;
    QString row; // the list item it lies in, if any
    QStringList states;
    QStringList actions;
    QRect box;
};

// A dev server whose terminal is gone: the stand-in started in the
// background of a shell that exits at once, so that it is handed to process
// 1 (or to a subreaper, which says nothing about the rule here). Killed when
// it goes out of scope, if it is still the process that was started.
class Orphan {
public:
    explicit Orphan(const QString &folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        QProcess shell;
        shell.setWorkingDirectory(folder);
        shell.start(u"/bin/sh"_s,
            { u"-c"_s, u"/usr/bin/python3 \"$0\" >port </dev/null & echo $!"_s,
                qEnvironmentVariable("TARNWICK_SOURCE") + u"/tests/Notch/fixtures/listener.py"_s });
        shell.waitForFinished(5000);
        m_pid = shell.readAllStandardOutput().trimmed().toLongLong();
        QFile port(folder + u"/port"_s);
        for (int i = 0; i < 100 && m_port == 0; ++i) {
            QTest::qWait(50);
            if (port.open(QIODevice::ReadOnly)) {
                m_port = port.readAll().trimmed().toInt();
                port.close();
            }
        }
    }
    ~Orphan()
    {
        if (running())
            ::kill(static_cast<pid_t>(m_pid), SIGKILL);
    }
    Orphan(const Orphan &) = delete;
    Orphan &operator=(const Orphan &) = delete;

    int port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    // Alive and still the stand-in (a pid may be taken again).
    bool running() const
    {
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(m_pid));
        QFile stat(u"/proc/%1/stat"_s.arg(m_pid));
        if (m_pid <= 1 || !cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            return false;
        // A zombie is gone, though its entry stays until process 1 reaps it.
        const QByteArray state = stat.readAll();
        const qsizetype close = state.lastIndexOf(')');
        return cmdline.readAll().contains("listener.py") && close > 0 && state.mid(close + 2, 1) != "Z";
    }
    qint64 parent() const
    {
        QFile stat(u"/proc/%1/stat"_s.arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray state = stat.readAll();
        return state.mid(state.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    }

private:
    QString m_folder;
    qint64 m_pid = 0;
    int m_port = 0;
};

// "role:name" of an element, the way the tables below name them.
QString key(const Element &e)
{
    return e.role + u':' + e.name;
}

} // namespace

class BrellAccessibilityTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<Xvfb> m_display;
    std::unique_ptr<BrellApp> m_app;

    QByteArray fixture(const QStringList &arguments, int seconds = 10) const
    {
        return m_display
            ->run(u"/usr/bin/python3"_s,
                QStringList { qEnvironmentVariable("TARNWICK_SOURCE") + u"/tests/Notch/fixtures/a11y.py"_s } + arguments
                    + QStringList { u"--seconds"_s, QString::number(seconds) },
                (seconds + 10) * 1000)
            .trimmed();
    }
    QList<Element> tree() const
    {
        QList<Element> elements;
        const QJsonArray all = QJsonDocument::fromJson(fixture({ u"tree"_s })).array();
        for (const QJsonValue &v : all) {
            const QJsonObject o = v.toObject();
            const QJsonArray box = o[u"box"].toArray();
            Element e { o[u"role"].toString(), o[u"name"].toString(), o[u"description"].toString(),
                o[u"row"].toString(), {}, {}, QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt()) };
            for (const QJsonValue &s : o[u"states"].toArray())
                e.states.append(s.toString());
            for (const QJsonValue &a : o[u"actions"].toArray())
                e.actions.append(a.toString());
            elements.append(e);
        }
        return elements;
    }
    static QStringList keys(const QList<Element> &elements)
    {
        QStringList all;
        for (const Element &e : elements)
            all.append(key(e));
        return all;
    }
    // The element's default action, as a screen reader's activate; the
    // action's name, empty when the element did not show.
    QString press(const QString &role, const QString &name, const QString &row = {}) const
    {
        QStringList arguments { u"press"_s, role, name };
        if (!row.isEmpty())
            arguments << u"--row"_s << row;
        return QString::fromUtf8(fixture(arguments));
    }
    // Waits until the tree holds an element that passes.
    bool showsWhere(const std::function<bool(const Element &)> &test, int ms = 15000) const
    {
        QElapsedTimer clock;
        clock.start();
        do {
            for (const Element &e : tree())
                if (test(e))
                    return true;
            QTest::qWait(100);
        } while (clock.elapsed() < ms);
        return false;
    }
    // ... an element of this key (in this row).
    bool shows(const QString &wanted, const QString &row = {}, int ms = 15000) const
    {
        return showsWhere([&](const Element &e) { return key(e) == wanted && (row.isEmpty() || e.row == row); }, ms);
    }
    // Presses the tab and waits until it reads as selected.
    bool selectTab(const QString &tab) const
    {
        return press(u"page tab"_s, tab) == u"Press"_s && showsWhere([&](const Element &e) {
            return key(e) == u"page tab:"_s + tab && e.states.contains(u"selected"_s);
        });
    }
    void post(const QByteArray &json) { QVERIFY(m_app->post(u"/event"_s, json).contains("\"ok\":true")); }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<Xvfb>(Xvfb::Options { 1280, 800, {}, {}, true });
        if (!m_display->ready())
            QSKIP("no Xvfb here");
        m_display->start(u"/usr/libexec/at-spi-bus-launcher"_s, { u"--launch-immediately"_s });
        QTest::qWait(300);
        m_app = std::make_unique<BrellApp>(*m_display, m_env);
        QVERIFY(m_app->healthy());
        post(
            R"({"id":"claude-a1","title":"Refactor the parser","status":"success","source":"claude","project":"tarnwick","subtitle":"Split the tokenizer"})");
        post(R"({"id":"t-run","title":"npm test","status":"running","source":"shell","project":"web"})");
        post("{\"id\":\"t-fail\",\"title\":\"Build failed\",\"status\":\"failure\",\"subtitle\":\"error: expected ;\","
             "\"project\":\"api\",\"url\":\"https://example.com/build/1\"}");
        QVERIFY(m_app->post(u"/open"_s, "{}").contains("true"));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        QVERIFY(shows(u"list item:Build failed"_s));
    }
    void cleanupTestCase()
    {
        m_app.reset();
        m_display.reset();
    }

    // Each tab pressed through AT-SPI shows its own content, and the tree
    // holds nothing of the other three.
    void eachTabHoldsOnlyWhatItShows_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        const QStringList placards { u"Nothing yet"_s, u"No agent sessions"_s, u"No repositories watched"_s,
            u"No dev servers listening"_s, u"Stop all"_s };
        QTest::newRow("Agents: the agent's row; its placard not, though other events exist")
            << u"Agents"_s << QStringList { u"list item:Refactor the parser"_s }
            << placards + QStringList { u"npm test"_s, u"Build failed"_s };
        QTest::newRow("CI: its placard, the hint as text")
            << u"CI"_s
            << QStringList { u"label:No repositories watched"_s, u"label:Settings → Integrations → GitHub Actions"_s }
            << QStringList { u"Refactor the parser"_s, u"npm test"_s, u"Nothing yet"_s, u"No dev servers listening"_s,
                   u"Stop all"_s };
        // Other tests' servers may be listed here: only what must be absent.
        QTest::newRow("Ports: nothing of the other tabs")
            << u"Ports"_s << QStringList {}
            << QStringList { u"Refactor the parser"_s, u"npm test"_s, u"Nothing yet"_s, u"No agent sessions"_s,
                   u"No repositories watched"_s, u"Stop all"_s };
        QTest::newRow("Activity: every event, no placard")
            << u"Activity"_s
            << QStringList { u"list item:Refactor the parser"_s, u"list item:npm test"_s, u"list item:Build failed"_s }
            << placards;
    }
    void eachTabHoldsOnlyWhatItShows()
    {
        QFETCH(QString, tab);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QVERIFY2(selectTab(tab), "the tab's action did not select it");
        for (const QString &wanted : present)
            QVERIFY2(shows(wanted), qPrintable(wanted));
        const QList<Element> elements = tree();
        for (const Element &e : elements) {
            QVERIFY2(!absent.contains(e.name), qPrintable(u"not on screen, yet in the tree: "_s + key(e)));
            // Everything in the tree is on screen and says what it is.
            QVERIFY2(e.states.contains(u"showing"_s), qPrintable(u"hidden, yet in the tree: "_s + key(e)));
            if (e.role != u"list"_s)
                QVERIFY2(!e.name.isEmpty(), qPrintable(u"unnamed "_s + e.role + u" in row "_s + e.row));
            QVERIFY2(e.role != u"push button"_s || e.actions.value(0) == u"Press"_s, qPrintable(key(e)));
            if (e.role == u"page tab"_s) {
                QCOMPARE(e.actions, QStringList { u"Press"_s });
                QVERIFY(e.states.contains(u"selectable"_s));
                QCOMPARE(e.states.contains(u"selected"_s), e.name == tab);
            }
        }
        m_display->keepScreenshot(m_display->screenshot(), u"a11y-"_s + tab);
    }

    // A row is its title with its subtitle; its buttons are there while a
    // screen reader listens, wherever the pointer is, named by their help
    // texts and told with the row's title. Dismiss pressed with the pointer
    // elsewhere dismisses the event, as a click does.
    void rowsAndTheirButtonsAreNamed()
    {
        QVERIFY(selectTab(u"Activity"_s));
        post(R"({"id":"t-lint","title":"Lint passed","status":"success","project":"docs"})");
        // On the header, inside the panel but on no row.
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"600"_s, u"12"_s }));
        Element row;
        QVERIFY(showsWhere([&](const Element &e) {
            if (key(e) == u"list item:Build failed"_s)
                row = e;
            return key(e) == u"push button:Dismiss"_s && e.row == u"Lint passed"_s;
        }));
        QCOMPARE(row.description, u"error: expected ;"_s);
        QCOMPARE(row.actions.value(0), u"Press"_s);
        const QString mute = u"push button:Mute api: no sounds or pop-ups, and it stays out of the notch"_s;
        QVERIFY(shows(mute, u"Build failed"_s));
        QVERIFY(shows(u"push button:Open"_s, u"Build failed"_s));
        for (const Element &e : tree()) {
            if (e.role == u"push button"_s && !e.row.isEmpty()) {
                QVERIFY2(e.states.contains(u"showing"_s), qPrintable(key(e)));
                QCOMPARE(e.description, e.row);
            }
        }

        QCOMPARE(press(u"push button"_s, u"Dismiss"_s, u"Lint passed"_s), u"Press"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!BrellApp::curl({ m_app->url(u"/events"_s) }).contains("t-lint"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!keys(tree()).contains(u"list item:Lint passed"_s), 10000);
        // The panel stayed open for the rest.
        QVERIFY(shows(u"list item:Build failed"_s));
    }

    // The header's state is text with a name: quiet hours, and paused, which
    // takes precedence; pressing the bell button through AT-SPI toggles it.
    void headerStateReadsAsText()
    {
        QVERIFY(!keys(tree()).contains(u"label:quiet hours"_s));
        // Quiet hours from this hour for two hours, written as another program would.
        const int hour = QTime::currentTime().hour();
        {
            QSettings prefs(m_env.configHome() + u"/tarnwick/dev.tarnwick.app.conf"_s, QSettings::IniFormat);
            prefs.setValue(u"quietHours"_s, true);
            prefs.setValue(u"quietFrom"_s, hour);
            prefs.setValue(u"quietTo"_s, (hour + 2) % 24);
        }
        QVERIFY(shows(u"label:quiet hours"_s));

        QCOMPARE(press(u"push button"_s, u"Pause notifications"_s), u"Press"_s);
        QVERIFY(shows(u"label:paused"_s));
        QVERIFY(shows(u"push button:Resume notifications"_s));
        QVERIFY(!keys(tree()).contains(u"label:quiet hours"_s));

        QCOMPARE(press(u"push button"_s, u"Resume notifications"_s), u"Press"_s);
        QVERIFY(shows(u"label:quiet hours"_s));
        QVERIFY(!keys(tree()).contains(u"label:paused"_s));

        // Quiet hours over: nothing is said, and events flash again.
        QSettings(m_env.configHome() + u"/tarnwick/dev.tarnwick.app.conf"_s, QSettings::IniFormat)
            .setValue(u"quietHours"_s, false);
        QTRY_VERIFY_WITH_TIMEOUT(!keys(tree()).contains(u"label:quiet hours"_s), 10000);
    }

    // A screen reader that kept hold of a Stop button while the user moved
    // to another tab presses it: nothing happens. Back on its tab, the same
    // press stops the server, as a click does.
    void hiddenStopStopsNothing()
    {
        Listener server(m_env.home() + u"/web"_s);
        if (server.port() == 0)
            QSKIP("no free loopback port from 1500 to 2499");
        QVERIFY(selectTab(u"Ports"_s));
        const QString row = u":%1 web"_s.arg(server.port());
        const QString stop = u"Stop process (SIGTERM)"_s;
        // The scanner looks every 5 seconds; the row counts once it names the
        // child's own pid (not one another process held the port with).
        const QString pid = u"pid %1"_s.arg(server.pid());
        QVERIFY2(
            showsWhere([&](const Element &e) { return key(e) == u"list item:"_s + row && e.description.endsWith(pid); },
                30000),
            "the scanner did not list the test's server with its pid");
        QVERIFY(shows(u"push button:"_s + stop, row));

        QCOMPARE(fixture({ u"press-hidden"_s, u"push button"_s, stop, u"--row"_s, row, u"--away"_s, u"Activity"_s }),
            "pressed Press");
        QTest::qWait(1500);
        QCOMPARE(server.process().state(), QProcess::Running);

        QVERIFY(selectTab(u"Ports"_s));
        QCOMPARE(press(u"push button"_s, stop, row), u"Press"_s);
        QTRY_COMPARE_WITH_TIMEOUT(server.process().state(), QProcess::NotRunning, 15000);
        QCOMPARE(server.process().exitCode(), SIGTERM);
    }

    // The banner over two servers left running shows only on the Ports tab;
    // a held "Stop all" pressed from another tab stops nothing, and on its
    // tab it stops both.
    void hiddenStopAllStopsNothing()
    {
        Orphan web(m_env.home() + u"/orphan-web"_s);
        Orphan api(m_env.home() + u"/orphan-api"_s);
        if (web.port() == 0 || api.port() == 0)
            QSKIP("no free loopback port from 1500 to 2499");
        QTRY_VERIFY(web.parent() > 0 && api.parent() > 0);
        if (web.parent() != 1 || api.parent() != 1)
            QSKIP("orphans here are adopted by a subreaper");
        QVERIFY(selectTab(u"Ports"_s));
        QVERIFY2(shows(u"push button:Stop all"_s, {}, 30000), "no banner over the two orphans");

        QVERIFY(selectTab(u"Activity"_s));
        QVERIFY(!keys(tree()).contains(u"push button:Stop all"_s));
        QVERIFY(selectTab(u"Ports"_s));
        QCOMPARE(
            fixture({ u"press-hidden"_s, u"push button"_s, u"Stop all"_s, u"--away"_s, u"CI"_s }), "pressed Press");
        QTest::qWait(1500);
        QVERIFY(web.running());
        QVERIFY(api.running());

        QVERIFY(selectTab(u"Ports"_s));
        QCOMPARE(press(u"push button"_s, u"Stop all"_s), u"Press"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!web.running() && !api.running(), 15000);
    }

    // Collapsed, the live event around the notch reads as its title with
    // its status and second line; nothing of the panel stays in the tree.
    void liveEventReadsAsItsTitle()
    {
        QVERIFY(m_app->post(u"/close"_s, "{}").contains("true"));
        post(R"({"id":"t-live","title":"Deploy to staging","status":"failure","source":"deploy","subtitle":"exit 2"})");
        QVERIFY(showsWhere([](const Element &e) {
            return key(e) == u"panel:Deploy to staging"_s && e.description == u"Failed · exit 2"_s;
        }));
        // The panel's page fades out after the close, and is on the screen
        // (and in the tree) until it has gone: the live event shows at once.
        const auto panelGone = [this] {
            const QStringList all = keys(tree());
            return !all.contains(u"page tab:Activity"_s) && !all.contains(u"list item:Build failed"_s);
        };
        QTRY_VERIFY_WITH_TIMEOUT(panelGone(), 10000);
    }
};

QTEST_GUILESS_MAIN(BrellAccessibilityTest)
#include "BrellAccessibilityTest.moc"
