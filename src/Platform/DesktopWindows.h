#pragma once
// The other applications' windows as the desktop shows them: which one is in
// front, whether it fills the brell's screen, and bringing an application's
// window to the front ("Go to terminal").

#include "Platform/FrontmostApp.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class DesktopWindows : public QObject, public FrontmostApp {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a window that names itself by `ids` (application id, desktop
    // file, window class, …) belongs to `app`: one id equals, ignoring case,
    // `app` or the part of `app` after its last dot (org.kde.konsole matches
    // the class "konsole"). Empty texts match nothing.
    static bool belongsTo(const QStringList &ids, const QString &app)
    {
        const QString name = app.trimmed();
        if (name.isEmpty())
            return false;
        const QString lastPart = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
        for (const QString &id : ids) {
            if (id.isEmpty())
                continue;
            if (id.compare(name, Qt::CaseInsensitive) == 0
                || (!lastPart.isEmpty() && id.compare(lastPart, Qt::CaseInsensitive) == 0))
                return true;
        }
        return false;
    }

    // The screen whose full-screen windows hide the brell, in the device
    // pixels of X11 (which XWayland shares with the compositor's layout).
    // Call again when that screen changes.
    virtual void watchScreen(const QRect &deviceGeometry) = 0;
    // Whether the active window is in full screen on the watched screen.
    virtual bool isFullScreen() const = 0;

    // Whether a window of `app` is there to be brought to the front.
    virtual bool hasWindow(const QString &app) const = 0;
    // Brings the topmost window of `app` to the front, switching to its
    // virtual desktop if need be. `hint` may name one of its windows more
    // precisely ("pid:N,M,…": a window of the first of those processes that
    // has one); an implementation that
    // cannot use it ignores it. False when no window of `app` is known; the
    // request itself completes a moment later.
    virtual bool activate(const QString &app, const QString &hint = {}) = 0;

    // Where the active window is, in the device pixels of X11: the screen it
    // shows on where the desktop tells no more. None when unknown.
    virtual std::optional<QRect> activeWindowArea() const { return std::nullopt; }

    // Whether the desktop itself says where the pointer is. Under XWayland the
    // X server keeps the pointer's last position over an X11 window after it
    // moved onto a Wayland one; a desktop that reports the pointer is believed
    // over that position.
    virtual bool reportsPointer() const { return false; }
    // The areas, in the device pixels of X11, whose entering and leaving the
    // desktop reports through pointerInsideChanged; replaces the areas given
    // before, and an empty list stops the reports. Ignored where
    // reportsPointer() is false.
    virtual void watchPointer(const QList<QRect> &areas) { Q_UNUSED(areas) }

Q_SIGNALS:
    void fullScreenChanged(bool fullScreen);
    // Another window became the active one (where the desktop tells).
    void activeWindowChanged();
    // The pointer entered (true) or left (false) the areas given to watchPointer.
    void pointerInsideChanged(bool inside);
};
