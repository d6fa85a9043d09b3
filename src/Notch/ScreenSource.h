#pragma once
// ScreenSource: where the brell goes — the screen the user chose (the primary
// one, the one with the pointer or the one with the active window), its
// geometry and the height of its top panel — and when that changes (a screen
// added or removed, its geometry or work area changed, another primary, the
// pointer or the active window on another screen).

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <optional>

class ScreenSource : public QObject {
    Q_OBJECT
public:
    struct Placement {
        // Device-independent pixels, in the virtual desktop's coordinates.
        QRect geometry;
        qreal topPanel = 0;
        bool operator==(const Placement &) const = default;
    };
    struct Screen {
        Placement placement;
        bool primary = false;
    };
    // Which screen the brell hangs from (the "brellScreen" preference).
    enum class Target { primary, pointer, activeWindow };
    static Target targetFromRaw(const QString &raw);
    static QString rawValue(Target target);

    using QObject::QObject;

    // The screens now; empty while there is none.
    virtual QList<Screen> screens() const = 0;
    // Where the pointer is, in the same coordinates; none when not known.
    virtual std::optional<QPoint> pointer() const { return std::nullopt; }
    // The active window's rectangle; none without one.
    virtual std::optional<QRect> activeWindow() const { return std::nullopt; }

    void setTarget(Target target);
    Target target() const { return m_target; }

    // The chosen screen's placement; none while there is no screen at all.
    std::optional<Placement> placement() const;
    // The rule: the screen with the pointer (or most of the active window) when
    // that is the target and one has it, else the primary, else the first.
    static std::optional<Placement> choose(
        const QList<Screen> &screens, Target target, std::optional<QPoint> pointer, std::optional<QRect> activeWindow);

Q_SIGNALS:
    void changed();

protected:
    // The target changed: a source that must look for the pointer or the
    // active window starts or stops doing so here.
    virtual void targetChanged() { }

private:
    Target m_target = Target::primary;
};

// The application's QScreens. The top panel's height comes from the desktop
// (the struts of dock windows on each screen); without a measure it is the
// distance from the screen's top to its available area.
class QtScreenSource final : public ScreenSource {
    Q_OBJECT
public:
    using PanelHeight = std::function<std::optional<qreal>(QScreen *)>;
    using ActiveWindow = std::function<std::optional<QRect>()>;
    explicit QtScreenSource(PanelHeight panelHeight = {}, ActiveWindow activeWindow = {}, QObject *parent = nullptr);

    QList<Screen> screens() const override;
    std::optional<QPoint> pointer() const override;
    std::optional<QRect> activeWindow() const override;

    // The desktop saw another window become active.
    void activeWindowChanged();

protected:
    void targetChanged() override;

private:
    void watch(QScreen *screen);
    // Tells when the chosen screen is another one now.
    void look();

    PanelHeight m_panelHeight;
    ActiveWindow m_activeWindow;
    // The pointer moves without telling: it is looked for twice a second, and
    // only while the brell follows it or the active window.
    QTimer m_poll;
    std::optional<Placement> m_last;
};
