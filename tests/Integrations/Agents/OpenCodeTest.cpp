// opencode: Tarnwick's plugin file, and the events the plugin forwards (built
// from what opencode 1.19.5 reported in a recorded session) through the hook route.

#include "Integrations/Agents/OpenCode.h"

#include "Model/BrellState.h"
#include "Server/EventRouter.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/Files.h"
#include "common/StoreLookup.h"
#include "common/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Call {
    bool finished = false;
    QJsonObject body;
};

const QString session = u"ses_d209c5745fferNFfFN0lQD56Pr"_s;
const QString id = u"opencode-ses_d209c5745fferNFfFN0lQD56Pr"_s;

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
    return forwarded(u"permission"_s, {{u"permission"_s, u"bash"_s},
                                       {u"patterns"_s, QJsonArray{u"echo ran > oc-ran.txt"_s}},
                                       {u"metadata"_s, QJsonObject{{u"command"_s, u"echo ran > oc-ran.txt"_s}}},
                                       {u"always"_s, QJsonArray{u"echo *"_s}}});
}

} // namespace

class OpenCodeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    ManualClock clock;
    std::unique_ptr<BrellState> state;
    std::unique_ptr<EventRouter> router;

    std::pair<std::shared_ptr<Call>, EventExchange *> post(const QJsonObject &body)
    {
        auto call = std::make_shared<Call>();
        EventServer::Request request;
        request.method = u"POST"_s;
        request.path = u"/hooks/opencode"_s;
        request.headers = {{u"content-type"_s, u"application/json"_s}, {u"host"_s, u"127.0.0.1:7777"_s}};
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        auto *exchange = new EventExchange(request, [call](const std::optional<EventServer::Response> &response) {
            call->finished = true;
            if (response)
                call->body = QJsonDocument::fromJson(response->body).object();
        });
        router->handle(exchange);
        return {call, call->finished ? nullptr : exchange};
    }
    bool sessionShown() const
    {
        return std::any_of(state->events().begin(), state->events().end(), [](const BrellEvent &e) { return e.id == id; });
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        Prefs::registerDefaults();
        clock = ManualClock();
        state = std::make_unique<BrellState>(nullptr, nullptr, &clock);
        router = std::make_unique<EventRouter>(*state);
    }
    void cleanup()
    {
        router.reset();
        state.reset();
        env.reset();
    }

    void sessionIsLive()
    {
        post(forwarded(u"prompt"_s, {{u"text"_s, u"RUN echo ran > oc-ran.txt"_s}}));
        BrellEvent e = eventById(*state, id);
        QCOMPARE(e.source, u"opencode"_s);
        QCOMPARE(e.title, u"web"_s);
        QCOMPARE(e.status, EventStatus::running);
        QCOMPARE(e.subtitle, u"“RUN echo ran > oc-ran.txt”"_s);
        post(forwarded(u"tool"_s, {{u"tool"_s, u"edit"_s},
                                   {u"input"_s, QJsonObject{{u"filePath"_s, u"/home/dev/web/src/app.ts"_s},
                                                            {u"oldString"_s, u"a"_s}, {u"newString"_s, u"b"_s}}}}));
        QCOMPARE(eventById(*state, id).subtitle, u"Editing app.ts"_s);
        post(forwarded(u"idle"_s));
        QCOMPARE(eventById(*state, id).status, EventStatus::success);
        post(forwarded(u"end"_s));
        QVERIFY(!sessionShown());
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
        const auto [call, exchange] = post(shellPermission());
        QVERIFY(!call->finished);
        QCOMPARE(eventById(*state, id).status, EventStatus::waiting);
        QCOMPARE(eventById(*state, id).subtitle, u"$ echo ran > oc-ran.txt"_s);
        QVERIFY(state->approvals().value(id).canAlways);
        clock.advance(2);
        state->answer(id, static_cast<ApprovalAnswer>(answer));
        QVERIFY(call->finished);
        QCOMPARE(call->body, QJsonObject({{u"response"_s, response}}));
    }

    // Answered in opencode itself, the plugin lets its request go: the brell
    // stops waiting and says where it was answered.
    void answeredInOpencode()
    {
        auto [call, exchange] = post(shellPermission());
        QVERIFY(exchange);
        exchange->cancel();
        QTRY_VERIFY(state->approvals().isEmpty());
        QCOMPARE(eventById(*state, id).subtitle, u"Answered in the terminal"_s);
    }

    // The plugin's lasting request stays open while opencode runs; its end
    // ends the session.
    void presenceEndsTheSession()
    {
        post(forwarded(u"prompt"_s, {{u"text"_s, u"hello"_s}}));
        auto [call, exchange] = post(forwarded(u"alive"_s));
        QVERIFY(exchange);
        QVERIFY(!call->finished);
        QVERIFY(sessionShown());
        exchange->cancel();
        QTRY_VERIFY(!sessionShown());
    }

    void pluginFile()
    {
        QCOMPARE(OpenCode::pluginPath(), env->configHome() + u"/opencode/plugin/tarnwick.js"_s);
        QVERIFY(!OpenCode::isInstalled());
        QVERIFY(!OpenCode::install(7777));
        QVERIFY(OpenCode::isInstalled());
        const QByteArray source = readBytes(OpenCode::pluginPath());
        QVERIFY(source.contains("const endpoint = \"http://127.0.0.1:7777/hooks/opencode\";"));
        QVERIFY(source.contains("export const Tarnwick"));
        QVERIFY(!OpenCode::install(8123));
        QVERIFY(readBytes(OpenCode::pluginPath()).contains("127.0.0.1:8123/hooks/opencode"));
        QVERIFY(!OpenCode::uninstall());
        QVERIFY(!QFile::exists(OpenCode::pluginPath()));

        // A plugin of that name that is not Tarnwick's stays as it is.
        writeBytes(OpenCode::pluginPath(), "export const Mine = async () => ({});\n");
        QVERIFY(OpenCode::install(7777));
        QVERIFY(OpenCode::uninstall());
        QCOMPARE(readBytes(OpenCode::pluginPath()), QByteArray("export const Mine = async () => ({});\n"));
    }
};

QTEST_GUILESS_MAIN(OpenCodeTest)
#include "OpenCodeTest.moc"
