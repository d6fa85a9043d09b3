#pragma once
// The other applications' windows on wlroots compositors (sway, Hyprland,
// wayfire, labwc): the foreign toplevel protocol on a Wayland connection of
// the application's own, beside Qt's X11 one. Main thread only.

#include "Platform/DesktopWindows.h"

#include <QHash>
#include <QList>
#include <QRect>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

class WlrToplevels final : public DesktopWindows {
    Q_OBJECT
public:
    // Connects to the compositor named by `display` (WAYLAND_DISPLAY when
    // empty). Null when it cannot be reached or offers no toplevel manager.
    static std::unique_ptr<WlrToplevels> create(const QByteArray &display = {}, QObject *parent = nullptr);
    ~WlrToplevels() override;
    WlrToplevels(const WlrToplevels &) = delete;
    WlrToplevels &operator=(const WlrToplevels &) = delete;

    bool isFrontmost(const QString &app) const override;
    void watchScreen(const QRect &deviceGeometry) override;
    bool isFullScreen() const override { return m_fullScreen; }
    bool hasWindow(const QString &app) const override;
    // Activates the matching toplevel that was active last (the protocol
    // tells no stacking order), on the first seat. The protocol names no
    // process: a "pid:" hint goes to the focusByPid function, if one is set.
    bool activate(const QString &app, const QString &hint = {}) override;
    using FocusByPid = std::function<bool(const QString &app, const QList<qint64> &pids)>;
    void setFocusByPid(FocusByPid focus) { m_focusByPid = std::move(focus); }
    // The first output the active toplevel shows on (the protocol tells no
    // window geometry).
    std::optional<QRect> activeWindowArea() const override;

    // One toplevel as the compositor last described it (after its `done`).
    struct Toplevel {
        QString appId;
        QString title;
        bool activated = false;
        bool fullScreen = false;
        // The outputs it shows on, in the compositor's layout.
        QList<QRect> outputs;
    };
    QList<Toplevel> toplevels() const;

Q_SIGNALS:
    // A toplevel came, went or changed.
    void toplevelsChanged();

private:
    struct Output {
        wl_output *proxy = nullptr;
        zxdg_output_v1 *xdgOutput = nullptr;
        QPoint position;
        QSize mode;
        int scale = 1;
        // Where xdg-output puts it in the compositor's layout: wlroots sends
        // 0,0 in wl_output's geometry for every output.
        std::optional<QPoint> logicalPosition;
        std::optional<QSize> logicalSize;
        QRect rect() const
        {
            return QRect(logicalPosition.value_or(position), logicalSize.value_or(mode / std::max(scale, 1)));
        }
    };
    struct Handle {
        zwlr_foreign_toplevel_handle_v1 *proxy = nullptr;
        WlrToplevels *owner = nullptr;
        QString appId;
        QString title;
        bool activated = false;
        bool fullScreen = false;
        QList<wl_output *> outputs;
        // Changes since the last `done`, applied together.
        std::optional<QString> pendingAppId;
        std::optional<QString> pendingTitle;
        std::optional<std::pair<bool, bool>> pendingState;
        // When it last became the active one; orders matches.
        quint64 activatedAt = 0;
    };

    explicit WlrToplevels(wl_display *display, QObject *parent);
    bool start();
    void readEvents();
    void lose();
    void update();
    QRect outputRect(wl_output *output) const;
    const Handle *activeHandle() const;

    static void onGlobal(void *owner, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void onGlobalRemove(void *data, wl_registry *registry, uint32_t name);
    void describeOutput(Output *output);
    static void onToplevel(
        void *owner, zwlr_foreign_toplevel_manager_v1 *manager, zwlr_foreign_toplevel_handle_v1 *toplevel);
    static void onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *manager);

    wl_display *m_display;
    wl_registry *m_registry = nullptr;
    zwlr_foreign_toplevel_manager_v1 *m_manager = nullptr;
    uint32_t m_managerVersion = 0;
    zxdg_output_manager_v1 *m_outputManager = nullptr;
    wl_seat *m_seat = nullptr;
    // Outputs by their registry name.
    QHash<uint32_t, Output *> m_outputs;
    QList<Handle *> m_handles;
    quint64 m_activations = 0;
    QSocketNotifier *m_notifier = nullptr;
    FocusByPid m_focusByPid;
    std::optional<QRect> m_screen;
    bool m_fullScreen = false;
    // The activation number of the toplevel last seen active; 0 for none.
    decltype(Handle::activatedAt) m_activeActivation = 0;
};
