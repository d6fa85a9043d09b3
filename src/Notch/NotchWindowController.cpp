#include "Notch/NotchWindowController.h"

#include "Model/BrellState.h"
#include "Notch/NotchGeometry.h"
#include "Support/Prefs.h"
#include "Support/PrefsWatcher.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaProperty>
#include <QQmlContext>
#include <QQuickItem>
#include <QSurfaceFormat>

#include <cmath>

// When the brell starts and stops moving: benchmarks read the frames between.
Q_LOGGING_CATEGORY(lcMotion, "tarnwick.brell.motion", QtWarningMsg)

namespace {

const QUrl rootUrl(QStringLiteral("qrc:/qt/qml/Tarnwick/Notch/qml/NotchRoot.qml"));

// The root item's properties that the window shapes follow.
constexpr const char *shapeProperties[]
    = { "outlineWidth", "outlineHeight", "outlineTop", "outlineBottom", "effectsMargin", "resting", "moving" };

// How far glow and shadow may reach beyond the outline (the root's effectsMargin).
constexpr int effectsReach = 24;
// A spring of damping 0.72 overshoots by under 4 % of its travel, and the
// flash's bump scales the outline by 1.04: what the box allows for in motion.
constexpr qreal overshoot = 0.05;
constexpr qreal bump = 1.04;

QRegion scaled(const QRegion &region, qreal factor)
{
    if (factor == 1)
        return region;
    QRegion out;
    for (const QRect &r : region) {
        const QPoint topLeft(int(std::floor(r.left() * factor)), int(std::floor(r.top() * factor)));
        const QPoint bottomRight(
            int(std::ceil((r.right() + 1) * factor)) - 1, int(std::ceil((r.bottom() + 1) * factor)) - 1);
        out += QRect(topLeft, bottomRight);
    }
    return out;
}

} // namespace

NotchWindowController::NotchWindowController(
    BrellState &state, PrefsWatcher *prefs, ScreenSource &screens, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_model(state, prefs)
    , m_screens(screens)
{
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Screens report a change as several signals in a row: rebuild once.
    m_rebuildSoon.setSingleShot(true);
    m_rebuildSoon.setInterval(0);
    connect(&m_rebuildSoon, &QTimer::timeout, this, &NotchWindowController::rebuild);
    connect(&m_screens, &ScreenSource::changed, this, &NotchWindowController::followScreens);
    readTarget();
    if (prefs)
        connect(prefs, &PrefsWatcher::changed, this, &NotchWindowController::readTarget);
    // A move that waited for an open panel to close.
    connect(&m_state, &BrellState::changed, this, [this] {
        if (m_movePending && !m_state.isExpanded())
            followScreens();
    });
    // A change of the store may leave the scene's bindings half updated (the
    // mode already idle, the springs not yet moving): look once they settle.
    connect(&m_state, &BrellState::changed, this, &NotchWindowController::scheduleShapes);
    connect(&m_pacer, &AnimationPacer::stepped, this, &NotchWindowController::drawStep);
    connect(&m_state, &BrellState::openedByShortcut, this, [this] {
        m_keyboardWanted = true;
        applyVisibility();
    });
    connect(&m_state, &BrellState::changed, this, &NotchWindowController::followFocus);
    // A quiet brell (idle, nothing on screen) after the panel was open gives
    // back its window too: the backing store, Qt's flush buffer sized to the
    // panel's largest frame, the scene's nodes and their glyphs. A shown brell
    // keeps its window: making it again would replay the page's entrance.
    m_reclaim.setSingleShot(true);
    m_reclaim.setInterval(PanelMemory::releaseAfterMs);
    m_reclaim.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_reclaim, &QTimer::timeout, this, [this] {
        if (!m_view || m_view->isVisible() || m_state.isExpanded() || m_movePending)
            return;
        m_panelUsed = false;
        rebuild();
        PanelMemory::trim();
    });
}

NotchWindowController::~NotchWindowController() = default;

