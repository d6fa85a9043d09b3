#pragma once
// PanelMemory: gives back what the expanded panel left behind once it has been
// closed for a while — the script heap's garbage, compiled components nothing
// uses, the scene's caches and the allocator's free pages — so that a brell
// opened once a day does not carry the panel's memory all day.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class BrellState;
class QQmlEngine;
class QQuickWindow;

class PanelMemory : public QObject {
    Q_OBJECT
public:
    // How long the panel stays closed before its memory goes back.
    static constexpr int releaseAfterMs = 5000;

    PanelMemory(
        BrellState &state, QQmlEngine &engine, std::function<QQuickWindow *()> window, QObject *parent = nullptr);

    // Releases at once (the timer calls it).
    void release();
    // Gives the allocator's free pages back (after more was freed).
    static void trim();

Q_SIGNALS:
    void released();

private:
    void follow();

    QPointer<BrellState> m_state;
    QQmlEngine &m_engine;
    std::function<QQuickWindow *()> m_window;
    QTimer m_timer;
    // Whether the panel has been open since the last release.
    bool m_used = false;
};
