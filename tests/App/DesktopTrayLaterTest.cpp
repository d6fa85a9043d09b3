// The tray icon on a display without a tray host: nothing of the tray (icon,
// menu) is made at start, and both come once an XEmbed tray takes the
// _NET_SYSTEM_TRAY_S0 selection, whose manager then receives the dock request.

#include "App/AppDelegate.h"
#include "App/DesktopControls.h"
#include "common/TestEnv.h"
#include "common/X11Peer.h"
#include "common/Xvfb.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest/QTest>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

} // namespace

class DesktopTrayLaterTest : public QObject {
    Q_OBJECT
public:
    explicit DesktopTrayLaterTest(Xvfb &display)
        : m_display(display)
    {
    }

private:
    Xvfb &m_display;

private Q_SLOTS:
    void trayMadeWhenAHostAppears()
    {
        AppDelegate delegate;
        DesktopControls controls(delegate, [](quint32) { return false; });
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(!controls.trayIcon());
        QVERIFY(!controls.menu());
        // The pause entry is not there to follow the store; the store still changes.
        controls.togglePause();
        QVERIFY(delegate.state().paused());

        // A tray manager starts, as the freedesktop tray protocol has it.
        X11Peer tray(m_display.display().toUtf8());
        QVERIFY(tray.ok());
        xcb_connection_t *c = tray.connection();
        const xcb_window_t manager = tray.window(0, 0, 10, 10);
        const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(c, manager, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = tray.root();
        message.type = atom(c, "MANAGER");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection;
        message.data.data32[2] = manager;
        xcb_send_event(c, 0, tray.root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&message));
        xcb_flush(c);

        QTRY_VERIFY_WITH_TIMEOUT(controls.trayIcon(), 10000);
        QCOMPARE(controls.trayIcon()->toolTip(), u"Tarnwick"_s);
        QCOMPARE(controls.menu()->actions().size(), 7);
        // The menu's pause entry starts from the store as it is now.
        QVERIFY(controls.pauseAction()->isChecked());

        // The icon asks the manager to dock it (opcode 0, SYSTEM_TRAY_REQUEST_DOCK).
        const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
        bool docked = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                        const auto *received = reinterpret_cast<const xcb_client_message_event_t *>(event);
                        if (received->type == opcode && received->data.data32[1] == 0)
                            docked = true;
                    }
                    std::free(event);
                }
                return docked;
            }(),
            10000);
    }
};

int main(int argc, char **argv)
{
    TestEnv env;
    Xvfb display;
    if (!display.ready()) {
        std::fputs("DesktopTrayLaterTest: Xvfb did not start\n", stderr);
        return 1;
    }
    qputenv("DISPLAY", display.display().toUtf8());
    // No session bus, so no StatusNotifier host either: only an XEmbed tray can come.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XDG_CURRENT_DESKTOP");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopTrayLaterTest test(display);
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopTrayLaterTest.moc"