void NotchWindowController::rebuild()
{
    // This rebuild serves any that was asked for.
    m_rebuildSoon.stop();
    m_movePending = false;
    m_view.reset();
    m_root.clear();
    m_lastMask = QRegion();
    m_outline = QRegion();
    m_box = QRect();
    m_placement = m_screens.placement();
    if (!m_placement)
        return;

    m_model.setNotch(NotchGeometry::notchSize(m_placement->topPanel));
    // Glow and shadow reach 24 px beyond the outline. Unshaped (XWayland),
    // the window would have to cover that margin, and all of it takes
    // clicks there: the brell goes without them, as without a compositor.
    m_model.setEffects(m_compositing && m_boundingShape);

    auto view = std::make_unique<QQuickView>(&m_engine, nullptr);
    // Unmanaged (override-redirect on X11), never focused, above the rest.
    view->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    QSurfaceFormat format = view->format();
    // Without a compositor an alpha channel would show as black.
    format.setAlphaBufferSize(m_compositing ? 8 : 0);
    view->setFormat(format);
    view->setColor(Qt::transparent);
    view->setTitle(QStringLiteral("Tarnwick"));
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setInitialProperties({ { QStringLiteral("model"), QVariant::fromValue(&m_model) } });
    view->setSource(rootUrl);
    if (view->status() != QQuickView::Ready) {
        for (const QQmlError &error : view->errors())
            qWarning("tarnwick: %s", qPrintable(error.toString()));
        return;
    }
    const QRect screen = m_placement->geometry;
    const QSize panel = NotchGeometry::panelSize.toSize();
    m_panelOrigin = QPoint(screen.x() + (screen.width() - panel.width()) / 2, screen.y());
    view->setGeometry(QRect(m_panelOrigin, panel));
    m_box = QRect(QPoint(0, 0), panel);
    view->create();

    m_root = view->rootObject();
    const QMetaObject *meta = m_root->metaObject();
    const int slot = metaObject()->indexOfMethod("scheduleShapes()");
    for (const char *name : shapeProperties) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        if (property.hasNotifySignal())
            QMetaObject::connect(m_root, property.notifySignalIndex(), this, slot);
    }
    if (lcMotion().isDebugEnabled())
        connect(m_root, SIGNAL(movingChanged()), this, SLOT(logMotion()));
    connect(m_root, SIGNAL(movingChanged()), this, SLOT(followWhenResting()));
    connect(view.get(), &QWindow::activeChanged, this, &NotchWindowController::followFocus);
    m_view = std::move(view);
    watchPopups();
    Q_EMIT windowCreated(m_view.get());
    applyShapes();
    applyVisibility();
}

void NotchWindowController::followFocus()
{
    const bool open = m_state.isExpanded();
    if (!open)
        m_keyboardWanted = false;
    const bool had = m_model.keyboard();
    m_model.setKeyboard(open && m_view && m_view->isActive());
    if (had && !open && m_view)
        Q_EMIT keyboardDone(m_view.get());
}

void NotchWindowController::readTarget()
{
    m_screens.setTarget(ScreenSource::targetFromRaw(Prefs::stringValue(Prefs::Keys::brellScreen)));
}

void NotchWindowController::followWhenResting()
{
    if (m_movePending)
        followScreens();
}

void NotchWindowController::followScreens()
{
    const std::optional<ScreenSource::Placement> next = m_screens.placement();
    if (next == m_placement) {
        m_movePending = false;
        return;
    }
    // The panel's own screen went away or changed: nothing to wait for.
    const QList<ScreenSource::Screen> screens = m_screens.screens();
    const bool stillThere = m_placement && std::any_of(screens.begin(), screens.end(), [this](const auto &screen) {
        return screen.placement == *m_placement;
    });
    const bool moving = m_root && m_root->property("moving").toBool();
    if (stillThere && (moving || m_state.isExpanded())) {
        m_movePending = true;
        return;
    }
    m_movePending = false;
    m_rebuildSoon.start();
}

QRect NotchWindowController::panelGeometry() const
{
    return m_view ? QRect(m_panelOrigin, NotchGeometry::panelSize.toSize()) : QRect();
}

QRect NotchWindowController::windowBox() const
{
    return m_view ? m_box : QRect();
}

