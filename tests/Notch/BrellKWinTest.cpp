// The brell's window on KWin with XWayland, over a Wayland-native window.

#include "Notch/BrellWayland.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BrellWaylandTest test(Compositor::Kind::KWin);
    return QTest::qExec(&test, argc, argv);
}

#include "moc_BrellWayland.cpp"
