/*
 * Answers questions about other applications' windows from a cached copy of what the GNOME Shell
 * extension reports, and hands them to a second DesktopWindows while the extension is silent.
 * State arrives as D-Bus maps, whole through GetState or in part through StateChanged, and both
 * end in apply, which updates the cache. setAnswering is the one switch between the two sources,
 * and the queries test its flag first. A full reply is applied before the switch is turned on, so
 * listeners find a filled cache when the signals go out. Requests to the shell leave through send,
 * which does not wait for an answer.
 */
#include "Platform/Wayland/GnomeShellWindows.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

// The threshold is warning, so the debug lines below show only when this category is turned on
// through Qt's logging rules.
Q_LOGGING_CATEGORY(lcGnomeShell, "tarnwick.desktop", QtWarningMsg)

const QString GnomeShellWindows::busName = QStringLiteral("dev.tarnwick.app");
const QString GnomeShellWindows::objectPath = QStringLiteral("/dev/tarnwick/Shell");
const QString GnomeShellWindows::interfaceName = QStringLiteral("dev.tarnwick.Shell");
const QString GnomeShellWindows::extensionUuid = QStringLiteral("tarnwick@tarnwick.dev");

namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");
// The shell answers in milliseconds; a hung shell must not hang the brell.
constexpr int callTimeoutMs = 1000;

// A map nested in a D-Bus message arrives as an undecoded QDBusArgument and has to be cast; one
// already decoded is taken as it is. Any other value gives an empty map.
QVariantMap toMap(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

QRect toRect(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The signature is checked before reading, because an argument of another shape yields no
    // usable numbers. The null QRect returned instead is empty, which isFullScreen and
    // activeWindowArea take as "no monitor".
    if (argument.currentSignature() != QLatin1String("(iiii)"))
        return {};
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

// Missing keys fall back to 0, false or an empty list. An id of 0 therefore means that the map
// named no window, and toWindows leaves such entries out.
GnomeShellWindows::Window toWindow(const QVariantMap &map)
{
    GnomeShellWindows::Window window;
    window.id = map.value(QStringLiteral("id")).toULongLong();
    window.ids = map.value(QStringLiteral("ids")).toStringList();
    window.pid = map.value(QStringLiteral("pid")).toInt();
    window.x11Window = map.value(QStringLiteral("x11")).toUInt();
    window.wayland = map.value(QStringLiteral("wayland")).toBool();
    return window;
}

QList<GnomeShellWindows::Window> toWindows(const QVariant &value)
{
    QList<GnomeShellWindows::Window> windows;
    if (!value.canConvert<QDBusArgument>())
        return windows;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("aa{sv}"))
        return windows;
    argument.beginArray();
    while (!argument.atEnd()) {
        QVariantMap map;
        argument >> map;
        if (const GnomeShellWindows::Window window = toWindow(map); window.id != 0)
            windows.append(window);
    }
    argument.endArray();
    return windows;
}

} // namespace

// The result is not null when the shell runs but the extension is silent: it then works through
// the fallback until a signal leads to a successful refresh. Signals emitted in here reach no
// caller yet, so the first state has to be read through the getters.
std::unique_ptr<GnomeShellWindows> GnomeShellWindows::create(
    const QDBusConnection &bus, DesktopWindows &fallback, bool xwayland, QObject *parent)
{
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(shellService))
        return nullptr;
    std::unique_ptr<GnomeShellWindows> windows(new GnomeShellWindows(bus, fallback, xwayland, parent));
    // The extension learns the name's owner from the bus a moment after the
    // claim: until then it refuses us.
    for (int attempt = 0; attempt < 10 && !windows->m_answering; ++attempt) {
        const QDBusMessage reply = windows->call(QStringLiteral("GetState"));
        if (reply.type() == QDBusMessage::ReplyMessage) {
            windows->apply(toMap(reply.arguments().value(0)));
            windows->setAnswering(true);
        } else if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
            // Only a refusal is worth repeating. Other errors end the loop after one call, so a
            // hung shell costs one callTimeoutMs and not ten.
            break;
        } else {
            QThread::msleep(50);
        }
    }
    return windows;
}

