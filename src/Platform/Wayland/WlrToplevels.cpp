/*
 * Lists the windows of a wlroots compositor and activates them, over a Wayland connection of its
 * own. start() binds the globals in onGlobal(), and from then on readEvents() dispatches events
 * from the socket. onToplevel() makes a Handle for each window; its events collect pending values
 * that `done` applies together before update() compares the active window and full-screen state
 * with the last ones and emits the signals. Handles refer to outputs by proxy, and m_outputs turns
 * those into rectangles. Once lose() has run the list is empty and no more events are read.
 */
#include "Platform/Wayland/WlrToplevels.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <cstdio>
#include <cstring>

namespace {

// The highest versions this code handles; a bind takes the smaller of this and what the compositor
// offers, as asking for more than is offered is a protocol error.
constexpr uint32_t managerVersion = 3;
// The output's events this client reads: geometry, mode, done and scale.
constexpr uint32_t outputVersion = 2;
// logical_position and logical_size; `done` is deprecated from version 3 on.
constexpr uint32_t xdgOutputVersion = 3;

} // namespace

std::unique_ptr<WlrToplevels> WlrToplevels::create(const QByteArray &display, QObject *parent)
{
    // A null name lets libwayland choose the display from the environment.
    wl_display *connection = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!connection)
        return nullptr;
    // The object owns the connection from here on, so when start() fails its destructor
    // disconnects.
    std::unique_ptr<WlrToplevels> toplevels(new WlrToplevels(connection, parent));
    if (!toplevels->start())
        return nullptr;
    return toplevels;
}

WlrToplevels::WlrToplevels(wl_display *display, QObject *parent)
    : DesktopWindows(parent)
    , m_display(display)
{
}

WlrToplevels::~WlrToplevels()
{
    // The notifier watches the connection's file descriptor and has to go before
    // wl_display_disconnect() closes it.
    delete m_notifier;
    for (Handle *handle : std::as_const(m_handles))
        delete handle;
    for (Output *output : std::as_const(m_outputs))
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
    qDeleteAll(m_outputs);
    if (m_outputManager)
        zxdg_output_manager_v1_destroy(m_outputManager);
    // Disconnecting frees every proxy on our side; the compositor drops its
    // resources with the connection.
    wl_display_disconnect(m_display);
}

// Must succeed before the object is of use. It blocks for two round trips, and fails when the
// compositor does not offer the toplevel manager.
bool WlrToplevels::start()
{
    static const wl_registry_listener registryListener = { &WlrToplevels::onGlobal, &WlrToplevels::onGlobalRemove };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The first round trip binds the globals, the second brings the toplevels
    // that exist and the outputs' geometry.
    if (wl_display_roundtrip(m_display) < 0 || !m_manager)
        return false;
    // Outputs announced before the xdg-output manager.
    for (Output *output : std::as_const(m_outputs))
        describeOutput(output);
    if (wl_display_roundtrip(m_display) < 0)
        return false;
    // Created after the round trips, which read the socket themselves. Until then m_notifier is
    // not there, which lose() allows for.
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WlrToplevels::readEvents);
    update();
    return true;
}

