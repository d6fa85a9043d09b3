/*
 * Sets two process-wide Qt names; the desktop file's goes without suffix.
 */
#include "App/DesktopIdentity.h"

#include <QGuiApplication>

void DesktopIdentity::apply()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.tarnwick.app"));
}
