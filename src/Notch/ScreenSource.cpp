#include "Notch/ScreenSource.h"

#include <QGuiApplication>

QtScreenSource::QtScreenSource(PanelHeight panelHeight, QObject *parent)
    : ScreenSource(parent), m_panelHeight(std::move(panelHeight))
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        Q_EMIT changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenSource::changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenSource::changed);
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
}

void QtScreenSource::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenSource::changed);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenSource::changed);
}

std::optional<ScreenSource::Placement> QtScreenSource::placement() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    Placement placement;
    placement.geometry = screen->geometry();
    std::optional<qreal> panel = m_panelHeight ? m_panelHeight(screen) : std::nullopt;
    if (!panel)
        panel = screen->availableGeometry().top() - screen->geometry().top();
    placement.topPanel = *panel;
    return placement;
}