GnomeShellWindows::GnomeShellWindows(
    const QDBusConnection &bus, DesktopWindows &fallback, bool xwayland, QObject *parent)
    : DesktopWindows(parent)
    , m_bus(bus)
    , m_fallback(fallback)
    , m_xwayland(xwayland)
{
    // Another instance may hold the name; the extension then answers it alone.
    if (!m_bus.registerService(busName))
        qCWarning(lcGnomeShell, "cannot claim %s on the session bus", qPrintable(busName));
    // Connected through the shell's name: reports from any other sender are
    // dropped by the bus library, whatever they claim.
    m_bus.connect(
        shellService, objectPath, interfaceName, QStringLiteral("StateChanged"), this, SLOT(stateChanged(QVariantMap)));
    // The slot takes none of the signal's arguments: whichever extension changed, the state is
    // simply asked for again.
    m_bus.connect(
        shellService, shellPath, extensionsInterface, QStringLiteral("ExtensionStateChanged"), this, SLOT(refresh()));
    m_shellWatcher = new QDBusServiceWatcher(shellService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_shellWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &newOwner) {
            // A new shell shares nothing with the old one, so the cache is dropped even when the
            // name passes straight to a new owner.
            setAnswering(false);
            if (!newOwner.isEmpty())
                refresh();
        });
    // The fallback goes on reporting while the extension answers. Its signals count only while it
    // is the source, or listeners would get two views mixed together.
    connect(&m_fallback, &DesktopWindows::fullScreenChanged, this, [this] {
        if (!m_answering)
            updateFullScreen();
    });
    connect(&m_fallback, &DesktopWindows::activeWindowChanged, this, [this] {
        if (!m_answering)
            Q_EMIT activeWindowChanged();
    });
}

GnomeShellWindows::~GnomeShellWindows()
{
    // The extension gives the clock back once the name goes; say it at once.
    if (m_answering && m_clockAside)
        send(QStringLiteral("SetClockAside"), { false });
    // Has to come after the send above: the extension obeys only the name's owner, and messages on
    // one connection keep their order.
    m_bus.unregisterService(busName);
}

// Blocks the calling thread, which only create does; later on, refresh asks for the same state
// without stopping the event loop.
QDBusMessage GnomeShellWindows::call(const QString &method, const QVariantList &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(shellService, objectPath, interfaceName, method);
    message.setArguments(arguments);
    return m_bus.call(message, QDBus::Block, callTimeoutMs);
}

void GnomeShellWindows::send(const QString &method, const QVariantList &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(shellService, objectPath, interfaceName, method);
    message.setArguments(arguments);
    m_bus.call(message, QDBus::NoBlock);
}

void GnomeShellWindows::refresh()
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(shellService, objectPath, interfaceName, QStringLiteral("GetState"));
    // The watcher is a child of this object, so a reply still open at destruction is not delivered
    // to a dead receiver.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            setAnswering(false);
            return;
        }
        // Coming from silence, apply fills the cache quietly and setAnswering then sends one round
        // of signals. When the extension was answering already, apply emits the changes itself and
        // setAnswering returns at once.
        apply(toMap(reply.arguments().value(0)));
        setAnswering(true);
    });
}

void GnomeShellWindows::setAnswering(bool answering)
{
    if (answering == m_answering)
        return;
    // Set before anything below, because watchPointer, isFullScreen and overviewShown all read it.
    m_answering = answering;
    if (answering) {
        // What the extension keeps for us, since it forgets it with every new owner.
        if (m_clockAside)
            send(QStringLiteral("SetClockAside"), { true });
        watchPointer(m_pointerAreas);
    } else {
        // The top bar's height is left as it is, since topBarHeight hides it while nobody answers.
        // A pointer that was inside has to be reported as gone, because no report of its leaving
        // will come any more.
        m_active.reset();
        m_windows.clear();
        m_overview = false;
        if (m_pointerInside) {
            m_pointerInside = false;
            Q_EMIT pointerInsideChanged(false);
        }
    }
    qCDebug(lcGnomeShell, "the GNOME Shell extension %s", answering ? "answers" : "does not answer");
    updateFullScreen();
    Q_EMIT answeringChanged(answering);
    Q_EMIT activeWindowChanged();
    Q_EMIT topBarChanged();
    Q_EMIT overviewChanged(overviewShown());
}

void GnomeShellWindows::stateChanged(const QVariantMap &changes)
{
    // The first word of an extension that has just come (enabled, or the
    // shell restarted): ask for the whole state.
    if (!m_answering) {
        refresh();
        return;
    }
    apply(changes);
}

// Takes whole and partial states alike: a missing key leaves its field alone, whereas an empty
// "active" map says that no window is in front.
void GnomeShellWindows::apply(const QVariantMap &state)
{
    if (const auto active = state.constFind(QStringLiteral("active")); active != state.cend()) {
        const QVariantMap map = toMap(*active);
        if (map.isEmpty()) {
            m_active.reset();
        } else {
            Active now;
            now.window = toWindow(map);
            now.title = map.value(QStringLiteral("title")).toString();
            now.fullScreen = map.value(QStringLiteral("fullScreen")).toBool();
            now.frame = toRect(map.value(QStringLiteral("frame")));
            now.monitor = toRect(map.value(QStringLiteral("monitor")));
            m_active = now;
        }
        if (m_answering) {
            updateFullScreen();
            Q_EMIT activeWindowChanged();
        }
    }
    if (const auto windows = state.constFind(QStringLiteral("windows")); windows != state.cend())
        m_windows = toWindows(*windows);
    if (const auto topBar = state.constFind(QStringLiteral("topBar")); topBar != state.cend()) {
        m_topBar = topBar->toInt();
        if (m_answering)
            Q_EMIT topBarChanged();
    }
    if (const auto overview = state.constFind(QStringLiteral("overview")); overview != state.cend()) {
        m_overview = overview->toBool();
        if (m_answering)
            Q_EMIT overviewChanged(m_overview);
    }
    if (const auto inside = state.constFind(QStringLiteral("pointerInside")); inside != state.cend()) {
        // A report can still be on its way when the areas are withdrawn; with no areas set, the
        // pointer is inside nothing.
        const bool now = inside->toBool() && !m_pointerAreas.isEmpty();
        if (now != m_pointerInside) {
            m_pointerInside = now;
            if (m_answering)
                Q_EMIT pointerInsideChanged(now);
        }
    }
}

