#include "App/AppDelegate.h"

#include "Model/Api.h"
#include "Support/Prefs.h"

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_state(&m_sounds, &m_frontmost)
    , m_router(m_state)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch()
{
    // 1. Preference defaults, before anything reads a preference.
    Prefs::registerDefaults();

    // 2. The store's callbacks into the shell.
    // (openSettings, refreshPorts and refreshCI are installed with the settings
    // window, the port scanner and the GitHub monitor.)

    // 3. The local event API.
    startServer();

    // 4. Watchers. The tick drives the reminders of waiting agents.
    connect(&m_tick, &QTimer::timeout, this, &AppDelegate::tick);
    m_tick.start(tickSeconds * 1000);

    // 5. Greeting.
    greet();
}

void AppDelegate::startServer()
{
    QPointer<AppDelegate> self(this);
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
    if (Api::effectivePort() != m_runningPort || m_state.serverError())
        startServer();
}

void AppDelegate::tick()
{
    m_state.nudgeWaiting(m_state.now());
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
