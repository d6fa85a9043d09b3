/*
 * Tracks KWin's windows by loading JavaScript into the compositor and having it call back over
 * D-Bus. create records KWin's unique bus name, exports the object and loads the tracker script,
 * whose reports fill the window list, the active window and the pointer state; queries read that
 * cache and do not ask KWin. Callbacks count only when they come from the recorded owner.
 * Activation runs a separate short script in a numbered slot, which is unloaded when it reports or
 * its timer runs out. When KWin's owner changes, forget empties the cache and reload tries the
 * tracker again until a deadline.
 */
#include "Platform/Wayland/KWinScriptWindows.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString objectPath = QStringLiteral("/dev/tarnwick/KWinWindows");
const QString objectInterface = QStringLiteral("dev.tarnwick.KWinWindows");
// KWin answers in milliseconds; a hung compositor must not hang the brell.
constexpr int callTimeoutMs = 2000;
// How long an activation script may stay loaded without reporting back; its slot's timer then
// unloads it.
constexpr int activationTimeoutMs = 5000;

// A JavaScript string literal of `value` (JSON's is one).
QString jsString(const QString &value)
{
    // Konsole becomes ["Konsole"], and cutting the first and last character leaves the quoted
    // string. The JSON writer escapes quotes and backslashes, so a value cannot end the literal
    // early.
    return QString::fromUtf8(QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).sliced(1).chopped(1));
}

// What both scripts start with: where to report, and the names that changed
// between KWin 5.27 (clients) and Plasma 6 (windows).
QString prelude(const QString &service)
{
    // The values are filled in already quoted, so the places for them carry no quotes of their
    // own. Callers pass the connection's unique name as the service, which brings the reports to
    // this very connection.
    return QStringLiteral(R"JS("use strict";
var report = { service: %1, path: %2, iface: %3 };
var plasma6 = typeof workspace.windowList === "function";
function windows() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
function activeWindow() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
function text(value) { return value === undefined || value === null ? "" : String(value); }
function send(method) {
    var args = [report.service, report.path, report.iface, method];
    for (var i = 1; i < arguments.length; ++i)
        args.push(arguments[i]);
    callDBus.apply(null, args);
}
)JS")
        .arg(jsString(service), jsString(objectPath), jsString(objectInterface));
}

// Reports every normal window as it comes and goes, and the active one with
// its full-screen state and geometry whenever either changes.
const char trackerScript[] = R"JS(
var watched = null;
function sendActive() {
    var w = activeWindow();
    if (!w) {
        send("activeChanged", "", "", "", false, 0, 0, 0, 0);
        return;
    }
    var g = w.frameGeometry;
    send("activeChanged", text(w.internalId), text(w.resourceClass), text(w.desktopFileName), !!w.fullScreen,
         Math.round(g.x), Math.round(g.y), Math.round(g.width), Math.round(g.height));
}
function follow(w) {
    if (watched) {
        try {
            watched.fullScreenChanged.disconnect(sendActive);
            watched.frameGeometryChanged.disconnect(sendActive);
        } catch (e) {
        }
    }
    watched = w || null;
    if (watched) {
        watched.fullScreenChanged.connect(sendActive);
        watched.frameGeometryChanged.connect(sendActive);
    }
}
function added(w) {
    if (w && w.normalWindow)
        send("windowAdded", text(w.internalId), text(w.resourceClass), text(w.desktopFileName));
}
function removed(w) {
    if (w)
        send("windowRemoved", text(w.internalId));
}
(plasma6 ? workspace.windowAdded : workspace.clientAdded).connect(added);
(plasma6 ? workspace.windowRemoved : workspace.clientRemoved).connect(removed);
(plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(function (w) {
    follow(w);
    sendActive();
});
windows().forEach(added);
follow(activeWindow());
sendActive();
)JS";

