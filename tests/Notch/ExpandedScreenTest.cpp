// The expanded panel on a real display: the real application under Xvfb,
// fixture events posted through the API, screenshots of every tab, clicks
// that dismiss an event and stop a dev server of the test's own, and the row
// under the pointer staying put while new events arrive. Rows are found
// through the accessibility tree (AT-SPI), as a screen reader finds them.

#include "common/BrellApp.h"
#include "common/Listener.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QtTest/QTest>

#include <csignal>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Where things are on a 1280-wide screen: the 620-wide panel from x 330, its
// content inset by 12 and padded by 14.
constexpr int panelLeft = 330;
constexpr int panelWidth = 620;
constexpr int tabsY = 45;
constexpr int firstRowY = 87;
constexpr int rowButtonX = panelLeft + panelWidth - 12 - 14 - 10 - 12;
// Inside the panel but off its list: the header beside the notch.
constexpr int awayX = 600;
constexpr int awayY = 12;

} // namespace

class ExpandedScreenTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<Xvfb> m_display;
    std::unique_ptr<BrellApp> m_app;

    void post(const QByteArray &json) { QVERIFY(m_app->post(u"/event"_s, json).contains("\"ok\":true")); }
    QStringList eventIds() const
    {
        QStringList ids;
        const QJsonArray events
            = QJsonDocument::fromJson(BrellApp::curl({ m_app->url(u"/events"_s) })).object()[u"events"].toArray();
        for (const QJsonValue &e : events)
            ids.append(e[u"id"].toString());
        return ids;
    }
    bool pointAt(QPoint at) const
    {
        return m_display->xdotool({ u"mousemove"_s, QString::number(at.x()), QString::number(at.y()) });
    }
    void click(int x, int y)
    {
        QVERIFY(pointAt({ x, y }));
        QTest::qWait(300);
        QVERIFY(m_display->xdotool({ u"click"_s, u"1"_s }));
        QTest::qWait(400);
    }
    // One wheel notch down over the list.
    void scrollDown()
    {
        QVERIFY(pointAt({ 640, firstRowY + 100 }));
        QVERIFY(m_display->xdotool({ u"click"_s, u"5"_s }));
    }
    // The screen box of a shown row, or of its button, from the accessibility
    // tree (tests/Notch/fixtures/rows.py); empty when it does not show in time.
    QRect row(const QString &name, const QStringList &options = {}, int seconds = 20) const
    {
        const QList<QByteArray> box
            = rows(QStringList { name, u"--seconds"_s, QString::number(seconds) } + options, seconds).split(' ');
        if (box.size() != 4)
            return {};
        return QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
    }
    // The box once two looks a moment apart agree: a wheel notch scrolls
    // the list in an animation. Empty when it does not come to rest.
    QRect restingRow(const QString &name, const QStringList &options = {}) const
    {
        QElapsedTimer clock;
        clock.start();
        QRect last = row(name, options);
        while (clock.elapsed() < 20000) {
            QTest::qWait(100);
            const QRect now = row(name, options, 2);
            if (now.isValid() && now == last)
                return now;
            last = now;
        }
        return {};
    }
    bool rowGone(const QString &name) const
    {
        return rows({ name, u"--gone"_s, u"--seconds"_s, u"20"_s }, 20) == "gone";
    }
    QByteArray rows(const QStringList &arguments, int seconds) const
    {
        return m_display
            ->run(u"/usr/bin/python3"_s,
                QStringList { qEnvironmentVariable("TARNWICK_SOURCE") + u"/tests/Notch/fixtures/rows.py"_s }
                    + arguments,
                (seconds + 10) * 1000)
            .trimmed();
    }
    // A tooltip's white box in the area: a run of white pixels no text makes.
    static bool tooltipIn(const QImage &shot, const QRect &area)
    {
        const QRect r = area & shot.rect();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            int run = 0;
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = shot.pixel(x, y);
                run = qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) >= 250 ? run + 1 : 0;
                if (run >= 30)
                    return true;
            }
        }
        return false;
    }
    // Pure black pixels along a row of the screen: the panel's width there.
    static int blackWidth(const QImage &shot, int y)
    {
        int count = 0;
        for (int x = 0; x < shot.width(); ++x)
            count += shot.pixel(x, y) == qRgb(0, 0, 0);
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDir().mkpath(m_env.home() + u"/web"_s);
        m_display = std::make_unique<Xvfb>(Xvfb::Options { 1280, 800, {}, {}, true });
        if (!m_display->ready())
            QSKIP("no Xvfb here");
        // The accessibility bus, before the application asks for it.
        m_display->start(u"/usr/libexec/at-spi-bus-launcher"_s, { u"--launch-immediately"_s });
        QTest::qWait(300);
        m_app = std::make_unique<BrellApp>(*m_display, m_env);
        QVERIFY(m_app->healthy());
    }
    void cleanupTestCase()
    {
        m_app.reset();
        m_display.reset();
    }

    void activityTab()
    {
        post(R"({"id":"t-run","title":"npm test","status":"running","source":"shell","project":"web"})");
        post(
            R"({"id":"t-done","title":"Migration finished","status":"success","subtitle":"12 tables in 3.2 s","project":"web"})");
        post("{\"id\":\"t-fail\",\"title\":\"Build failed\",\"status\":\"failure\",\"subtitle\":\"error: expected "
             ";\",\"url\":\"https://example.com/build/1\"}");
        post(R"({"id":"t-up","title":"Upload","status":"running","progress":0.4,"source":"deploy"})");
        QVERIFY(m_app->post(u"/open"_s, "{}").contains("true"));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        QVERIFY(row(u"Upload"_s).isValid());
        const QImage shot = m_display->screenshot();
        m_display->keepScreenshot(shot, u"expanded-activity"_s);
        // The expanded outline is 620 wide below its top corners; the rows
        // are not black, so look at the header line beside the wordmark.
        QVERIFY2(blackWidth(shot, 20) >= panelWidth - 2 * 12 - 80, "the expanded panel is not on screen");
        QCOMPARE(shot.pixel(640, 700), qRgb(0x4a, 0x78, 0xa8));
    }

    void dismissButtonRemovesTheEvent()
    {
        // The newest event is the first row; hovering it shows its buttons.
        QCOMPARE(eventIds().first(), u"t-up"_s);
        QVERIFY(pointAt({ 600, firstRowY }));
        QVERIFY(row(u"Upload"_s, { u"--button"_s, u"Dismiss"_s }).isValid());
        click(rowButtonX, firstRowY);
        QTRY_VERIFY_WITH_TIMEOUT(!eventIds().contains(u"t-up"_s), 15000);
        QVERIFY(eventIds().contains(u"t-run"_s));
    }

    // A new event arrives at the top of the list. With the pointer on a row,
    // that row (and the dismiss button under the pointer) stays where it is
    // and the new row waits above, out of view; with the pointer elsewhere
    // and the list at its top, the new row shows first.
    void newRowKeepsTheRowUnderThePointer_data()
    {
        QTest::addColumn<bool>("hovering");
        QTest::newRow("pointer off the list: the new row shows at the top") << false;
        QTest::newRow("pointer on a row: the row stays under it") << true;
    }
    void newRowKeepsTheRowUnderThePointer()
    {
        QFETCH(bool, hovering);
        const QString tag = hovering ? u"b"_s : u"a"_s;
        const auto title = [&](const QString &what) { return what + u' ' + tag; };
        // The list is at its top (nothing scrolled it) and the pointer is
        // away while the rows come in: the newest shows first.
        QVERIFY(pointAt({ awayX, awayY }));
        for (int i = 1; i <= 8; ++i)
            post(u"{\"id\":\"fill-%1-%2\",\"title\":\"Fill %1 %2\",\"status\":\"success\"}"_s.arg(tag).arg(i).toUtf8());
        const QRect top = restingRow(title(u"Fill"_s) + u" 8"_s, { u"--in-view"_s });
        QVERIFY(top.isValid());

        // The third row; its dismiss button shows once the pointer is on it.
        const QString aimed = title(u"Fill"_s) + u" 6"_s;
        QRect before;
        if (hovering) {
            before = row(aimed, { u"--in-view"_s });
            QVERIFY(pointAt({ rowButtonX, before.center().y() }));
            const QRect dismiss = row(aimed, { u"--button"_s, u"Dismiss"_s });
            QVERIFY(dismiss.isValid());
            QVERIFY(pointAt(dismiss.center()));
        }

        post(u"{\"id\":\"new-%1\",\"title\":\"New %1\",\"status\":\"success\"}"_s.arg(tag).toUtf8());
        if (!hovering) {
            // The rows below make way in an animation: measure them at rest.
            const QRect fresh = restingRow(title(u"New"_s));
            QVERIFY(fresh.isValid());
            QCOMPARE(fresh.top(), top.top());
            QCOMPARE(restingRow(title(u"Fill"_s) + u" 8"_s).top(), top.top() + top.height() + 4);
            return;
        }
        // The list makes rows only as they come into view, so the new one
        // may not be made at all: wait for the store, then give the list a
        // few frames to take the change.
        QTRY_VERIFY_WITH_TIMEOUT(eventIds().contains(u"new-b"_s), 15000);
        QTest::qWait(300);
        m_display->keepScreenshot(m_display->screenshot(), u"expanded-new-row-while-hovering"_s);
        QCOMPARE(restingRow(aimed).top(), before.top());
        QCOMPARE(rows({ title(u"New"_s), u"--gone"_s, u"--in-view"_s, u"--seconds"_s, u"2"_s }, 2), "gone");
        // The click lands on the row aimed at, not on the one pushed under it.
        QVERIFY(m_display->xdotool({ u"click"_s, u"1"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(!eventIds().contains(u"fill-b-6"_s), 15000);
        const QStringList ids = eventIds();
        QVERIFY(ids.contains(u"fill-b-7"_s));
        QVERIFY(ids.contains(u"fill-b-5"_s));
        QVERIFY(ids.contains(u"new-b"_s));
    }

    void agentsAndCiTabs()
    {
        post(
            R"({"id":"claude-s1","title":"Refactor the parser","status":"success","source":"claude","project":"tarnwick","subtitle":"Split the tokenizer from the parser and added tests for quoted strings and escaped newlines, then removed the old code that nothing called any more"})");
        click(panelLeft + 145, tabsY);
        QVERIFY(row(u"Refactor the parser"_s).isValid());
        const QImage agents = m_display->screenshot();
        m_display->keepScreenshot(agents, u"expanded-agents"_s);
        click(panelLeft + 209, tabsY);
        const QImage ci = m_display->screenshot();
        m_display->keepScreenshot(ci, u"expanded-ci"_s);
        // Different tabs draw different content.
        QVERIFY(agents != ci);
    }

    // Stop on a server's row sends SIGTERM to that server and to nothing
    // else: a second server of the test's own runs on, and the row goes.
    void stopButtonEndsThatServer()
    {
        // The bystander first, so that its row lies above the target's (lower
        // pid and port): when the target's row goes, no other Stop button
        // slides under the pointer with a tooltip of its own.
        Listener bystander(m_env.home() + u"/api"_s);
        Listener target(m_env.home() + u"/web"_s);
        if (target.port() == 0 || bystander.port() == 0)
            QSKIP("no free loopback port from 1500 to 2499");
        click(panelLeft + 269, tabsY);
        const QString name = u":%1 web"_s.arg(target.port());
        const QStringList stop { u"--detail"_s, u"pid %1"_s.arg(target.pid()), u"--button"_s,
            u"Stop process (SIGTERM)"_s };
        // The scanner looks every 5 seconds; the row counts once it names the
        // child's own pid (not one another process held the port with).
        QVERIFY2(row(name, stop, 30).isValid(), "the scanner did not list the test's server with its pid");
        QVERIFY(row(u":%1 api"_s.arg(bystander.port()), { u"--detail"_s, u"pid %1"_s.arg(bystander.pid()) }).isValid());
        m_display->keepScreenshot(m_display->screenshot(), u"expanded-ports"_s);
        // Other servers on this machine may list first: scroll it into view.
        const QStringList inView = stop + QStringList { u"--in-view"_s };
        QRect button = row(name, inView, 2);
        for (int notch = 0; notch < 10 && !button.isValid(); ++notch) {
            scrollDown();
            if (restingRow(name, stop).isValid())
                button = row(name, inView, 2);
        }
        QVERIFY(button.isValid());
        // Its tooltip shows while the pointer rests on it, and goes with the click.
        QVERIFY(pointAt(button.center()));
        const QRect around(button.center().x() - 160, button.top() - 40, 320, button.height() + 80);
        QTRY_VERIFY_WITH_TIMEOUT(tooltipIn(m_display->screenshot(), around), 5000);
        m_display->keepScreenshot(m_display->screenshot(), u"port-stop-tooltip"_s);
        QVERIFY(m_display->xdotool({ u"click"_s, u"1"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(!tooltipIn(m_display->screenshot(), around), 5000);

        QTRY_COMPARE_WITH_TIMEOUT(target.process().state(), QProcess::NotRunning, 15000);
        QCOMPARE(target.process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(target.process().exitCode(), SIGTERM);
        // The row goes once the process has, well before the next regular scan.
        QCOMPARE(rows({ name, u"--gone"_s, u"--seconds"_s, u"3"_s }, 3), QByteArray("gone"));
        QCOMPARE(bystander.process().state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(ExpandedScreenTest)
#include "ExpandedScreenTest.moc"
