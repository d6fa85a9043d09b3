#pragma once
// The agents' hook routes in process: a fresh environment, a store on a manual
// clock and its router, and posts that keep the answer (or its absence, while
// the route holds the request).

#include "Model/BrellState.h"
#include "Server/EventRouter.h"
#include "Support/Prefs.h"
#include "common/Fakes.h"
#include "common/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

struct HookCall {
    bool finished = false;
    QJsonObject body;
    // The open request while the route holds it.
    EventExchange *exchange = nullptr;
};

class HookRig {
public:
    HookRig()
    {
        Prefs::registerDefaults();
        state = std::make_unique<BrellState>(nullptr, nullptr, &clock);
        router = std::make_unique<EventRouter>(*state);
    }

    std::shared_ptr<HookCall> post(const QString &path, const QByteArray &body)
    {
        auto call = std::make_shared<HookCall>();
        EventServer::Request request;
        request.method = QStringLiteral("POST");
        request.path = path;
        request.headers = { { QStringLiteral("content-type"), QStringLiteral("application/json") },
            { QStringLiteral("host"), QStringLiteral("127.0.0.1:7777") } };
        request.body = body;
        auto *exchange = new EventExchange(request, [call](const std::optional<EventServer::Response> &response) {
            call->finished = true;
            call->exchange = nullptr;
            if (response)
                call->body = QJsonDocument::fromJson(response->body).object();
        });
        call->exchange = exchange;
        router->handle(exchange);
        return call;
    }
    std::shared_ptr<HookCall> post(const QString &path, const QJsonObject &body)
    {
        return post(path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // Whether the store holds an event with that id.
    bool shows(const QString &id) const
    {
        return std::any_of(
            state->events().begin(), state->events().end(), [&](const BrellEvent &e) { return e.id == id; });
    }

    TestEnv env;
    ManualClock clock;
    std::unique_ptr<BrellState> state;
    std::unique_ptr<EventRouter> router;
};