// Follows the cursor against the areas we watch (asked for with a call that
// we answer when they change) and reports entering and leaving them. KWin
// moves the cursor whatever window is under it; XWayland sees it only over
// X11 windows.
const char pointerScript[] = R"JS(
var pointer = { generation: -1, areas: [], inside: null };
function judgePointer() {
    if (pointer.generation < 0)
        return;
    var p = workspace.cursorPos;
    var inside = pointer.areas.some(function (a) {
        return p.x >= a[0] && p.y >= a[1] && p.x < a[0] + a[2] && p.y < a[1] + a[3];
    });
    if (inside !== pointer.inside) {
        pointer.inside = inside;
        send("pointerInside", pointer.generation, inside);
    }
}
function askPointerAreas() {
    callDBus(report.service, report.path, report.iface, "pointerAreas", pointer.generation, function (answer) {
        var next = JSON.parse(answer);
        if (next.generation !== pointer.generation) {
            pointer.generation = next.generation;
            pointer.areas = next.areas;
            pointer.inside = null;
            judgePointer();
        }
        askPointerAreas();
    });
}
workspace.cursorPosChanged.connect(judgePointer);
askPointerAreas();
)JS";

// Activates the window with internal id `target` and reports whether it was
// there; a window of the first of `preferredPids` that has one goes first,
// unless `target` is of that process.
const char activationScript[] = R"JS(
var found = null;
var ofPid = null;
var rank = preferredPids.length;
windows().forEach(function (w) {
    if (text(w.internalId) === target)
        found = w;
    var at = w.normalWindow ? preferredPids.indexOf(w.pid) : -1;
    if (at >= 0 && at < rank) {
        ofPid = w;
        rank = at;
    }
});
if (ofPid && !(found && found.pid === ofPid.pid))
    found = ofPid;
if (found) {
    if (found.minimized)
        found.minimized = false;
    if (plasma6)
        workspace.activeWindow = found;
    else
        workspace.activeClient = found;
}
send("activationDone", slot, found !== null);
)JS";

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

} // namespace

QString KWinScriptWindows::activationName(int slot)
{
    return QStringLiteral("tarnwick-activate-%1").arg(slot);
}

std::unique_ptr<KWinScriptWindows> KWinScriptWindows::create(const QDBusConnection &bus, QObject *parent)
{
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(kwinService);
    if (!owner.isValid() || owner.value().isEmpty())
        return nullptr;
    std::unique_ptr<KWinScriptWindows> windows(new KWinScriptWindows(bus, parent));
    // Has to be set before any report is handled: the tracker reports as soon as it starts, and
    // fromKWin turns everything away while the owner is unknown.
    windows->m_kwinOwner = owner.value();
    if (!windows->m_files.isValid()
        || !windows->m_bus.registerObject(objectPath, windows.get(), QDBusConnection::ExportScriptableSlots))
        return nullptr;
    if (!windows->loadTracker())
        return nullptr;
    return windows;
}

KWinScriptWindows::KWinScriptWindows(const QDBusConnection &bus, QObject *parent)
    : DesktopWindows(parent)
    , m_bus(bus)
{
    // A slot's timer runs from the loading of its script until the script reports or the time is
    // up. isActive therefore also tells whether the slot may still be taken.
    for (int slot = 0; slot < activationSlots; ++slot) {
        m_unloadTimers[slot].setSingleShot(true);
        m_unloadTimers[slot].setInterval(activationTimeoutMs);
        connect(&m_unloadTimers[slot], &QTimer::timeout, this, [this, slot] { unload(activationName(slot)); });
    }
    m_pointerWait.setSingleShot(true);
    // Limits how long a pointerAreas call is held. When it fires, held calls are answered with
    // unchanged areas and the script asks again.
    m_pointerWait.setInterval(pointerAreasWaitMs);
    connect(&m_pointerWait, &QTimer::timeout, this, &KWinScriptWindows::answerPointerAreas);
    // A KWin that restarts (a crash, `kwin_wayland --replace`) has lost our
    // script: load it into the new one, once it has its scripting object.
    m_reloadTimer.setInterval(250);
    // The timer repeats, but reload starts it afresh after a failed attempt, so the 250 ms count
    // from the end of that attempt and not from its beginning.
    connect(&m_reloadTimer, &QTimer::timeout, this, &KWinScriptWindows::reload);
    m_watcher = new QDBusServiceWatcher(kwinService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &newOwner) {
            // Window ids belong to the KWin that has gone. Clearing first means that listeners see
            // no window and no full screen even if no new KWin follows.
            forget();
            m_kwinOwner = newOwner;
            m_reloadTimer.stop();
            if (newOwner.isEmpty())
                return;
            m_reloadDeadline.setRemainingTime(reloadPatienceMs);
            reload();
        });
}

