#include "App/AppDelegate.h"

#include "Integrations/Agents/AgentHooks.h"
#include "Integrations/GitHub/GitHubAuth.h"
#include "Model/Api.h"
#include "Platform/Linux/LibsecretStore.h"
#include "Support/Prefs.h"
#include "Support/ProcessRunner.h"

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
    m_server.setOnStateChange([self](const std::optional<QString> &error) {
        if (!self)
            return;
        self->m_state.setServerError(error);
        Q_EMIT self->serverStateChanged(error);
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch()
{
    // 1. Preference defaults, before anything reads a preference.
    Prefs::registerDefaults();

    // 2. The store's callbacks into the shell.
    // (openSettings and refreshCI are installed with the settings window and
    // the GitHub monitor.)
    QPointer<AppDelegate> self(this);
    m_state.actions.refreshPorts = [self] {
        if (!self)
            return;
        QTimer::singleShot(0, self.data(), [self] {
            if (self->m_ports)
                self->m_ports->refresh();
        });
    };

    // 3. The local event API, and the agents' installed hooks pointed at it.
    startServer();
    AgentHooks::refresh(Api::effectivePort());

    // 4. Watchers.
    m_ports = std::make_unique<PortScanner>(&m_state);
    m_ports->start();
    startGitHub();
    startAwayWatcher();

    // 5. Greeting.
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
        AgentHooks::refresh(Api::effectivePort());
    }
    // Picks up changed repositories or token.
    if (m_github)
        m_github->start();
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
    AwayWatcher::Target target{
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
    hello.subtitle = QStringLiteral("Hover the notch \u00b7 \u2303\u2325Space");
    hello.status = QStringLiteral("success");
    hello.sound = false;
    m_state.ingest(hello);
}
