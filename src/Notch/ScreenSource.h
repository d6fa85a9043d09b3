#pragma once
// ScreenSource: where the brell goes — the primary screen's geometry and the
// height of its top panel — and when that changes (a screen added or removed,
// its geometry or work area changed, another primary).

#include <QObject>
#include <QRect>
#include <QScreen>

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

    using QObject::QObject;
    // None while there is no screen at all.
    virtual std::optional<Placement> placement() const = 0;

Q_SIGNALS:
    void changed();
};

// The application's primary QScreen. The top panel's height comes from the
// desktop (the struts of dock windows on that screen); without a measure it is
// the distance from the screen's top to its available area.
class QtScreenSource final : public ScreenSource {
    Q_OBJECT
public:
    using PanelHeight = std::function<std::optional<qreal>(QScreen *)>;
    explicit QtScreenSource(PanelHeight panelHeight = {}, QObject *parent = nullptr);
    std::optional<Placement> placement() const override;

private:
    void watch(QScreen *screen);

    PanelHeight m_panelHeight;
};