void KWinScriptWindows::reload()
{
    QString why;
    if (loadTracker(&why)) {
        m_reloadTimer.stop();
        return;
    }
    if (!m_reloadDeadline.hasExpired()) {
        m_reloadTimer.start();
        return;
    }
    m_reloadTimer.stop();
    std::fprintf(stderr,
        "tarnwick: KWin restarted and took no window script within %d s (%s): full screen and Go to "
        "terminal see only X11 windows until it restarts again\n",
        reloadPatienceMs / 1000, qPrintable(why));
}

KWinScriptWindows::~KWinScriptWindows()
{
    // Without an owner there is no KWin to hold scripts. The unload calls do not wait, so a slow
    // compositor does not delay quitting.
    if (!m_kwinOwner.isEmpty()) {
        unload(trackerName);
        for (int slot = 0; slot < activationSlots; ++slot)
            if (m_unloadTimers[slot].isActive())
                unload(activationName(slot));
    }
    m_bus.unregisterObject(objectPath);
}

// An empty optional means that the call failed or timed out. An invalid QVariant inside it means
// that the call worked but returned nothing, so callers that care only about success test
// has_value.
std::optional<QVariant> KWinScriptWindows::callScripting(
    const QString &method, const QVariantList &arguments, QString *why) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (why)
            *why = reply.errorMessage();
        return std::nullopt;
    }
    return reply.arguments().value(0);
}

// Does not wait, so the name may still be taken right afterwards; unloadAndWait is for loading the
// same name again.
void KWinScriptWindows::unload(const QString &name) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kwinService, scriptingPath, scriptingInterface, QStringLiteral("unloadScript"));
    call.setArguments({ name });
    m_bus.call(call, QDBus::NoBlock);
}

void KWinScriptWindows::unloadAndWait(const QString &name) const
{
    // KWin deletes an unloaded script on its next pass; until then the name
    // is taken and loading it again is refused.
    if (!callScripting(QStringLiteral("unloadScript"), { name }).value_or(false).toBool())
        return;
    // Bounds the polling, not a single call, which may block for up to callTimeoutMs by itself. A
    // failed isScriptLoaded call counts as "not loaded" and ends the wait.
    const QDeadlineTimer deadline(1000);
    while (!deadline.hasExpired() && callScripting(QStringLiteral("isScriptLoaded"), { name }).value_or(false).toBool())
        QThread::msleep(5);
}

bool KWinScriptWindows::loadTracker(QString *why)
{
    // A copy an earlier run left loaded (it crashed, or KWin outlived it)
    // reports to a name that is gone; activation scripts it left are spent.
    unloadAndWait(trackerName);
    for (int slot = 0; slot < activationSlots; ++slot)
        unload(activationName(slot));
    const QString path = m_files.filePath(QStringLiteral("windows.js"));
    // The prelude goes first because both parts use its send and report. It is written anew at
    // each load.
    if (!writeFile(
            path, prelude(m_bus.baseService()) + QString::fromUtf8(trackerScript) + QString::fromUtf8(pointerScript)))
        return false;
    const auto id = callScripting(QStringLiteral("loadScript"), { path, QString(trackerName) }, why);
    // A negative number is a refusal although the D-Bus call itself went through, so both cases
    // are tested.
    if (!id || id->toInt() < 0) {
        if (why && id)
            *why = QStringLiteral("the script was refused");
        return false;
    }
    // Loading only registers the script; start is what runs it.
    return callScripting(QStringLiteral("start"), {}, why).has_value();
}

// message() means something only inside a call from the bus, hence the order of the tests. Senders
// appear under their unique name, so the recorded owner is compared and not org.kde.KWin.
bool KWinScriptWindows::fromKWin()
{
    // The scripts run inside KWin; anyone else on the bus could otherwise
    // claim a full-screen window and hide the brell.
    return calledFromDBus() && !m_kwinOwner.isEmpty() && message().service() == m_kwinOwner;
}

void KWinScriptWindows::windowAdded(const QString &id, const QString &resourceClass, const QString &desktopFile)
{
    if (!fromKWin() || id.isEmpty())
        return;
    // Creates the entry on first sight and finds it again on a repeated report, which then updates
    // the names but keeps the window's place in the order.
    Window &window = m_windows[id];
    window.resourceClass = resourceClass;
    window.desktopFile = desktopFile;
    if (window.addedAt == 0)
        window.addedAt = ++m_sequence;
    // The active report can come before this one, and activeChanged stamps only windows it knows.
    // With the counter at 0, activeChanged and then windowAdded for the same id give addedAt 1 and
    // activatedAt 2.
    if (id == m_activeId && window.activatedAt == 0)
        window.activatedAt = ++m_sequence;
    Q_EMIT windowsChanged();
}

