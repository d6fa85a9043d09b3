#pragma once
// NotchViewModel: what the brell's root view shows — its mode, size, corner
// radii and content inset, the live event (as a LiveViewModel), the waiting
// glow and the flash — re-evaluated when the store changes, when a preference
// changes and when time alone changes what is shown (an agent going quiet,
// subagents dropping, the hour turning). Also the hover and click rules.

#include "Notch/ExpandedViewModel.h"
#include "Notch/LiveViewModel.h"
#include "Notch/NotchGeometry.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class BrellState;
class PrefsWatcher;

class NotchViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the brell's window")

public:
    // QML reaches enumerators only by names that start with a capital.
    enum class Mode { Idle, Live, Expanded };
    Q_ENUM(Mode)

    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(bool showsDetail READ showsDetail NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(qreal notchWidth READ notchWidth NOTIFY changed)
    Q_PROPERTY(qreal notchHeight READ notchHeight NOTIFY changed)
    Q_PROPERTY(qreal targetWidth READ targetWidth NOTIFY changed)
    Q_PROPERTY(qreal targetHeight READ targetHeight NOTIFY changed)
    Q_PROPERTY(qreal topRadius READ topRadius NOTIFY changed)
    Q_PROPERTY(qreal bottomRadius READ bottomRadius NOTIFY changed)
    Q_PROPERTY(qreal contentInset READ contentInset NOTIFY changed)
    // The expanded panel's content at its full size: laid out once, not at
    // every step of the spring that opens it.
    Q_PROPERTY(QSizeF expandedContentSize READ expandedContentSize NOTIFY changed)
    Q_PROPERTY(QString liveId READ liveId NOTIFY changed)
    Q_PROPERTY(LiveViewModel *live READ live NOTIFY changed)
    Q_PROPERTY(ExpandedViewModel *expanded READ expanded CONSTANT)
    // Whether the brell may glow and cast a shadow (only with a compositor).
    Q_PROPERTY(bool effects READ effects NOTIFY changed)
    // The open panel has the keyboard (opened by the shortcut): it takes the
    // keys and does not close by itself.
    Q_PROPERTY(bool keyboard READ keyboard NOTIFY keyboardChanged)
    // The desktop turned animations off: the springs jump, pages only fade
    // (briefly), the flash does not bump. The spinner turns on: it tells.
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)

    static constexpr int hoverEnterMs = 200;
    static constexpr int hoverLeaveMs = 450;
    // Without a click monitor, a panel the pointer never entered closes this
    // long after its last change.
    static constexpr int unattendedCollapseMs = 8000;
    // Where nothing says that the pointer left, a panel opened by hovering
    // closes after this long without the pointer moving over the brell.
    static constexpr int stillCollapseMs = 8000;

    // Who tells where the pointer is.
    enum class PointerSource {
        // The X server (an X11 session): its enter, leave and position hold.
        x11,
        // XWayland alone: it keeps the pointer's last position over an X11
        // window after the pointer moved onto a Wayland one, and a window
        // that maps under that position gets an enter. Only a pointer that
        // moves over the brell counts, and nothing says when it leaves.
        xwayland,
        // The desktop reports entering and leaving the brell's areas
        // (desktopPointer); XWayland's position says where inside them.
        desktop,
    };
    Q_ENUM(PointerSource)

    // The watcher may be null (no preference changes seen).
    NotchViewModel(BrellState &state, PrefsWatcher *prefs, QObject *parent = nullptr);
    ~NotchViewModel() override;

    Mode mode() const { return m_mode; }
    bool waiting() const { return m_waiting; }
    bool showsDetail() const { return m_showsDetail; }
    bool asking() const { return m_asking; }
    qreal notchWidth() const { return m_notch.width(); }
    qreal notchHeight() const { return m_notch.height(); }
    qreal targetWidth() const { return m_size.width(); }
    qreal targetHeight() const { return m_size.height(); }
    qreal topRadius() const { return m_radii.top; }
    qreal bottomRadius() const { return m_radii.bottom; }
    qreal contentInset() const { return m_radii.contentInset; }
    QSizeF expandedContentSize() const;
    QString liveId() const { return m_liveId; }
    LiveViewModel *live() const { return m_live; }
    ExpandedViewModel *expanded() { return &m_expanded; }
    bool effects() const { return m_effects; }
    bool keyboard() const { return m_keyboard; }
    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool reduced);

    void setNotch(const QSizeF &notch);
    void setEffects(bool effects);
    // Whether clicks in other windows are seen (X11's click monitor); where
    // they are not (Wayland), a panel opened while the pointer is elsewhere
    // and never entered closes by itself after a while, unless a permission
    // request waits. The delay is unattendedCollapseMs unless set.
    void setSeesOutsideClicks(bool sees);
    void setUnattendedCollapseMs(int ms) { m_unattended.setInterval(ms); }
    // The window has (or lost) the keyboard while the panel is open.
    void setKeyboard(bool keyboard);
    // Escape: the panel closes and the keyboard goes back.
    Q_INVOKABLE void close();
    void setPointerSource(PointerSource source);
    PointerSource pointerSource() const { return m_pointerSource; }
    void setStillCollapseMs(int ms) { m_still.setInterval(ms); }

    // The pointer entered (true) or left (false) the idle brell's hover strip.
    Q_INVOKABLE void hover(bool inside);
    // The pointer moved over the hover strip.
    void stripMotion();
    // The desktop says the pointer entered (true) or left (false) the areas
    // the window watches (PointerSource::desktop).
    void desktopPointer(bool inside);
    // The window moved or was resized, or showed or hid: the next position
    // reported there is where the pointer is, not a motion.
    void windowMoved(bool shown);
    // Whether the pointer is over the brell, as the hover rule judges it.
    bool pointerOver() const { return m_hoverInside; }
    // Where the pointer is over the panel (panel coordinates), or that it has
    // left the window. Entering and leaving are judged against the outline the
    // brell comes to rest at, not the one a spring draws on its way there: an
    // opening panel overshoots its final edge, and a pointer just below that
    // edge is covered for a moment without ever being inside.
    Q_INVOKABLE void pointer(bool inWindow, const QPointF &position);
    // The outline at rest for the current mode, in panel coordinates.
    QPainterPath restingOutline() const;
    // A click on the brell expands it.
    Q_INVOKABLE void click();

    // When time alone will next change what is shown; none when nothing waits on time.
    std::optional<QDateTime> nextDeadline() const;
    // Reads the store again: on every change, at each deadline, after a
    // preference changed.
    void refresh();