// Called once for each global, in whatever order the compositor names them. For the manager, the
// seat and the xdg-output manager the first one is kept; every wl_output gets an entry of its own.
void WlrToplevels::onGlobal(void *owner, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *self = static_cast<WlrToplevels *>(owner);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !self->m_manager) {
        // libwayland keeps the pointer to a listener and does not copy it, so these tables are
        // static.
        static const zwlr_foreign_toplevel_manager_v1_listener managerListener
            = { &WlrToplevels::onToplevel, &WlrToplevels::onFinished };
        self->m_managerVersion = std::min(version, managerVersion);
        self->m_manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, self->m_managerVersion));
        zwlr_foreign_toplevel_manager_v1_add_listener(self->m_manager, &managerListener, self);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
        // Only used to name the seat in activate; its events are not read.
        self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !self->m_outputManager) {
        self->m_outputManager = static_cast<zxdg_output_manager_v1 *>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, xdgOutputVersion)));
        // Either side may be announced first: the manager describes the outputs known so far, and
        // an output that comes later describes itself below.
        for (Output *output : std::as_const(self->m_outputs))
            self->describeOutput(output);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        static const wl_output_listener outputListener = {
            // geometry: the position in the compositor's layout
            [](void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char *, const char *,
                int32_t) { static_cast<Output *>(data)->position = QPoint(x, y); },
            // mode: only the current one counts
            [](void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t) {
                // A compositor may also announce modes that are not in use; taking those would
                // leave a wrong size behind.
                if (flags & WL_OUTPUT_MODE_CURRENT)
                    static_cast<Output *>(data)->mode = QSize(width, height);
            },
            [](void *, wl_output *) {},
            [](void *data, wl_output *, int32_t factor) { static_cast<Output *>(data)->scale = factor; },
            [](void *, wl_output *, const char *) {},
            [](void *, wl_output *, const char *) {},
        };
        auto *output = new Output;
        output->proxy = static_cast<wl_output *>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, outputVersion)));
        wl_output_add_listener(output->proxy, &outputListener, output);
        // Keyed by the registry name, the only thing onGlobalRemove() is told about a global that
        // goes away.
        self->m_outputs.insert(name, output);
        self->describeOutput(output);
    }
}

// Asks for the output's logical position and size, which arrive later as events. May be called
// repeatedly: it returns at once without a manager or when the output already has its xdg-output.
void WlrToplevels::describeOutput(Output *output)
{
    static const zxdg_output_v1_listener listener = {
        [](void *data, zxdg_output_v1 *, int32_t x, int32_t y) {
            static_cast<Output *>(data)->logicalPosition = QPoint(x, y);
        },
        [](void *data, zxdg_output_v1 *, int32_t width, int32_t height) {
            static_cast<Output *>(data)->logicalSize = QSize(width, height);
        },
        [](void *, zxdg_output_v1 *) {},
        [](void *, zxdg_output_v1 *, const char *) {},
        [](void *, zxdg_output_v1 *, const char *) {},
    };
    if (!m_outputManager || output->xdgOutput)
        return;
    output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_outputManager, output->proxy);
    zxdg_output_v1_add_listener(output->xdgOutput, &listener, output);
}

void WlrToplevels::onGlobalRemove(void *data, wl_registry *, uint32_t name)
{
    auto *self = static_cast<WlrToplevels *>(data);
    // The name may belong to another kind of global; take() then gives null and nothing happens.
    if (Output *output = self->m_outputs.take(name)) {
        // Handles hold the bare proxy pointer, so it has to leave their lists before the proxy is
        // destroyed.
        for (Handle *handle : std::as_const(self->m_handles))
            handle->outputs.removeAll(output->proxy);
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->proxy);
        delete output;
        self->update();
    }
}