void KWinScriptWindows::windowRemoved(const QString &id)
{
    if (!fromKWin())
        return;
    m_windows.remove(id);
    // Without this, the window that has gone would count as in front, and perhaps as full screen,
    // until the next active report.
    if (id == m_activeId) {
        m_activeId.clear();
        m_active = {};
        m_activeFullScreen = false;
        updateFullScreen();
    }
    Q_EMIT windowsChanged();
}

void KWinScriptWindows::activeChanged(const QString &id, const QString &resourceClass, const QString &desktopFile,
    bool fullScreen, int x, int y, int width, int height)
{
    if (!fromKWin())
        return;
    // Changes of geometry or full screen are reported under the same id and are not a new
    // activation. A window missing from m_windows, such as one that is not a normal window, gets
    // no stamp.
    if (id != m_activeId && !id.isEmpty()) {
        const auto known = m_windows.find(id);
        if (known != m_windows.end())
            known->activatedAt = ++m_sequence;
    }
    m_activeId = id;
    // Kept apart from m_windows, as the active window need not be listed there. The two zeros mean
    // that this copy is of no use for ordering.
    m_active = id.isEmpty() ? Window {} : Window { resourceClass, desktopFile, 0, 0 };
    m_activeFullScreen = !id.isEmpty() && fullScreen;
    m_activeGeometry = QRect(x, y, width, height);
    updateFullScreen();
    Q_EMIT windowsChanged();
}

void KWinScriptWindows::activationDone(int slot, bool found)
{
    if (!fromKWin() || slot < 0 || slot >= activationSlots)
        return;
    // Stopping the timer marks the slot as free, so that activate can use it again without
    // unloadAndWait.
    m_unloadTimers[slot].stop();
    unload(activationName(slot));
    Q_EMIT activationFinished(found);
}

void KWinScriptWindows::updateFullScreen()
{
    // With a watched screen of 1920x1080 at 0,0 the centre is 959,539. A full-screen window at
    // 1920,0 on the screen beside it does not hold that point and does not count. With no watched
    // screen, or an empty geometry, the flag alone decides.
    const bool fullScreen = m_activeFullScreen
        && (!m_screen || m_activeGeometry.isEmpty() || m_activeGeometry.contains(m_screen->center()));
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    Q_EMIT fullScreenChanged(fullScreen);
}

// Leaves the watched screen and the pointer areas alone, because they are our wishes and not
// KWin's state; a newly loaded script fetches the areas again.
void KWinScriptWindows::forget()
{
    m_windows.clear();
    m_activeId.clear();
    m_active = {};
    m_activeFullScreen = false;
    updateFullScreen();
    Q_EMIT windowsChanged();
}

// The id decides, not the names, since a window may report neither a class nor a desktop file.
std::optional<KWinScriptWindows::Window> KWinScriptWindows::activeWindow() const
{
    if (m_activeId.isEmpty())
        return std::nullopt;
    return m_active;
}

bool KWinScriptWindows::isFrontmost(const QString &app) const
{
    return !m_activeId.isEmpty() && belongsTo({ m_active.resourceClass, m_active.desktopFile }, app);
}

void KWinScriptWindows::watchScreen(const QRect &deviceGeometry)
{
    m_screen = deviceGeometry;
    updateFullScreen();
}

bool KWinScriptWindows::hasWindow(const QString &app) const
{
    return std::any_of(m_windows.cbegin(), m_windows.cend(), [&](const Window &w) {
        return belongsTo({ w.resourceClass, w.desktopFile }, app);
    });
}