Q_SIGNALS:
    void changed();
    void keyboardChanged();
    // The store flashed an event worth a glow, in this colour.
    void flashed(const QColor &color);

private:
    void checkFlash();
    void scheduleDeadline();
    void watchUnattended();

    QPointer<BrellState> m_state;
    ExpandedViewModel m_expanded;
    QSizeF m_notch { NotchGeometry::fallbackNotchWidth, NotchGeometry::minimumNotchHeight };
    bool m_effects = false;
    bool m_keyboard = false;
    bool m_reducedMotion = false;

    Mode m_mode = Mode::Idle;
    bool m_waiting = false;
    bool m_showsDetail = false;
    bool m_asking = false;
    QSizeF m_size;
    NotchGeometry::Radii m_radii;
    QString m_liveId;
    QPointer<LiveViewModel> m_live;
    // The last flash seen, by id; none while nothing flashes.
    std::optional<QString> m_flashId;

    void judgePointer();
    // Decides from what the X server and the desktop said.
    void judgeHover();

    QTimer m_hoverTimer;
    // The hover rule's last decision: the pointer is over the brell.
    bool m_hoverInside = false;
    PointerSource m_pointerSource = PointerSource::x11;
    // What X says: the pointer is on the strip, or in the window over the
    // outline at rest; and whether it moved there since it came.
    bool m_stripInside = false;
    bool m_windowInside = false;
    bool m_moved = false;
    // When a moving pointer last left the strip or the window.
    QElapsedTimer m_handOver;
    bool m_desktopInside = false;
    // The window moved since the last position: the next one is a baseline.
    bool m_freshWindow = true;
    // The panel was opened by hovering; without a desktop that reports the
    // pointer, it closes once the pointer stood still (or went) for a while.
    bool m_openedByHover = false;
    QTimer m_still;
    bool m_seesOutsideClicks = true;
    bool m_wasExpanded = false;
    bool m_enteredSinceOpen = false;
    QTimer m_unattended;
    bool m_pointerInWindow = false;
    QPointF m_pointer;
    QTimer m_deadline;
    // Replaced view models stay until their view has faded out.
    QTimer m_reap;
    QList<QPointer<LiveViewModel>> m_retired;
};
