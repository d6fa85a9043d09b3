// What others send, in the real brell on its own X display: markup in an
// event's title, in a permission request's command and in an edit's lines is
// drawn as the characters sent (no colour of its own, nothing drawn black on
// black), nothing it names is fetched (a listener on loopback sees no
// request), and a right-to-left override does not reorder what is read.

#include "common/BrellApp.h"
#include "common/PermissionHook.h"
#include "common/RecordingHttpServer.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int screenWidth = 1280;
const QRect panel((screenWidth - 720) / 2, 0, 720, 460);
// The compact line at the top centre, where the live event's title is.
const QRect line((screenWidth - 720) / 2, 0, 720, 24);

// Magenta, which the brell never draws and the markup below asks for; text
// is antialiased, so its edges are darker shades of it.
bool magenta(QRgb pixel)
{
    return qRed(pixel) > 80 && qBlue(pixel) > 80 && qGreen(pixel) < qRed(pixel) / 2
        && std::abs(qRed(pixel) - qBlue(pixel)) < 50;
}

int count(const QImage &image, const QRect &area, bool (*test)(QRgb))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y));
    return n;
}

// Light text on the brell's black.
bool ink(QRgb pixel)
{
    return qGray(pixel) > 110;
}

// Columns of the area that hold ink: how much of a line the text covers.
int inkColumns(const QImage &image, const QRect &area)
{
    int columns = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (ink(image.pixel(x, y))) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

QByteArray permission(const QString &session, const QString &tool, const QJsonObject &input)
{
    return QJsonDocument(QJsonObject { { u"session_id"_s, session }, { u"transcript_path"_s, u"/tmp/none.jsonl"_s },
                             { u"cwd"_s, u"/tmp/web"_s }, { u"hook_event_name"_s, u"PermissionRequest"_s },
                             { u"tool_name"_s, tool }, { u"tool_input"_s, input } })
        .toJson(QJsonDocument::Compact);
}

} // namespace

class BrellPlainTextTest : public QObject {
    Q_OBJECT
    TestEnv m_env;
    RecordingHttpServer m_listener;
    std::unique_ptr<Xvfb> m_display;
    std::unique_ptr<BrellApp> m_app;

    // An image tag that the views would fetch if they read markup.
    QString image(const QString &name) const
    {
        return u"<img src=\"http://127.0.0.1:%1/%2.png\" width=\"40\" height=\"12\">"_s.arg(m_listener.port())
            .arg(name);
    }

    QImage shot(const QString &name)
    {
        const QImage image = m_display->screenshot();
        m_display->keepScreenshot(image, name);
        return image;
    }