// Picks a window from the cache and has a one-shot script activate it. True means that KWin took
// the script; whether the window was found follows in activationFinished.
bool KWinScriptWindows::activate(const QString &app, const QString &hint)
{
    // "pid:N,M": a window of the first of those processes is meant (one
    // Konsole or foot process each, the terminal among a tmux client's parents).
    QStringList preferredPids;
    // Text that is no number turns into 0 and drops out, so "pid:1,812,x" leaves 812 and only
    // digits reach the script. The cache holds no process ids, which is why the script compares
    // them with the live windows.
    if (hint.startsWith(QLatin1StringView("pid:")))
        for (const QString &number : hint.sliced(4).split(u','))
            if (const qint64 pid = number.toLongLong(); pid > 1)
                preferredPids.append(QString::number(pid));
    QString target;
    const Window *best = nullptr;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        const Window &w = it.value();
        if (!belongsTo({ w.resourceClass, w.desktopFile }, app))
            continue;
        // Activation is compared first, adding second: a window with activatedAt 3 and addedAt 1
        // beats one with 0 and 5. Of two that were never activated, the one added last wins.
        if (!best || std::pair(w.activatedAt, w.addedAt) > std::pair(best->activatedAt, best->addedAt)) {
            best = &w;
            target = it.key();
        }
    }
    if (!best || m_kwinOwner.isEmpty())
        return false;
    // Slots are taken in turn, so a second activation soon after the first gets another name and
    // need not wait for the first script to go.
    const int slot = m_nextSlot;
    m_nextSlot = (m_nextSlot + 1) % activationSlots;
    // The window's id is KWin's own; it still goes in as a quoted string.
    const QString name = activationName(slot);
    const QString path = m_files.filePath(name + QStringLiteral(".js"));
    const QString script = prelude(m_bus.baseService())
        + QStringLiteral("var target = %1;\nvar slot = %2;\nvar preferredPids = [%3];\n")
              .arg(jsString(target))
              .arg(slot)
              .arg(preferredPids.join(u','))
        + QString::fromUtf8(activationScript);
    if (!writeFile(path, script))
        return false;
    // The slot's last script, if it never reported back.
    if (m_unloadTimers[slot].isActive())
        unloadAndWait(name);
    const auto id = callScripting(QStringLiteral("loadScript"), { path, name });
    if (!id || id->toInt() < 0)
        return false;
    // Started before the script runs, so that a script which was loaded but failed to start is
    // unloaded as well.
    m_unloadTimers[slot].start();
    return callScripting(QStringLiteral("start"), {}).has_value();
}

void KWinScriptWindows::watchPointer(const QList<QRect> &areas)
{
    if (areas == m_pointerAreas)
        return;
    m_pointerAreas = areas;
    // Tells reports about old areas from new ones. If the script holds generation 3, new areas
    // make it 4 and answer the held call, and a late report marked 3 is dropped by pointerInside.
    ++m_pointerGeneration;
    // Until the script has judged the new areas, nothing is inside them.
    if (areas.isEmpty() && m_pointerInside) {
        // Told at once only when no areas are left; otherwise the last value stands until the
        // script reports for the new generation.
        m_pointerInside = false;
        Q_EMIT pointerInsideChanged(false);
    }
    answerPointerAreas();
}

QString KWinScriptWindows::pointerAreasJson() const
{
    QJsonArray areas;
    for (const QRect &r : m_pointerAreas)
        areas.append(QJsonArray { r.x(), r.y(), r.width(), r.height() });
    return QString::fromUtf8(QJsonDocument(
        QJsonObject { { QStringLiteral("generation"), m_pointerGeneration }, { QStringLiteral("areas"), areas } })
                                 .toJson(QJsonDocument::Compact));
}

void KWinScriptWindows::answerPointerAreas()
{
    // Stopped first, so that the next held call starts a full wait of its own.
    m_pointerWait.stop();
    const QString json = pointerAreasJson();
    for (const QDBusMessage &call : std::as_const(m_pointerCalls))
        m_bus.send(call.createReply(json));
    // A D-Bus call takes one reply, so answered calls must not stay in the list.
    m_pointerCalls.clear();
}

// The script keeps a call open here to learn of changes. A caller whose generation is out of date
// gets the areas at once; one that is up to date is held.
QString KWinScriptWindows::pointerAreas(int generation)
{
    if (!fromKWin())
        return {};
    if (generation == m_pointerGeneration) {
        // With a delayed reply Qt does not send the value returned below; the stored message is
        // what answerPointerAreas replies to.
        setDelayedReply(true);
        m_pointerCalls.append(message());
        if (!m_pointerWait.isActive())
            m_pointerWait.start();
        return {};
    }
    return pointerAreasJson();
}

void KWinScriptWindows::pointerInside(int generation, bool inside)
{
    // The script forgets its last judgement when it takes new areas, so its first report comes
    // whatever the result. One that matches the known value ends here without a signal.
    if (!fromKWin() || generation != m_pointerGeneration || inside == m_pointerInside)
        return;
    m_pointerInside = inside;
    Q_EMIT pointerInsideChanged(inside);
}
