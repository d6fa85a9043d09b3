/*
 * Waits out a quiet spell after the expanded panel closes, then frees memory: state changes run
 * follow(), which arms or stops the timer, and release() does the work and emits released().
 */
#include "Notch/PanelMemory.h"

#include "Model/BrellState.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <malloc.h>

PanelMemory::PanelMemory(BrellState &state, QQmlEngine &engine, std::function<QQuickWindow *()> window, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_engine(engine)
    , m_window(std::move(window))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(releaseAfterMs);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PanelMemory::release);
    connect(&state, &BrellState::changed, this, &PanelMemory::follow);
}

void PanelMemory::follow()
{
    if (!m_state)
        return;
    if (m_state->isExpanded()) {
        m_used = true;
        m_timer.stop();
    } else if (m_used && !m_timer.isActive()) {
        // A timer already running is left alone, or further state changes while closed would keep
        // pushing the release back.
        m_timer.start();
    }
}

void PanelMemory::release()
{
    m_timer.stop();
    if (m_state && m_state->isExpanded())
        return;
    m_used = false;
    m_engine.collectGarbage();
    m_engine.trimComponentCache();
    if (QQuickWindow *window = m_window ? m_window() : nullptr)
        window->releaseResources();
    // Comes last so that it can also return what the steps above freed.
    trim();
    Q_EMIT released();
}

void PanelMemory::trim()
{
    // Freed blocks inside the heap stay resident until the allocator is told.
    malloc_trim(0);
}
