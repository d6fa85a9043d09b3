// opencode: Tarnwick's plugin file, and the events the plugin forwards (built
// from what opencode 1.19.5 reported in a recorded session) through the hook route.

#include "Integrations/Agents/OpenCode.h"

#include "common/Files.h"
#include "common/HookRig.h"
#include "common/StoreLookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString session = u"ses_d209c5745fferNFfFN0lQD56Pr"_s;
// The agent's name, a dash and the session id form the key of this session's event. The text of
// session is repeated here, so change both together.
const QString id = u"opencode-ses_d209c5745fferNFfFN0lQD56Pr"_s;

// The three common members go in last and replace any of the same name, so a caller can't override
// them. The last part of the directory, web, is the title sessionIsLive expects.
QJsonObject forwarded(const QString &type, QJsonObject members = {})
{
    members.insert(u"type"_s, type);
    members.insert(u"sessionID"_s, session);
    members.insert(u"directory"_s, u"/home/dev/web"_s);
    return members;
}

// The permission.asked event's properties, as opencode sent them for a shell command.
QJsonObject shellPermission()
{
    return forwarded(u"permission"_s,
        { { u"permission"_s, u"bash"_s }, { u"patterns"_s, QJsonArray { u"echo ran > oc-ran.txt"_s } },
            { u"metadata"_s, QJsonObject { { u"command"_s, u"echo ran > oc-ran.txt"_s } } },
            { u"always"_s, QJsonArray { u"echo *"_s } } });
}

} // namespace

class OpenCodeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HookRig> rig;

    std::shared_ptr<HookCall> post(const QJsonObject &body) { return rig->post(u"/hooks/opencode"_s, body); }

private Q_SLOTS:
    // QtTest runs init and cleanup around each data row too, so no session or open request carries
    // over from one answer to the next.
    void init() { rig = std::make_unique<HookRig>(); }
    void cleanup() { rig.reset(); }

    void sessionIsLive()
    {
        post(forwarded(u"prompt"_s, { { u"text"_s, u"RUN echo ran > oc-ran.txt"_s } }));
        BrellEvent e = eventById(*rig->state, id);
        QCOMPARE(e.source, u"opencode"_s);
        QCOMPARE(e.title, u"web"_s);
        QCOMPARE(e.status, EventStatus::running);
        QCOMPARE(e.subtitle, u"“RUN echo ran > oc-ran.txt”"_s);
        // A tool event rewrites the subtitle of the session already shown. Only the file name of
        // filePath is used: /home/dev/web/src/app.ts becomes app.ts.
        post(forwarded(u"tool"_s,
            { { u"tool"_s, u"edit"_s },
                { u"input"_s,
                    QJsonObject { { u"filePath"_s, u"/home/dev/web/src/app.ts"_s }, { u"oldString"_s, u"a"_s },
                        { u"newString"_s, u"b"_s } } } }));
        QCOMPARE(eventById(*rig->state, id).subtitle, u"Editing app.ts"_s);
        // idle marks the session as succeeded but leaves it in view; it takes end to remove it.
        post(forwarded(u"idle"_s));
        QCOMPARE(eventById(*rig->state, id).status, EventStatus::success);
        post(forwarded(u"end"_s));
        QVERIFY(!rig->shows(id));
    }

    void permissionAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("response");
        QTest::newRow("allow is once") << int(ApprovalAnswer::allow) << u"once"_s;
        QTest::newRow("always takes opencode's own patterns") << int(ApprovalAnswer::always) << u"always"_s;
        QTest::newRow("deny is reject") << int(ApprovalAnswer::deny) << u"reject"_s;
    }
    void permissionAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QString, response);
        const auto call = post(shellPermission());
        // The reply is held back until someone answers, so the call must still be open here. It
        // must be finished directly after answer, with no event loop run in between.
        QVERIFY(!call->finished);
        QCOMPARE(eventById(*rig->state, id).status, EventStatus::waiting);
        QCOMPARE(eventById(*rig->state, id).subtitle, u"$ echo ran > oc-ran.txt"_s);
        QVERIFY(rig->state->approvals().value(id).canAlways);
        rig->clock.advance(2);
        rig->state->answer(id, static_cast<ApprovalAnswer>(answer));
        QVERIFY(call->finished);
        // The whole body is compared, so an extra member in the reply would fail as well.
        QCOMPARE(call->body, QJsonObject({ { u"response"_s, response } }));
    }

    // Answered in opencode itself, the plugin lets its request go: the brell
    // stops waiting and says where it was answered.
    void answeredInOpencode()
    {
        const auto call = post(shellPermission());
        QVERIFY(call->exchange);
        call->exchange->cancel();
        // The cancel may take effect only once events are processed, so this check is retried
        // while the event loop runs.
        QTRY_VERIFY(rig->state->approvals().isEmpty());
        QCOMPARE(eventById(*rig->state, id).subtitle, u"Answered in the terminal"_s);
    }

    // The plugin's lasting request stays open while opencode runs; its end
    // ends the session.
    void presenceEndsTheSession()
    {
        post(forwarded(u"prompt"_s, { { u"text"_s, u"hello"_s } }));
        // alive gets no reply; the open request itself shows that opencode is running. No end
        // event is posted here, so the cancel alone has to remove the session.
        const auto call = post(forwarded(u"alive"_s));
        QVERIFY(call->exchange);
        QVERIFY(!call->finished);
        QVERIFY(rig->shows(id));
        call->exchange->cancel();
        QTRY_VERIFY(!rig->shows(id));
    }

    void pluginFile()
    {
        QCOMPARE(OpenCode::pluginPath(), rig->env.configHome() + u"/opencode/plugin/tarnwick.js"_s);
        QVERIFY(!OpenCode::isInstalled());
        // install and uninstall return a value that tests true on failure, so the negation here
        // means success.
        QVERIFY(!OpenCode::install(7777));
        QVERIFY(OpenCode::isInstalled());
        const QByteArray source = readBytes(OpenCode::pluginPath());
        QVERIFY(source.contains("const endpoint = \"http://127.0.0.1:7777/hooks/opencode\";"));
        QVERIFY(source.contains("export const Tarnwick"));
        // Installing over its own file replaces it, which is how a changed port reaches the
        // plugin.
        QVERIFY(!OpenCode::install(8123));
        QVERIFY(readBytes(OpenCode::pluginPath()).contains("127.0.0.1:8123/hooks/opencode"));
        QVERIFY(!OpenCode::uninstall());
        QVERIFY(!QFile::exists(OpenCode::pluginPath()));

        // A plugin of that name that is not Tarnwick's stays as it is.
        writeBytes(OpenCode::pluginPath(), "export const Mine = async () => ({});\n");
        // Both calls must report failure, and the bytes compared below must be untouched.
        QVERIFY(OpenCode::install(7777));
        QVERIFY(OpenCode::uninstall());
        QCOMPARE(readBytes(OpenCode::pluginPath()), QByteArray("export const Mine = async () => ({});\n"));
    }
};

QTEST_GUILESS_MAIN(OpenCodeTest)
#include "OpenCodeTest.moc"