// Starts the record of a window. It joins m_handles at once, with its title and app id still unset
// until the first `done`.
void WlrToplevels::onToplevel(
    void *owner, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *toplevel)
{
    static const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
        // title
        [](void *data, zwlr_foreign_toplevel_handle_v1 *, const char *title) {
            static_cast<Handle *>(data)->pendingTitle = QString::fromUtf8(title);
        },
        // app_id
        [](void *data, zwlr_foreign_toplevel_handle_v1 *, const char *appId) {
            static_cast<Handle *>(data)->pendingAppId = QString::fromUtf8(appId);
        },
        // output_enter
        [](void *data, zwlr_foreign_toplevel_handle_v1 *, wl_output *output) {
            auto *handle = static_cast<Handle *>(data);
            // libwayland passes null for an object this client has already destroyed, which can
            // happen when an output goes away while the event is under way. A repeated enter must
            // not list the output twice.
            if (output && !handle->outputs.contains(output))
                handle->outputs.append(output);
        },
        // output_leave
        [](void *data, zwlr_foreign_toplevel_handle_v1 *, wl_output *output) {
            static_cast<Handle *>(data)->outputs.removeAll(output);
        },
        // state: an array of 32-bit state values
        [](void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *states) {
            // The array names the states that hold now, so one that is missing is off. An empty
            // array means neither active nor full screen.
            bool activated = false;
            bool fullScreen = false;
            const auto *values = static_cast<const uint32_t *>(states->data);
            for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
                activated = activated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
                fullScreen = fullScreen || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN;
            }
            static_cast<Handle *>(data)->pendingState = std::pair(activated, fullScreen);
        },
        // done: what came since the last one applies now
        [](void *data, zwlr_foreign_toplevel_handle_v1 *) {
            auto *handle = static_cast<Handle *>(data);
            // A value that did not come since the last `done` is empty here and keeps what the
            // handle had. The exchange empties the pending one, so that it is applied once.
            if (handle->pendingAppId)
                handle->appId = *std::exchange(handle->pendingAppId, std::nullopt);
            if (handle->pendingTitle)
                handle->title = *std::exchange(handle->pendingTitle, std::nullopt);
            if (handle->pendingState) {
                const auto [activated, fullScreen] = *std::exchange(handle->pendingState, std::nullopt);
                // Only the step from inactive to active takes a new number; a state repeated while
                // active keeps the old one. If window A was given 4 and B is activated next, B
                // gets 5.
                if (activated && !handle->activated)
                    handle->activatedAt = ++handle->owner->m_activations;
                handle->activated = activated;
                handle->fullScreen = fullScreen;
            }
            handle->owner->update();
        },
        // closed
        [](void *data, zwlr_foreign_toplevel_handle_v1 *proxy) {
            auto *handle = static_cast<Handle *>(data);
            // Read before the handle is deleted, as it is still needed afterwards.
            WlrToplevels *toplevels = handle->owner;
            if (toplevels->m_managerVersion >= 2)
                zwlr_foreign_toplevel_handle_v1_destroy(proxy);
            else
                wl_proxy_destroy(reinterpret_cast<wl_proxy *>(proxy));
            // Out of the list before it is freed, since update() walks m_handles and would
            // otherwise touch freed memory. It also reports the change if the closed window was
            // the active one.
            toplevels->m_handles.removeAll(handle);
            delete handle;
            toplevels->update();
        },
        // parent
        [](void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {},
    };
    auto *self = static_cast<WlrToplevels *>(owner);
    auto *handle = new Handle;
    handle->proxy = toplevel;
    handle->owner = self;
    self->m_handles.append(handle);
    // Has to be attached before this callback returns: the window's first events may be next in
    // the queue, and without a listener they would be lost.
    zwlr_foreign_toplevel_handle_v1_add_listener(toplevel, &handleListener, handle);
}

void WlrToplevels::onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *manager)
{
    // The compositor stopped listing toplevels: what we know goes stale.
    auto *self = static_cast<WlrToplevels *>(data);
    // The connection itself may still work at this point, but lose() stops reading it all the
    // same.
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->m_manager = nullptr;
    self->lose();
}

// Runs when the notifier sees the socket readable. Handlers such as onToplevel() and onFinished()
// are called from inside the dispatch below.
void WlrToplevels::readEvents()
{
    // Events already queued come first; otherwise read what the socket holds.
    if (wl_display_prepare_read(m_display) == 0 && wl_display_read_events(m_display) < 0) {
        lose();
        return;
    }
    // The flush sends what the handlers have requested, such as the destruction of a closed
    // handle.
    if (wl_display_dispatch_pending(m_display) < 0 || wl_display_flush(m_display) < 0) {
        lose();
        return;
    }
}

// May run twice, once through onFinished() inside a dispatch and again when that dispatch reports
// an error. The disabled notifier keeps the message from being printed again, and the emptied
// m_handles leaves nothing to free twice.
void WlrToplevels::lose()
{
    if (m_notifier && m_notifier->isEnabled()) {
        m_notifier->setEnabled(false);
        const int error = wl_display_get_error(m_display);
        std::fprintf(stderr, "tarnwick: lost the Wayland compositor's window list%s%s\n", error ? ": " : "",
            error ? std::strerror(error) : "");
    }
    // No event may reach a handle once it is freed.
    for (Handle *handle : std::as_const(m_handles)) {
        // Frees the proxy on this side without sending a request, so it does not need a working
        // connection.
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(handle->proxy));
        delete handle;
    }
    m_handles.clear();
    // With no handles left this reports that there is no active window and no full screen.
    update();
}

// An empty rectangle means the output is unknown; callers test for that with isEmpty().
QRect WlrToplevels::outputRect(wl_output *output) const
{
    for (const Output *known : m_outputs)
        if (known->proxy == output)
            return known->rect();
    return {};
}

