#pragma once
// NotchWindowController: owns the one panel the brell is drawn in — a
// frameless, transparent, never focused window at the top centre of the
// chosen screen — and rebuilds it when the screens change, moving to another
// screen only while the brell rests. It keeps the
// window's shapes on the brell's outline, and hides the brell while the
// screen is locked, while a full-screen window is active (unless an approval
// waits) and while there is nothing to draw. Main thread only.

#include "Notch/AnimationPacer.h"
#include "Notch/NotchViewModel.h"
#include "Notch/PanelMemory.h"
#include "Notch/ScreenSource.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QRegion>
#include <QTimer>

#include <memory>

class BrellState;
class PrefsWatcher;

class NotchWindowController : public QObject {
    Q_OBJECT
public:
    NotchWindowController(BrellState &state, PrefsWatcher *prefs, ScreenSource &screens, QObject *parent = nullptr);
    ~NotchWindowController() override;

    // (Re)creates the panel on the target screen and shows what is live.
    void rebuild();

    // Nothing shows above a locker.
    void setLocked(bool locked);
    // The active window covers the brell's screen in full-screen mode.
    void setFullScreen(bool fullScreen);
    // With a compositing manager the panel is translucent and may glow; a
    // change rebuilds the window (its visual cannot change in place).
    void setCompositing(bool compositing);
    // Whether the window is cut to the outline by a bounding shape (X11). Under
    // XWayland the compositor shows the window's whole buffer whatever its
    // shape, and what the shape had cut off was never cleared there: the
    // window goes unshaped and the transparent renderer clears it instead.
    void setBoundingShape(bool shaped);

    NotchViewModel &model() { return m_model; }
    // The current panel; null before the first rebuild and without a screen.
    QQuickWindow *window() const { return m_view.get(); }
    // Where the panel is, in device-independent pixels: the scene's area.
    QRect panelGeometry() const;
    // The screen the panel hangs from; none without a screen.
    std::optional<ScreenSource::Placement> placement() const { return m_placement; }
    // The part of the panel the window covers now (panel coordinates).
    QRect windowBox() const;
    // Whether the brell is on screen (mapped) right now.
    bool shown() const;
    // The outline as the window shapes cut it, in the panel's coordinates
    // (the window's own are these less windowBox()'s top left).
    QRegion outlineRegion() const;

Q_SIGNALS:
    // The panel was made anew (rebuild); platform code prepares it here.
    void windowCreated(QQuickWindow *window);
    // The outline moved: the input shape should follow (device pixels).
    void inputShapeChanged(QQuickWindow *window, const QRegion &deviceRegion);
    // The idle brell at rest draws nothing: a hover strip should take over.
    void hoverStripWanted(bool wanted, const QRect &deviceRect);
    // The shortcut opened the panel and it is on screen: platform code gives
    // the window the keyboard. The panel holds it until it closes or the
    // window loses it (keyboardDone once it closed, to give the focus back).
    void keyboardWanted(QQuickWindow *window);
    void keyboardDone(QQuickWindow *window);
    // Where the pointer counts as over the brell, in device pixels: the
    // outline's box at rest, or the idle brell's strip. For a desktop that
    // reports the pointer (DesktopWindows::watchPointer).
    void pointerAreasChanged(const QList<QRect> &deviceAreas);

private Q_SLOTS:
    // Called by the root item's outline properties as they change.
    void scheduleShapes();
    void logMotion();
    void followWhenResting();

private:
    void applyShapes();
    // The outline's box at rest for the current mode (panel coordinates).
    QRect restingBox() const;
    // The outline's box on its way to the target, overshoot and bump included.
    QRect motionBox() const;
    // Moves and sizes the window onto `box` (panel coordinates).
    void placeWindow(const QRect &box);
    // Right after an animation step: the window's shape and frame for it.
    void drawStep();
    // Tooltips show in the root's tooltip layer, often outside the outline:
    // the bounding shape must take them in while they show.
    void watchPopups();
    QRegion popupRegion() const;
    void applyVisibility();
    // The screens or the chosen screen changed: rebuild there, at once when
    // the panel's screen is gone, else once the brell rests.
    void followScreens();
    void readTarget();
    // The panel has the keyboard while its window is active and it is open.
    void followFocus();

    BrellState &m_state;
    NotchViewModel m_model;
    ScreenSource &m_screens;
    // Paces every animation of the brell's scene.
    AnimationPacer m_pacer;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickView> m_view;
    PanelMemory m_memory { m_state, m_engine, [this] { return m_view.get(); } };
    QPointer<QQuickItem> m_root;
    std::optional<ScreenSource::Placement> m_placement;

    bool m_locked = false;
    bool m_fullScreen = false;
    bool m_compositing = false;
    bool m_boundingShape = true;
    bool m_shapesPending = false;
    QRegion m_lastMask;
    QList<QRect> m_pointerAreas;
    // The panel's top left on the screen, and the part of it the window covers.
    QPoint m_panelOrigin;
    QRect m_box;
    // The outline as last shaped, once a frame while it moves.
    QRegion m_outline;
    QPointer<QQuickItem> m_toolTips;
    QTimer m_rebuildSoon;
    // A move to another screen waits until the springs and the panel rest.
    bool m_movePending = false;
    // Opened by the shortcut, the window takes the keyboard once shown.
    bool m_keyboardWanted = false;
    // The window is made again once the brell has stood hidden a while after the panel was open.
    QTimer m_reclaim;
    bool m_panelUsed = false;
};
