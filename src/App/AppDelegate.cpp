#include "App/AppDelegate.h"

#include "Integrations/Agents/AgentHooks.h"
#include "Integrations/GitHub/GitHubAuth.h"
#include "Model/Api.h"
#include "Platform/Linux/LibsecretStore.h"
#include "Support/Prefs.h"
#include "Support/ProcessRunner.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <memory>

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_state(&m_sounds, &m_frontmost)
    , m_router(m_state)
{
    // The server's wiring is made once; startServer() only (re)starts the listener.
    QPointer<AppDelegate> self(this);
    m_router.onPush = [self](const QString &folder, const QString &agent) {
        if (self && self->m_github)
            self->m_github->watchPush(folder, agent);
    };
    m_server.setHandler([self](EventExchange *exchange) {
        if (self)
            self->m_router.handle(exchange);
    });
    // Reports that arrive together reach the views as one change.
    m_server.setBatchScope([self](const std::function<void()> &deliver) {
        if (!self)
            return deliver();
        const BrellState::Batch batch(self->m_state);
        deliver();
    });
    m_server.setOnStateChange([self](const std::optional<QString> &error) {
        if (!self)
            return;
        self->m_state.setServerError(error);
        Q_EMIT self->serverStateChanged(error);
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch(const std::function<void()> &createViews)
{
    // 1. Preference defaults, before anything reads a preference.
    Prefs::registerDefaults();

    // 2. The store's callbacks into the shell (refreshCI comes with the
    // GitHub monitor, openSettings with the desktop controls).
    QPointer<AppDelegate> self(this);
    m_state.actions.refreshPorts = [self] {
        if (!self)
            return;
        QTimer::singleShot(0, self.data(), [self] {
            if (self->m_ports)
                self->m_ports->rescan();
        });
    };

    // 3. The brell's window, when there is a display.
    if (createViews)
        createViews();

    // 4. The local event API, and the agents' installed hooks pointed at it.
    startServer();
    // The Unix socket is what SSH tunnels forward: only this user can reach it.
    if (QString error; !m_server.listenLocal(Api::localSocketPath(), &error))
        std::fprintf(stderr, "tarnwick: no local socket (%s); the API is on the TCP port only\n", qPrintable(error));
    refreshAgentHooks();

    // 5. Watchers.
    m_ports = std::make_unique<PortScanner>(&m_state);
    m_ports->start();
    startGitHub();
    startAwayWatcher();

    // 6. Greeting.
    greet();
}

void AppDelegate::startServer()
{
    const int port = Api::effectivePort();
    QString error;
    if (m_server.start(port, &error)) {
        m_runningPort = port;
        m_state.setServerError(std::nullopt);
    } else {
        m_state.setServerError(error);
        Q_EMIT serverStateChanged(error);
    }
}

void AppDelegate::restartServices()
{
    // A healthy server on the same port keeps running.
    if (Api::effectivePort() != m_runningPort || m_state.serverError()) {
        startServer();
        refreshAgentHooks();
    }
    // Picks up changed repositories or token.
    if (m_github)
        m_github->start();
}

void AppDelegate::setInteractive(bool interactive)
{
    m_router.setHoldsApprovals(interactive);
}

void AppDelegate::refreshAgentHooks()
{
    if (!AgentHooks::refresh(Api::effectivePort()).codexTrustLost)
        return;
    EventPayload notice;
    notice.id = QStringLiteral("codex-hooks");
    notice.source = QStringLiteral("custom");
    notice.title = QStringLiteral("Codex hooks updated");
    notice.subtitle = QStringLiteral("Run /hooks in Codex to trust them again");
    notice.status = QStringLiteral("info");
    m_state.ingest(notice);
}

void AppDelegate::startGitHub()
{
    GitHubMonitor::Services services;
    services.runner = std::make_shared<SystemProcessRunner>();
    // The lookup runs on a worker thread and may outlive this object at exit:
    // it owns what it uses.
    services.token = [secrets = std::make_shared<LibsecretStore>(), runner = services.runner] {
        return GitHubAuth::token(secrets.get(), *runner);
    };
    m_github = std::make_unique<GitHubMonitor>(m_state, std::move(services));
    QPointer<GitHubMonitor> github(m_github.get());
    m_state.actions.refreshCI = [github] {
        if (github)
            QMetaObject::invokeMethod(github, &GitHubMonitor::poll, Qt::QueuedConnection);
    };
    m_github->start();
}

void AppDelegate::startAwayWatcher()
{
    m_sessionEvents = std::make_unique<DBusSessionEvents>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    m_idle = std::make_unique<X11IdleTime>();
    QPointer<BrellState> state(&m_state);
    AwayWatcher::Target target {
        [state] {
            if (state)
                state->markAway();
        },
        [state] {
            if (state)
                state->markBack();
        },
        [state](const QDateTime &now) {
            if (state)
                state->nudgeWaiting(now);
        },
    };
    m_away = std::make_unique<AwayWatcher>(std::move(target), m_sessionEvents.get(), m_idle.get());
}

void AppDelegate::greet()
{
    EventPayload hello;
    hello.id = QStringLiteral("tarnwick-hello");
    hello.source = QStringLiteral("custom");
    hello.title = QStringLiteral("Tarnwick is on");
    hello.subtitle = QStringLiteral("Hover the notch \u00b7 ") + m_state.shortcutKey(ShortcutActions::Action::toggle);
    hello.status = QStringLiteral("success");
    hello.sound = false;
    m_state.ingest(hello);
}

void AppDelegate::sendTest()
{
    EventPayload payload;
    payload.id = QStringLiteral("test-%1").arg(QDateTime::currentSecsSinceEpoch());
    payload.source = QStringLiteral("shell");
    payload.title = QStringLiteral("npm run build");
    payload.status = QStringLiteral("running");
    m_state.ingest(payload);

    // One timer per step, owned by this object: nothing runs once it is gone.
    for (int step = 1; step <= 5; ++step) {
        QTimer::singleShot(600 * step, this, [this, payload, step]() mutable {
            payload.progress = step / 5.0;
            m_state.ingest(payload);
            if (step < 5)
                return;
            payload.status = QStringLiteral("success");
            payload.subtitle = QStringLiteral("Built in 3s \u00b7 12 files");
            payload.progress = std::nullopt;
            m_state.ingest(payload);
        });
    }
}

void AppDelegate::quit()
{
    QCoreApplication::quit();
}