QRect NotchWindowController::motionBox() const
{
    // Where the outline is headed, overshoot and bump included, from where it is now.
    const qreal width = m_root->property("outlineWidth").toReal();
    const qreal height = m_root->property("outlineHeight").toReal();
    const qreal toWidth = m_model.targetWidth();
    const qreal toHeight = m_model.targetHeight();
    const qreal w = std::max(width, toWidth) * bump + overshoot * std::abs(toWidth - width);
    const qreal h = std::max(height, toHeight) * bump + overshoot * std::abs(toHeight - height);
    const QRectF box((NotchGeometry::panelSize.width() - w) / 2, 0, w, h);
    return box.toAlignedRect().adjusted(-1, 0, 1, 1);
}

void NotchWindowController::placeWindow(const QRect &box)
{
    if (box == m_box || box.isEmpty())
        return;
    m_box = box;
    // The scene keeps the panel's coordinates: the window shows the box's part of it.
    m_root->setProperty("origin", QPointF(box.topLeft()));
    m_view->setGeometry(QRect(m_panelOrigin + box.topLeft(), box.size()));
    m_model.windowMoved(m_view->isVisible());
}

QRect NotchWindowController::restingBox() const
{
    const qreal w = m_model.targetWidth();
    const qreal h = m_model.targetHeight();
    return QRectF((NotchGeometry::panelSize.width() - w) / 2, 0, w, h).toAlignedRect();
}

bool NotchWindowController::shown() const
{
    return m_view && m_view->isVisible();
}

void NotchWindowController::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    applyVisibility();
}

void NotchWindowController::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    applyVisibility();
}

void NotchWindowController::setCompositing(bool compositing)
{
    if (compositing == m_compositing)
        return;
    m_compositing = compositing;
    rebuild();
}

void NotchWindowController::setBoundingShape(bool shaped)
{
    if (shaped == m_boundingShape)
        return;
    m_boundingShape = shaped;
    rebuild();
}

QRegion NotchWindowController::outlineRegion() const
{
    if (!m_root)
        return {};
    const qreal w = m_root->property("outlineWidth").toReal();
    const qreal h = m_root->property("outlineHeight").toReal();
    const qreal top = m_root->property("outlineTop").toReal();
    const qreal bottom = m_root->property("outlineBottom").toReal();
    const QRectF rect((NotchGeometry::panelSize.width() - w) / 2, 0, w, h);
    if (rect.width() < 1 || rect.height() < 1)
        return {};
    QRegion region(NotchGeometry::outline(rect, top, bottom).toFillPolygon().toPolygon(), Qt::WindingFill);
    // The top pixel row in full, as the shape draws it.
    return region.united(QRect(qRound(rect.left()), 0, qRound(rect.width()), 1));
}

void NotchWindowController::logMotion()
{
    qCDebug(lcMotion, "brell motion %s", m_root->property("moving").toBool() ? "starts" : "stops");
}

void NotchWindowController::scheduleShapes()
{
    if (m_shapesPending)
        return;
    m_shapesPending = true;
    // Width and height move in the same frame: shape the window once for both
    // (or at the animation step, which may come first).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_shapesPending)
                applyShapes();
        },
        Qt::QueuedConnection);
}

void NotchWindowController::applyShapes()
{
    m_shapesPending = false;
    if (!m_view || !m_root)
        return;
    const QRegion outline = outlineRegion();
    m_outline = outline;
    const QRegion popups = popupRegion();
    QRegion bounding = outline | popups;
    const qreal margin = m_root->property("effectsMargin").toReal();
    const QRect panel(QPoint(0, 0), NotchGeometry::panelSize.toSize());
    if (m_compositing && margin > 0) {
        const QRect around = outline.boundingRect().adjusted(-int(margin), 0, int(margin), int(margin));
        bounding = QRegion(around & panel) | popups;
    }
    // The window covers no more than the outline (with its glow) and what
    // shows outside it: XWayland passes no input shape on to the compositor,
    // so all of the window takes clicks there. In motion the box covers the
    // whole way at once (one resize, not one per frame) and shrinks at rest.
    QRect box = bounding.boundingRect();
    // Unshaped, the window is what takes clicks: once the outline is within
    // half a pixel of its rest, it is the box at rest, while the spring's
    // tail and the pages' fading run on inside it.
    const qreal width = m_root->property("outlineWidth").toReal();
    const qreal height = m_root->property("outlineHeight").toReal();
    const bool looksAtRest = !m_boundingShape && m_root->property("bumpScale").toReal() == 1
        && std::abs(width - m_model.targetWidth()) < 0.5 && std::abs(height - m_model.targetHeight()) < 0.5;
    if (looksAtRest && !outline.isEmpty()) {
        box = restingBox() | popups.boundingRect();
    } else if (m_root->property("moving").toBool()) {
        QRect ahead = motionBox();
        if (m_compositing)
            ahead.adjust(-effectsReach, 0, effectsReach, effectsReach);
        box |= ahead | m_box;
    }
    placeWindow(box & panel);

    const QPoint offset = -m_box.topLeft();
    const QRegion windowBounding = bounding.translated(offset);
    // An empty mask would mean the whole window: an empty outline hides it instead.
    if (m_boundingShape && !windowBounding.isEmpty() && windowBounding != m_lastMask) {
        m_view->setMask(windowBounding);
        m_lastMask = windowBounding;
    }
    Q_EMIT inputShapeChanged(m_view.get(), scaled(outline.translated(offset), m_view->devicePixelRatio()));
    applyVisibility();
}

