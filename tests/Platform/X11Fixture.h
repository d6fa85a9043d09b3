#pragma once
// Screen tests of the X11 desktop layer: a test class runs inside a
// QGuiApplication on a private Xvfb display, and FakeClient plays the other
// applications on that display over a connection of its own.

#include "Platform/X11/X11Properties.h"
#include "common/TestEnv.h"
#include "common/Xvfb.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRect>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

class FakeClient;
bool windowManagerManages(const QString &display);

// Starts the display first, then the application on it (CTest's offscreen
// platform is overridden), then runs the tests.
template <typename Test> int runOnXvfb(int argc, char **argv, const Xvfb::Options &options)
{
    TestEnv env;
    Xvfb xvfb(options);
    if (!xvfb.ready()) {
        std::fprintf(
            stderr, "Xvfb (with %s) did not start; scripts/setup installs it\n", qPrintable(options.windowManager));
        return 1;
    }
    if (!options.windowManager.isEmpty() && !windowManagerManages(xvfb.display())) {
        std::fprintf(stderr, "%s started but manages no window\n", qPrintable(options.windowManager));
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    Test test(xvfb);
    return QTest::qExec(&test, argc, argv);
}

class FakeClient {
public:
    explicit FakeClient(const QString &display)
        : m_connection(xcb_connect(display.toLatin1().constData(), nullptr))
        , m_properties(m_connection)
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~FakeClient() { xcb_disconnect(m_connection); }
    FakeClient(const FakeClient &) = delete;
    FakeClient &operator=(const FakeClient &) = delete;

    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    const X11Properties &properties() const { return m_properties; }
    xcb_atom_t atom(const char *name) const { return m_properties.atom(name); }

    // A plain top-level window, not yet mapped.
    xcb_window_t createWindow(const QRect &rect, quint32 eventMask = 0, bool overrideRedirect = false)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const quint32 values[] = { 0xffffff, overrideRedirect ? 1u : 0u, eventMask };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, static_cast<qint16>(rect.x()),
            static_cast<qint16>(rect.y()), static_cast<quint16>(rect.width()), static_cast<quint16>(rect.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        // WM_NORMAL_HINTS with a user-given position and size: window managers
        // place the window where the test asks.
        QList<quint32> hints(18, 0);
        hints[0] = 1 | 2;
        hints[1] = static_cast<quint32>(rect.x());
        hints[2] = static_cast<quint32>(rect.y());
        hints[3] = static_cast<quint32>(rect.width());
        hints[4] = static_cast<quint32>(rect.height());
        setValues(window, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, hints);
        return window;
    }
    void setBytes(xcb_window_t window, const char *property, const char *type, const QByteArray &value)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8,
            static_cast<quint32>(value.size()), value.constData());
    }
    void setWmClass(xcb_window_t window, const QByteArray &instance, const QByteArray &windowClass)
    {
        setBytes(window, "WM_CLASS", "STRING", instance + '\0' + windowClass + '\0');
    }
    void setValues(xcb_window_t window, const char *property, xcb_atom_t type, const QList<quint32> &values)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
            static_cast<quint32>(values.size()), values.constData());
    }
    void setType(xcb_window_t window, const char *type)
    {
        setValues(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, { atom(type) });
    }
    void map(xcb_window_t window)
    {
        xcb_map_window(m_connection, window);
        sync();
    }
    // Puts the window on top of its siblings (a window manager, or no window
    // manager at all, lets this through).
    void raise(xcb_window_t window)
    {
        const quint32 stackMode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &stackMode);
        sync();
    }
    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(m_connection, window);
        sync();
    }
    // Asks the window manager to add or remove a state, as a pager does.
    void requestState(xcb_window_t window, bool add, const char *state)
    {
        m_properties.sendToRoot(m_root, window, "_NET_WM_STATE", { add ? 1u : 0u, atom(state), 0, 1 });
    }
    void requestDesktop(xcb_window_t window, quint32 desktop)
    {
        m_properties.sendToRoot(m_root, window, "_NET_WM_DESKTOP", { desktop, 1 });
    }
    // Waits until the server has handled everything sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    // The root's children, bottom to top.
    QList<xcb_window_t> stacking() const
    {
        QList<xcb_window_t> children;
        if (xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr)) {
            const xcb_window_t *list = xcb_query_tree_children(tree);
            children = QList<xcb_window_t>(list, list + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return children;
    }
    // The root's child that holds `window` (its frame, for a managed window).
    xcb_window_t topLevelOf(xcb_window_t window) const
    {
        while (window != XCB_WINDOW_NONE) {
            xcb_query_tree_reply_t *tree
                = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                return XCB_WINDOW_NONE;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == m_root)
                return window;
            window = parent;
        }
        return XCB_WINDOW_NONE;
    }
    // Takes this connection's pending events; counts those of `type` for `window`
    // (the event window for input events, the window for structure events).
    int takeEvents(quint8 type, xcb_window_t window)
    {
        int count = 0;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const quint8 eventType = event->response_type & 0x7f;
            if (eventType == type) {
                xcb_window_t subject = XCB_WINDOW_NONE;
                if (type == XCB_BUTTON_PRESS)
                    subject = reinterpret_cast<xcb_button_press_event_t *>(event)->event;
                else if (type == XCB_CONFIGURE_NOTIFY)
                    subject = reinterpret_cast<xcb_configure_notify_event_t *>(event)->window;
                if (subject == window)
                    ++count;
            }
            std::free(event);
        }
        return count;
    }

private:
    xcb_connection_t *m_connection;
    X11Properties m_properties;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// A window manager announces itself before it takes over the root window; a
// window mapped in between is never managed. Map probe windows until one is.
// The probe leaves the client list before this returns: the next client's
// first window may get the same id, and must not be taken for a listed one.
inline bool windowManagerManages(const QString &display)
{
    FakeClient client(display);
    const auto listed = [&client](xcb_window_t window) {
        return client.properties().values(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW).contains(window);
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        const xcb_window_t probe = client.createWindow(QRect(0, 0, 10, 10));
        client.map(probe);
        bool managed = false;
        for (int i = 0; i < 10 && !managed; ++i) {
            managed = listed(probe);
            if (!managed)
                QTest::qSleep(50);
        }
        client.destroy(probe);
        if (managed) {
            QElapsedTimer clock;
            clock.start();
            while (listed(probe) && clock.elapsed() < 10000)
                QTest::qSleep(20);
            return !listed(probe);
        }
    }
    return false;
}
