#include "App/DesktopIdentity.h"

#include "Platform/X11/X11Overlay.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPlatformSurfaceEvent>
#include <QWindow>

namespace {

// Gives each window the desktop file's name as its native window is made,
// before it is mapped: a window manager reads it when it takes the window on.
class DesktopFileNamer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface
            && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                == QPlatformSurfaceEvent::SurfaceCreated) {
            if (auto *window = qobject_cast<QWindow *>(watched))
                X11Overlay::setDesktopFile(window, QGuiApplication::desktopFileName().toUtf8());
        }
        return false;
    }
};

} // namespace

void DesktopIdentity::apply()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.tarnwick.app"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/tarnwick/dev.tarnwick.app.svg")));
    qApp->installEventFilter(new DesktopFileNamer(qApp));
}
