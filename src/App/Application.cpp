#include "App/Application.h"

#include <QCoreApplication>

int tarnwick_application_main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return app.exec();
}