void GnomeShellWindows::updateFullScreen()
{
    const bool fullScreen = isFullScreen();
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    Q_EMIT fullScreenChanged(fullScreen);
}

bool GnomeShellWindows::isFullScreen() const
{
    if (!m_answering)
        return m_fallback.isFullScreen();
    // Full screen counts on the watched screen: the active window's monitor
    // holds its centre (or the shell told no monitor).
    return m_active && m_active->fullScreen
        && (!m_screen || m_active->monitor.isEmpty() || m_active->monitor.contains(m_screen->center()));
}

bool GnomeShellWindows::isFrontmost(const QString &app) const
{
    if (!m_answering)
        return m_fallback.isFrontmost(app);
    return m_active && belongsTo(m_active->window.ids, app);
}

// Both sources are told, so that the fallback judges by the same screen when it takes over.
void GnomeShellWindows::watchScreen(const QRect &deviceGeometry)
{
    m_screen = deviceGeometry;
    m_fallback.watchScreen(deviceGeometry);
    updateFullScreen();
}

bool GnomeShellWindows::hasWindow(const QString &app) const
{
    if (!m_answering)
        return m_fallback.hasWindow(app);
    return std::any_of(
        m_windows.cbegin(), m_windows.cend(), [&](const Window &window) { return belongsTo(window.ids, app); });
}

// True means that the request was sent, not that the window came to the front.
bool GnomeShellWindows::activate(const QString &app, const QString &hint)
{
    if (!m_answering)
        return m_fallback.activate(app, hint);
    bool numeric = false;
    // A hint that is not a plain number fails to parse and leaves the choice to the order of use.
    // The number 0 must not match either, since toWindow gives it to windows without an X11 id.
    const quint32 x11Window = hint.toUInt(&numeric);
    const Window *chosen = nullptr;
    const Window *own = nullptr;
    // The list comes in the order the windows were used, last first.
    for (const Window &window : m_windows) {
        if (!belongsTo(window.ids, app))
            continue;
        if (!chosen)
            chosen = &window;
        if (numeric && x11Window != 0 && window.x11Window == x11Window) {
            own = &window;
            break;
        }
    }
    if (own)
        chosen = own;
    if (!chosen)
        return false;
    qCDebug(
        lcGnomeShell, "activating %s of %s", own ? "the sender's own window" : "the window used last", qPrintable(app));
    send(QStringLiteral("Activate"), { QVariant::fromValue(qulonglong(chosen->id)) });
    return true;
}

std::optional<QRect> GnomeShellWindows::activeWindowArea() const
{
    if (!m_answering)
        return m_fallback.activeWindowArea();
    if (!m_active || m_active->monitor.isEmpty())
        return std::nullopt;
    return m_active->monitor;
}

void GnomeShellWindows::watchPointer(const QList<QRect> &areas)
{
    m_pointerAreas = areas;
    // Sent in an X11 session too: the extension keeps its banners below them.
    if (!m_answering)
        return;
    QDBusArgument rects;
    // Naming the element type lets an empty list go out with the proper signature, a(iiii), which
    // is how areas are withdrawn.
    rects.beginArray(QMetaType::fromType<QRect>());
    for (const QRect &area : areas) {
        rects.beginStructure();
        rects << area.x() << area.y() << area.width() << area.height();
        rects.endStructure();
    }
    rects.endArray();
    send(QStringLiteral("WatchPointer"), { QVariant::fromValue(rects) });
}

std::optional<int> GnomeShellWindows::topBarHeight() const
{
    if (!m_answering)
        return std::nullopt;
    return m_topBar;
}

// Remembered even while nobody answers, so that setAnswering can send it later. Only true needs
// sending then, as the extension starts afresh with each owner.
void GnomeShellWindows::setClockAside(bool aside)
{
    if (aside == m_clockAside)
        return;
    m_clockAside = aside;
    if (m_answering)
        send(QStringLiteral("SetClockAside"), { aside });
}
