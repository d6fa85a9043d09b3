#pragma once
// NotchGeometry: the brell's measures — the notch a screen gives it, the size
// and corner radii of each mode, and the outline every view and window shape
// is cut from. Pure functions, in device-independent pixels.

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

namespace NotchGeometry {

enum class Mode { idle, live, expanded };

// Linux screens have no camera notch: the brell hangs from a notch as wide as
// a small clock and as tall as the top panel.
inline constexpr qreal fallbackNotchWidth = 170;
inline constexpr qreal minimumNotchHeight = 24;
// The fixed panel that hosts every view.
inline constexpr QSizeF panelSize { 720, 460 };
// What the live brell adds on each side of the notch, and more while asking.
inline constexpr qreal side = 124;
inline constexpr qreal askingSide = 64;
inline constexpr QSizeF expandedSize { 620, 360 };
inline constexpr int maxCompactDiffLines = 6;

QSizeF notchSize(qreal topPanelHeight);

struct Inputs {
    Mode mode = Mode::idle;
    QSizeF notch { fallbackNotchWidth, minimumNotchHeight };
    bool asking = false;
    bool showsDetail = false;
    // Lines of the pending approval's diff; none without a diff.
    int diffLines = -1;
};

QSizeF brellSize(const Inputs &in);

struct Radii {
    qreal top = 0;
    qreal bottom = 0;
    qreal contentInset = 0;
    bool operator==(const Radii &) const = default;
};
Radii radii(Mode mode, bool showsDetail);

// The outline for a rectangle: as wide as the rectangle along its top edge,
// flaring outward into the top of the screen, with rounded bottom corners.
QPainterPath outline(const QRectF &rect, qreal topRadius, qreal bottomRadius);
// The outline as it is painted: the top pixel row added at its full width, so
// that the flares meet the screen's edge without a half-covered pixel.
QPainterPath paintedOutline(const QRectF &rect, qreal topRadius, qreal bottomRadius);

} // namespace NotchGeometry
