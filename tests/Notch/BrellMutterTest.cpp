// The brell's window on Mutter with XWayland, over a Wayland-native window.

#include "Notch/BrellWayland.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BrellWaylandTest test(Compositor::Kind::Mutter);
    return QTest::qExec(&test, argc, argv);
}

#include "moc_BrellWayland.cpp"