// While the focus moves, the new window may be reported active before the old one is reported
// inactive. Of two active handles numbered 4 and 5, the one with 5 wins. Null when none is active.
const WlrToplevels::Handle *WlrToplevels::activeHandle() const
{
    const Handle *active = nullptr;
    for (const Handle *handle : m_handles)
        if (handle->activated && (!active || handle->activatedAt > active->activatedAt))
            active = handle;
    return active;
}

// A window that spans several outputs yields the first one with a known rectangle, in the order it
// entered them. The result is the output's area, not the window's own.
std::optional<QRect> WlrToplevels::activeWindowArea() const
{
    if (const Handle *active = activeHandle()) {
        for (wl_output *output : active->outputs)
            if (const QRect rect = outputRect(output); !rect.isEmpty())
                return rect;
    }
    return std::nullopt;
}

// Called after each change to handles, outputs or the watched screen. The first two signals are
// sent on a difference only, toplevelsChanged() on every call.
void WlrToplevels::update()
{
    const Handle *now = activeHandle();
    // Activations are numbered, so a new active toplevel has a new number.
    if (const auto activation = now ? now->activatedAt : 0; activation != m_activeActivation) {
        m_activeActivation = activation;
        Q_EMIT activeWindowChanged();
    }
    bool fullScreen = false;
    if (const Handle *active = now; active && active->fullScreen) {
        // A toplevel on no known output, or no screen to compare, counts.
        fullScreen = !m_screen || active->outputs.isEmpty();
        for (wl_output *output : active->outputs) {
            const QRect rect = outputRect(output);
            fullScreen = fullScreen || rect.isEmpty() || rect.contains(m_screen->center());
        }
    }
    if (fullScreen != m_fullScreen) {
        // Stored before the signal, so a slot that calls back into update() does not set it off
        // again.
        m_fullScreen = fullScreen;
        Q_EMIT fullScreenChanged(fullScreen);
    }
    Q_EMIT toplevelsChanged();
}

bool WlrToplevels::isFrontmost(const QString &app) const
{
    const Handle *active = activeHandle();
    return active && belongsTo({ active->appId }, app);
}

void WlrToplevels::watchScreen(const QRect &deviceGeometry)
{
    m_screen = deviceGeometry;
    // The full-screen state depends on the screen, so it is worked out again at once rather than
    // at the next window event.
    update();
}

bool WlrToplevels::hasWindow(const QString &app) const
{
    return std::any_of(
        m_handles.begin(), m_handles.end(), [&](const Handle *handle) { return belongsTo({ handle->appId }, app); });
}

bool WlrToplevels::activate(const QString &app, const QString &hint)
{
    // The hint "pid:812,640" gives the pids 812 and 640, tried in that order. Text that is no
    // number parses as 0 and is dropped, as is process 1. If none of them can be focused, the
    // search by app below takes over.
    if (m_focusByPid && hint.startsWith(QLatin1StringView("pid:"))) {
        QList<qint64> pids;
        for (const QString &number : hint.sliced(4).split(u','))
            if (const qint64 pid = number.toLongLong(); pid > 1)
                pids.append(pid);
        if (m_focusByPid(app, pids))
            return true;
    }
    const Handle *target = nullptr;
    for (const Handle *handle : std::as_const(m_handles)) {
        // The one used last; never used, the newest.
        if (belongsTo({ handle->appId }, app) && (!target || handle->activatedAt >= target->activatedAt))
            target = handle;
    }
    if (!target || !m_seat)
        return false;
    // Without the flush the request would wait in libwayland's buffer until something else sends
    // it. True means that it was sent, not that the compositor has moved the focus.
    zwlr_foreign_toplevel_handle_v1_activate(target->proxy, m_seat);
    return wl_display_flush(m_display) >= 0;
}

QList<WlrToplevels::Toplevel> WlrToplevels::toplevels() const
{
    QList<Toplevel> list;
    for (const Handle *handle : m_handles) {
        Toplevel toplevel { handle->appId, handle->title, handle->activated, handle->fullScreen, {} };
        for (wl_output *output : handle->outputs)
            toplevel.outputs.append(outputRect(output));
        list.append(toplevel);
    }
    return list;
}
