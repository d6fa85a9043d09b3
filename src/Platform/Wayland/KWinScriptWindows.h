#pragma once
// The other applications' windows on KDE Plasma's Wayland session, through
// KWin's scripting interface (org.kde.KWin /Scripting on the session bus). A
// KWin script cannot be called, so a small script of ours, loaded into KWin,
// reports the windows and the active one to a D-Bus object of ours with
// callDBus; activating a window is a one-shot script, unloaded once it ran.
// Works with KWin 5.27's and Plasma 6's scripting names. Main thread only.

#include "Platform/DesktopWindows.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

class QDBusServiceWatcher;

class KWinScriptWindows final : public DesktopWindows, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.tarnwick.KWinWindows")
public:
    // Loads the reporting script into the KWin on `bus`, first unloading a
    // copy an earlier run left behind. Null when no KWin answers there or it
    // refuses the script.
    static std::unique_ptr<KWinScriptWindows> create(const QDBusConnection &bus, QObject *parent = nullptr);
    ~KWinScriptWindows() override;
    KWinScriptWindows(const KWinScriptWindows &) = delete;
    KWinScriptWindows &operator=(const KWinScriptWindows &) = delete;

    bool isFrontmost(const QString &app) const override;
    void watchScreen(const QRect &deviceGeometry) override;
    bool isFullScreen() const override { return m_fullScreen; }
    bool hasWindow(const QString &app) const override;
    // The script follows KWin's cursor position against the watched areas.
    bool reportsPointer() const override { return true; }
    void watchPointer(const QList<QRect> &areas) override;
    // The script asks for the areas again after this long without a change.
    static constexpr int pointerAreasWaitMs = 20000;
    // Loads a one-shot script that activates the matching window that was
    // active last (else the newest), switching desktops as KWin does; with
    // the hint "pid:N", a window of that process first.
    bool activate(const QString &app, const QString &hint = {}) override;

    // The scripts' names inside KWin.
    static constexpr QLatin1StringView trackerName { "tarnwick-windows" };
    static constexpr int activationSlots = 4;
    static QString activationName(int slot);

    // The window KWin reports active: null when none is.
    struct Window {
        QString resourceClass;
        QString desktopFile;
        quint64 activatedAt = 0;
        quint64 addedAt = 0;
    };
    std::optional<Window> activeWindow() const;

public Q_SLOTS:
    // Called by the scripts inside KWin; calls from anyone else are refused.
    Q_SCRIPTABLE void windowAdded(const QString &id, const QString &resourceClass, const QString &desktopFile);
    Q_SCRIPTABLE void windowRemoved(const QString &id);
    Q_SCRIPTABLE void activeChanged(const QString &id, const QString &resourceClass, const QString &desktopFile,
        bool fullScreen, int x, int y, int width, int height);
    Q_SCRIPTABLE void activationDone(int slot, bool found);
    // The areas the script watches, as JSON ({"generation": n, "areas":
    // [[x, y, width, height], ...]}): answered at once when the script's
    // `generation` is not the current one, else when the areas change (or
    // after pointerAreasWaitMs), so the script always has a call waiting.
    Q_SCRIPTABLE QString pointerAreas(int generation);
    // The cursor entered or left the areas of that generation.
    Q_SCRIPTABLE void pointerInside(int generation, bool inside);

Q_SIGNALS:
    // The window list or the active window changed.
    void windowsChanged();
    // A one-shot activation script reported back.
    void activationFinished(bool found);

private:
    explicit KWinScriptWindows(const QDBusConnection &bus, QObject *parent);
    bool loadTracker(QString *why = nullptr);
    void reload();
    bool fromKWin();
    // A method of KWin's scripting object; none on an error, whose message goes to `why`.
    std::optional<QVariant> callScripting(
        const QString &method, const QVariantList &arguments, QString *why = nullptr) const;
    void unload(const QString &name) const;
    void unloadAndWait(const QString &name) const;
    void updateFullScreen();
    void forget();
    QString pointerAreasJson() const;
    void answerPointerAreas();

    QDBusConnection m_bus;
    QTemporaryDir m_files;
    QString m_kwinOwner;
    QDBusServiceWatcher *m_watcher = nullptr;
    QTimer m_reloadTimer;
    QDeadlineTimer m_reloadDeadline;
    // A KWin that came back on the bus (a restart) may answer before its
    // scripting object is there: loading the script is tried again for this
    // long, then said once on standard error.
    static constexpr int reloadPatienceMs = 30000;

    QHash<QString, Window> m_windows;
    QString m_activeId;
    Window m_active;
    bool m_activeFullScreen = false;
    QRect m_activeGeometry;
    quint64 m_sequence = 0;

    std::optional<QRect> m_screen;
    bool m_fullScreen = false;

    QList<QRect> m_pointerAreas;
    int m_pointerGeneration = 0;
    bool m_pointerInside = false;
    // The script's calls for the areas, answered when they change.
    QList<QDBusMessage> m_pointerCalls;
    QTimer m_pointerWait;

    int m_nextSlot = 0;
    // Each slot's script is unloaded when it reports back, or after this.
    QTimer m_unloadTimers[activationSlots];
};
