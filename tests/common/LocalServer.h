#pragma once
// The local API served in process for tests: a fresh TestEnv, a store, its
// router and the server listening on a free loopback port.

#include "Model/BrellState.h"
#include "Server/EventRouter.h"
#include "Server/EventServer.h"
#include "common/TestEnv.h"

#include <QtTest/QTest>

class LocalServer {
public:
    explicit LocalServer(const Clock *clock = nullptr)
        : state(nullptr, nullptr, clock)
        , router(state)
    {
        server.setHandler([r = &router](EventExchange *exchange) { r->handle(exchange); });
    }
    LocalServer(const LocalServer &) = delete;
    LocalServer &operator=(const LocalServer &) = delete;

    // Whether the server came up on a free port and said it is listening.
    bool start()
    {
        bool ready = false;
        server.setOnStateChange([&ready](const std::optional<QString> &error) { ready = !error; });
        port = TestEnv::freePort();
        const bool listening = server.start(port) && QTest::qWaitFor([&ready] { return ready; });
        server.setOnStateChange({});
        return listening;
    }

    TestEnv env;
    BrellState state;
    EventRouter router;
    EventServer server;
    quint16 port = 0;
};