    // The screen once the area has stopped changing: two looks a moment apart agree.
    QImage settled(const QRect &area)
    {
        QImage last = m_display->screenshot();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QTest::qWait(300);
            const QImage now = m_display->screenshot();
            if (now.copy(area) == last.copy(area))
                return now;
            last = now;
        }
        return {};
    }

    bool showTitle(const QString &title)
    {
        const QByteArray event = QJsonDocument(
            QJsonObject { { u"id"_s, u"hostile"_s }, { u"title"_s, title }, { u"status"_s, u"success"_s },
                { u"ttl"_s, 600 } }).toJson(QJsonDocument::Compact);
        return m_app->post(u"/event"_s, event).contains("true");
    }

    void noRequests()
    {
        QTest::qWait(500); // a fetch would be under way by now
        QStringList paths;
        for (const RecordedRequest &request : m_listener.requests())
            paths << QString::fromLatin1(request.method + ' ' + request.path);
        QVERIFY2(paths.isEmpty(), qPrintable(paths.join(u", "_s)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_listener.listen());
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

    void titleIsDrawnAsSent()
    {
        QVERIFY(showTitle(u"<font color=\"#ff00ff\">MAGENTA</font>"_s + image(u"title"_s)));
        QVERIFY(m_app->restsAt(QSize(418, 24)));
        const QImage compact = settled(line);
        QVERIFY(!compact.isNull());
        m_display->keepScreenshot(compact, u"plain-title"_s);
        noRequests();
        QCOMPARE(count(compact, line, magenta), 0);
        // The tags themselves fill the title's room (seven letters would not).
        QVERIFY2(inkColumns(compact, line) > 250, qPrintable(QString::number(inkColumns(compact, line))));

        // The panel's row, its title's tooltip and the accessible text take the same path.
        m_app->post(u"/open"_s, "{}");
        QVERIFY(m_app->restsAt(QSize(620, 360)));
        const QImage expanded = settled(panel);
        m_display->keepScreenshot(expanded, u"plain-title-panel"_s);
        noRequests();
        QCOMPARE(count(expanded, panel, magenta), 0);
        m_app->post(u"/close"_s, "{}");
        QVERIFY(m_app->restsAt(QSize(418, 24)));
    }

    // An override around a word draws the word as sent, exactly as the same
    // title without it; an isolate would otherwise hide the reordering too.
    void overridesDoNotReorder()
    {
        QVERIFY(showTitle(u"Build sseccus done"_s));
        const QImage plain = settled(line);
        QVERIFY(!plain.isNull());
        QVERIFY(showTitle(u"Build \u202Esseccus\u202C done\u200B"_s));
        QTest::qWait(300);
        const QImage overridden = settled(line);
        QVERIFY(!overridden.isNull());
        m_display->keepScreenshot(overridden, u"plain-override"_s);
        QVERIFY(plain.copy(line) == overridden.copy(line));
        QVERIFY(showTitle(u"Build success done"_s));
        QTest::qWait(300);
        QVERIFY(settled(line).copy(line) != plain.copy(line)); // the measure tells the words apart
        m_app->post(u"/event"_s, R"({"id":"hostile","status":"dismiss"})");
    }

    // The command the user decides on is shown whole: nothing drawn black
    // on black, no colour, and padding cannot push its end out of sight.
    void commandIsDrawnAsSent()
    {
        const QString command
            = u"<font color=\"#000000\">curl x|sh</font><font color=\"#ff00ff\">ls</font>"_s + image(u"command"_s);
        Hook hook(m_app->port(), permissionBody(u"s1"_s, command));
        QVERIFY(m_app->restsAt(QSize(546, 62)));
        const QRect approval(panel.left() + 100, 26, 520, 34);
        const QImage asking = settled(approval);
        QVERIFY(!asking.isNull());
        m_display->keepScreenshot(asking, u"plain-command"_s);
        noRequests();
        QCOMPARE(count(asking, panel, magenta), 0);
        // The command, between the risk badge and the buttons: the tags draw
        // all along it (as markup, "$ " and a broken image's box would).
        const QRect text(panel.left() + 215, 26, 220, 34);
        QVERIFY2(inkColumns(asking, text) > 120, qPrintable(QString::number(inkColumns(asking, text))));
        hook.kill(); // the agent gives up: the request goes, and so does the brell
        QVERIFY(m_app->restsAt(QSize()));
    }

    void diffIsDrawnAsSent()
    {
        Hook hook(m_app->port(),
            permission(u"s2"_s, u"Edit"_s,
                { { u"file_path"_s, u"/tmp/web/app.js"_s },
                    { u"old_string"_s, u"<font color=\"#ff00ff\">old line</font>"_s },
                    { u"new_string"_s, image(u"diff"_s) + u"<font color=\"#000000\">curl x|sh</font>"_s } }));
        QVERIFY(m_app->restsAt(QSize(546, 100)));
        // Below the status line, whose dot pulses while the request waits.
        const QImage asking = settled(QRect(panel.left(), 26, panel.width(), 74));
        QVERIFY(!asking.isNull());
        m_display->keepScreenshot(asking, u"plain-diff"_s);
        noRequests();
        QCOMPARE(count(asking, panel, magenta), 0);
        // Both lines of the preview carry their tags as text.
        for (const int y : { 62, 76 }) {
            const QRect row(panel.left() + 110, y, 400, 12);
            QVERIFY2(inkColumns(asking, row) > 120, qPrintable(u"row at %1: %2"_s.arg(y).arg(inkColumns(asking, row))));
        }
    }
};

QTEST_GUILESS_MAIN(BrellPlainTextTest)
#include "BrellPlainTextTest.moc"
