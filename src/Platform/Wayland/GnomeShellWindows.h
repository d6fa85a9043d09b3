#pragma once
// The other applications' windows on GNOME, through Tarnwick's GNOME Shell
// extension (data/gnome-shell): the shell tells the window in front, the
// windows, where the pointer is, the top bar and the overview to the owner of
// Tarnwick's bus name, and activates windows and moves its clock aside when
// that owner asks. While the extension does not answer (not installed, turned
// off, the shell restarting) every question goes to `fallback`, X11's view.
// Main thread only.

#include "Platform/DesktopWindows.h"

#include <QDBusConnection>
#include <QList>
#include <QRect>
#include <QStringList>

#include <memory>
#include <optional>

class QDBusServiceWatcher;
class QDBusMessage;

class GnomeShellWindows final : public DesktopWindows {
    Q_OBJECT
public:
    // The bus name Tarnwick claims; the extension answers only its owner.
    static const QString busName;
    // The extension's object on the shell's connection.
    static const QString objectPath;
    static const QString interfaceName;
    // The extension's id, and where GNOME's own interface about extensions is.
    static const QString extensionUuid;

    // Claims busName on `bus` and asks the extension for the state (waiting a
    // moment for its answer). Null where no GNOME Shell runs on `bus`.
    // `xwayland`: the brell runs under XWayland, whose pointer position is
    // not to be believed. `fallback` must outlive this object.
    static std::unique_ptr<GnomeShellWindows> create(
        const QDBusConnection &bus, DesktopWindows &fallback, bool xwayland, QObject *parent = nullptr);
    ~GnomeShellWindows() override;
    GnomeShellWindows(const GnomeShellWindows &) = delete;
    GnomeShellWindows &operator=(const GnomeShellWindows &) = delete;

    // Whether the extension answers now.
    bool answering() const { return m_answering; }

    bool isFrontmost(const QString &app) const override;
    void watchScreen(const QRect &deviceGeometry) override;
    bool isFullScreen() const override;
    bool hasWindow(const QString &app) const override;
    // The sender's own window when `hint` names its X11 window (WINDOWID) and
    // that still belongs to `app`, else the application's window used last.
    bool activate(const QString &app, const QString &hint = {}) override;
    std::optional<QRect> activeWindowArea() const override;
    bool reportsPointer() const override { return m_answering && m_xwayland; }
    void watchPointer(const QList<QRect> &areas) override;

    // The shell's top bar height (0 while it is hidden); none without the extension.
    std::optional<int> topBarHeight() const;
    // Whether the Activities overview shows.
    bool overviewShown() const { return m_answering && m_overview; }
    // Moves GNOME's clock from the centre of the top bar to its right-hand
    // side (or back); kept and sent again whenever the extension comes back.
    void setClockAside(bool aside);

    struct Window {
        quint64 id = 0;
        QStringList ids;
        int pid = 0;
        quint32 x11Window = 0;
        bool wayland = false;
    };
    struct Active {
        Window window;
        QString title;
        bool fullScreen = false;
        QRect frame;
        QRect monitor;
    };
    // The window in front as the extension reported it; none when none is.
    std::optional<Active> activeWindow() const { return m_answering ? m_active : std::nullopt; }
    // The listed windows, the one used last first.
    QList<Window> windows() const { return m_answering ? m_windows : QList<Window> {}; }

Q_SIGNALS:
    void answeringChanged(bool answering);
    void overviewChanged(bool shown);
    void topBarChanged();

private Q_SLOTS:
    void stateChanged(const QVariantMap &changes);
    // Asks the extension for everything again (it came, or the shell restarted).
    void refresh();

private:
    GnomeShellWindows(const QDBusConnection &bus, DesktopWindows &fallback, bool xwayland, QObject *parent);
    QDBusMessage call(const QString &method, const QVariantList &arguments = {}) const;
    void send(const QString &method, const QVariantList &arguments) const;
    void setAnswering(bool answering);
    void apply(const QVariantMap &state);
    void updateFullScreen();

    QDBusConnection m_bus;
    DesktopWindows &m_fallback;
    const bool m_xwayland;
    QDBusServiceWatcher *m_shellWatcher = nullptr;

    bool m_answering = false;
    std::optional<Active> m_active;
    QList<Window> m_windows;
    int m_topBar = 0;
    bool m_overview = false;
    bool m_pointerInside = false;
    bool m_fullScreen = false;

    std::optional<QRect> m_screen;
    QList<QRect> m_pointerAreas;
    bool m_clockAside = false;
};
