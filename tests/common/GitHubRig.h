/*
 * Points the monitor at the in-process API through a preference, and gives it a manual clock and a
 * token callback that counts its calls. A test sets up `api` and `clock`, runs `cycle()`, then
 * reads the outcome from the store with `event()` and `ids()`.
 */
#pragma once
// A store, a fake GitHub API and a monitor wired to them, for the monitor's tests.

#include "Integrations/GitHub/GitHubMonitor.h"
#include "Model/BrellState.h"
#include "Support/Prefs.h"
#include "common/FakeGitHub.h"
#include "common/Fakes.h"
#include "common/TestEnv.h"

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>

struct GitHubRig {
    explicit GitHubRig(std::optional<QString> token = QStringLiteral("t0ken-secret"),
        std::chrono::milliseconds timeout = std::chrono::seconds(15))
        : state(nullptr, nullptr, &clock)
    {
        Prefs::setValue(Prefs::Keys::githubApiBase, api.base());
        GitHubMonitor::Services services;
        services.clock = &clock;
        services.token = [this, token] {
            ++lookups;
            return token;
        };
        services.requestTimeout = timeout;
        monitor = std::make_unique<GitHubMonitor>(state, services);
    }

    // One poll to its end.
    bool cycle()
    {
        // The spy must exist before `poll()`, or a poll that finishes at once would be missed. The
        // wait ends after 10 seconds, sooner than the default 15-second request timeout, so tests
        // of stalled requests need a shorter one.
        QSignalSpy done(monitor.get(), &GitHubMonitor::pollFinished);
        monitor->poll();
        return done.count() == 1 || done.wait(10000);
    }

    std::optional<BrellEvent> event(const QString &id) const
    {
        for (const BrellEvent &e : state.events()) {
            if (e.id == id)
                return e;
        }
        return std::nullopt;
    }

    QList<qint64> ids() const
    {
        QList<qint64> out;
        for (const CIRun &r : state.ciRuns())
            out.append(r.id);
        return out;
    }

    TestEnv env;
    ManualClock clock;
    FakeGitHub api;
    BrellState state;
    std::atomic<int> lookups { 0 };
    // Last, so it is destroyed before the store, clock and counter it uses.
    std::unique_ptr<GitHubMonitor> monitor;
};