void NotchWindowController::drawStep()
{
    if (!m_view)
        return;
    // The outline's new shape before the frame that shows it.
    if (m_shapesPending)
        applyShapes();
    AnimationPacer::drawDueFrame(m_view.get());
}

void NotchWindowController::watchPopups()
{
    // The layer is made with the scene; the box it shows is its child.
    m_toolTips = m_root ? m_root->findChild<QQuickItem *>(QStringLiteral("toolTipLayer")) : nullptr;
    if (!m_toolTips)
        return;
    for (QQuickItem *box : m_toolTips->childItems()) {
        for (auto signal : { &QQuickItem::visibleChanged, &QQuickItem::opacityChanged, &QQuickItem::xChanged,
                 &QQuickItem::yChanged, &QQuickItem::widthChanged, &QQuickItem::heightChanged })
            connect(box, signal, this, &NotchWindowController::scheduleShapes, Qt::UniqueConnection);
    }
}

QRegion NotchWindowController::popupRegion() const
{
    QRegion region;
    if (!m_toolTips)
        return region;
    for (const QQuickItem *box : m_toolTips->childItems()) {
        if (box->isVisible() && box->opacity() > 0)
            region += m_root->mapRectFromItem(box, QRectF(0, 0, box->width(), box->height())).toAlignedRect();
    }
    return region;
}

void NotchWindowController::applyVisibility()
{
    if (!m_view || !m_root)
        return;
    const bool approvals = !m_state.approvals().isEmpty();
    if (m_fullScreen && !approvals && m_state.isExpanded())
        m_state.setExpanded(false);
    const bool allowed = !m_locked && (!m_fullScreen || approvals);
    const bool resting = m_root->property("resting").toBool();
    const bool show = allowed && !resting && !m_outline.isEmpty();
    if (show != m_view->isVisible()) {
        m_view->setVisible(show);
        m_model.windowMoved(show);
    }
    if (m_state.isExpanded())
        m_panelUsed = true;
    if (m_view->isVisible() || !m_panelUsed)
        m_reclaim.stop();
    else if (!m_reclaim.isActive())
        m_reclaim.start();
    if (m_keyboardWanted && m_view->isVisible() && m_state.isExpanded()) {
        m_keyboardWanted = false;
        Q_EMIT keyboardWanted(m_view.get());
    }

    const QRect panel = panelGeometry();
    const qreal ratio = m_view->devicePixelRatio();
    const qreal notchWidth = m_model.notchWidth();
    const QRect strip(int(std::round((panel.x() + (panel.width() - notchWidth) / 2) * ratio)),
        int(std::round(panel.y() * ratio)), int(std::round(notchWidth * ratio)), 2);
    const bool stripWanted = allowed && resting && !m_fullScreen;
    Q_EMIT hoverStripWanted(stripWanted, strip);

    QList<QRect> areas;
    if (stripWanted) {
        areas = { strip };
    } else if (show) {
        const QRect box = restingBox().translated(m_panelOrigin);
        areas = { QRectF(box.x() * ratio, box.y() * ratio, box.width() * ratio, box.height() * ratio).toAlignedRect() };
    }
    if (areas != m_pointerAreas) {
        m_pointerAreas = areas;
        Q_EMIT pointerAreasChanged(areas);
    }
}
