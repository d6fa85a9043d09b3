// The brell as a user sees it: the real application on its own X display,
// measured in screenshots and driven with the pointer and with curl.

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "common/BrellApp.h"
#include "common/PermissionHook.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QRgb orange = 0xFF6A1A;
constexpr QRgb green = 0x34C759;
constexpr int screenWidth = 1280;
// The panel's area at the top centre.
const QRect panel((screenWidth - 720) / 2, 0, 720, 460);

QByteArray permission(const QString &session, const QString &tool, const QJsonObject &input)
{
    return QJsonDocument(QJsonObject { { u"session_id"_s, session }, { u"transcript_path"_s, u"/tmp/none.jsonl"_s },
                             { u"cwd"_s, u"/tmp/web"_s }, { u"hook_event_name"_s, u"PermissionRequest"_s },
                             { u"tool_name"_s, tool }, { u"tool_input"_s, input } })
        .toJson(QJsonDocument::Compact);
}

} // namespace

class BrellScreenTest : public QObject {
    Q_OBJECT
    TestEnv m_env;
    std::unique_ptr<Xvfb> m_display;
    std::unique_ptr<BrellApp> m_app;

    QImage shot(const QString &name)
    {
        const QImage image = m_display->screenshot();
        m_display->keepScreenshot(image, name);
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<Xvfb>(Xvfb::Options { screenWidth, 800, {}, {}, true });
        QVERIFY(m_display->ready());
        m_app = std::make_unique<BrellApp>(*m_display, m_env);
        QVERIFY(m_app->healthy());
    }
    void cleanupTestCase()
    {
        m_app.reset();
        m_display.reset();
    }

    // A finished event with a subtitle, "Done" in green. Not the greeting:
    // it shows for 5 s from the start, which a loaded machine may spend
    // before the first screenshot.
    void finishedWithSubtitle()
    {
        m_app->post(u"/event"_s,
            R"({"id":"done","title":"Tarnwick is on","status":"success","subtitle":"Hover the notch","ttl":600})");
        QVERIFY(m_app->restsAt(QSize(418, 52)));
        // The content fades in after the shape has its size.
        QTRY_VERIFY_WITH_TIMEOUT(BrellApp::hasColour(m_display->screenshot(), panel, green), 15000);
        shot(u"finished"_s);
    }

    void idleDrawsNothing()
    {
        m_app->post(u"/clear"_s, "{}");
        QVERIFY(m_app->restsAt(QSize()));
        const QImage image = shot(u"idle"_s);
        QVERIFY(!BrellApp::hasColour(image, panel, 0x000000));
    }

    void running()
    {
        m_app->post(u"/event"_s,
            R"({"id":"build","title":"npm run build","status":"running","source":"shell","progress":0.4})");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        shot(u"running"_s);
    }

    // Outside the outline the pointer belongs to whatever lies beneath.
    void clicksOutsideReachBelow()
    {
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"640"_s, u"200"_s }));
        const QByteArray where = m_display->run(u"xdotool"_s, { u"getmouselocation"_s });
        const QByteArray ours = m_display->run(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Tarnwick$"_s }).trimmed();
        QVERIFY(!ours.isEmpty());
        const QByteArray window = where.mid(where.indexOf("window:") + 7).trimmed();
        QVERIFY2(!ours.split('\n').contains(window), where.constData());
    }

    void hoverExpandsAndLeavingCollapses()
    {
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"640"_s, u"10"_s }));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        shot(u"expanded-by-hover"_s);
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"100"_s, u"700"_s }));
        QVERIFY(m_app->restsAt(QSize(418, 24)));
    }

    void openFromTheClient()
    {
        m_app->post(u"/open"_s, "{}");
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        shot(u"expanded"_s);
        m_app->post(u"/close"_s, "{}");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        m_app->post(u"/event"_s, R"({"id":"build","status":"dismiss"})");
    }

    // A request from the real hook command: the brell asks, a click on the
    // orange Allow (after the guard time) answers, and curl prints the decision.
    void askingAndAllowByClick()
    {
        Hook hook(m_app->port(), permissionBody(u"s1"_s, u"make deploy"_s));
        QVERIFY(m_app->restsAt(QSize(546, 62)));
        // With a display the request is held for the user.
        QVERIFY(hook.running());
        QTRY_VERIFY_WITH_TIMEOUT(BrellApp::hasColour(m_display->screenshot(), panel, orange), 15000);
        const auto allow = BrellApp::centreOf(shot(u"asking"_s), panel, orange);
        QVERIFY(allow);
        QTest::qWait(800);
        // Its tooltip shows below the outline, outside the brell's shape.
        QVERIFY(m_display->xdotool({ u"mousemove"_s, QString::number(allow->x()), QString::number(allow->y()) }));
        const QRect belowOutline(allow->x() - 80, 63, 200, 40);
        const auto tooltipShown = [&] {
            const QImage image = m_display->screenshot();
            for (int y = belowOutline.top(); y <= belowOutline.bottom(); ++y)
                for (int x = belowOutline.left(); x <= belowOutline.right(); ++x)
                    if (qRed(image.pixel(x, y)) > 230 && qGreen(image.pixel(x, y)) > 230
                        && qBlue(image.pixel(x, y)) > 230)
                        return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(tooltipShown(), 15000);
        shot(u"asking-tooltip"_s);
        QVERIFY(m_display->xdotool({ u"click"_s, u"1"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(!hook.running(), 15000);
        const QByteArray decision = hook.output();
        QVERIFY2(decision.contains("\"behavior\":\"allow\""), decision.constData());
        QVERIFY(m_display->xdotool({ u"mousemove"_s, u"100"_s, u"700"_s }));
    }

    void askingWithADiff()
    {
        Hook hook(m_app->port(),
            permission(u"s2"_s, u"Edit"_s,
                { { u"file_path"_s, u"/tmp/web/app.js"_s }, { u"old_string"_s, u"const a = 1;"_s },
                    { u"new_string"_s, u"const a = 2;\nconst b = 3;"_s } }));
        QVERIFY(m_app->restsAt(QSize(546, 114)));
        QTRY_VERIFY_WITH_TIMEOUT(BrellApp::hasColour(m_display->screenshot(), panel, orange), 15000);
        shot(u"asking-diff"_s);
    }

    // One instance: a second start finds the first, asks it to expand and leaves.
    void secondStartHandsOver()
    {
        QProcess second;
        QProcessEnvironment env = m_app->process().processEnvironment();
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("TARNWICK_BIN") + u"/tarnwick"_s, {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second.readAllStandardError()).trimmed(),
            u"tarnwick: already running on port %1"_s.arg(m_app->port()));
        QVERIFY(m_app->restsAt(QSize(620, 360)));
    }
};

QTEST_GUILESS_MAIN(BrellScreenTest)
#include "BrellScreenTest.moc"
