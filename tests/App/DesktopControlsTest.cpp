// The tray, the hotkeys and the click monitor of the running application under
// Xvfb: a StatusNotifierWatcher on a private session bus hosts the tray icon,
// whose menu is read and clicked over com.canonical.dbusmenu as a panel does;
// xdotool presses the keys; a real curl waits for the permission answer.

#include "App/DesktopControls.h"
#include "App/AppDelegate.h"
#include "App/DesktopIdentity.h"
#include "App/DesktopShell.h"
#include "Settings/GeneralTab.h"
#include "Settings/SettingsWindow.h"
#include "Support/Prefs.h"
#include "common/PermissionHook.h"
#include "common/StoreLookup.h"
#include "common/TestEnv.h"
#include "common/X11Peer.h"
#include "common/Xvfb.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

// The panel side of the tray protocol: records the items that register. It
// runs in a thread of its own, as a panel runs in a process of its own: Qt
// asks it blocking questions from the main thread while creating the icon.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_registered;
    }
    // The bus name of the last item that registered.
    QString lastSender() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastSender;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        QMutexLocker lock(&m_mutex);
        m_registered.append(service);
        m_lastSender = message.service();
    }
    void RegisterStatusNotifierHost(const QString &) { }

private:
    mutable QMutex m_mutex;
    QStringList m_registered;
    QString m_lastSender;
};

namespace {

struct MenuEntry {
    int id = 0;
    QVariantMap properties;
};

// One level of a dbusmenu layout: (ia{sv}av).
void readLayout(const QDBusArgument &argument, QList<MenuEntry> &children, bool top)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        readLayout(child.variant().value<QDBusArgument>(), children, false);
    }
    argument.endArray();
    argument.endStructure();
    if (!top)
        children.append(entry);
}

// A window of the test's own that records the keys it is given.
class KeyTarget : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

} // namespace

// A desktop that delivers some of the shortcuts itself.
class DeliveredShortcuts final : public DesktopShortcuts {
public:
    QString place() const override { return u"Desk"_s; }
    bool isBound() const override { return true; }
    QMap<Action, QString> triggers() const override { return keys; }
    void bind() override { }
    void unbind() override { }
    void setRequestWaiting(bool w) override { waiting = w; }
    QString problem() const override { return {}; }
    QMap<Action, QString> keys;
    bool waiting = false;
};

class DesktopControlsTest : public QObject {
    Q_OBJECT
public:
    DesktopControlsTest(Xvfb &display, QDBusConnection panel)
        : m_display(display)
        , m_panel(panel)
    {
    }

private:
    Xvfb &m_display;
    QDBusConnection m_panel;
    FakeWatcher m_watcher;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<DesktopControls> m_controls;
    quint16 m_port = 0;

    QThread m_panelThread;

    QString itemService() const { return m_watcher.lastSender(); }

    QList<MenuEntry> menu()
    {
        QDBusMessage call
            = QDBusMessage::createMethodCall(itemService(), u"/MenuBar"_s, u"com.canonical.dbusmenu"_s, u"GetLayout"_s);
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = m_panel.call(call, QDBus::BlockWithGui, 5000);
        QList<MenuEntry> entries;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            readLayout(reply.arguments().at(1).value<QDBusArgument>(), entries, true);
        return entries;
    }

    void click(const QString &label)
    {
        for (const MenuEntry &entry : menu()) {
            if (entry.properties.value(u"label"_s).toString() == label) {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    itemService(), u"/MenuBar"_s, u"com.canonical.dbusmenu"_s, u"Event"_s);
                call << entry.id << u"clicked"_s << QVariant::fromValue(QDBusVariant(QString())) << 0u;
                m_panel.call(call, QDBus::BlockWithGui, 5000);
                return;
            }
        }
        QFAIL(qPrintable(u"no menu entry "_s + label));
    }

    bool key(const QString &keys) { return m_display.xdotool({ u"key"_s, keys }); }

    // A window of the application's that has the keyboard focus.
    void focus(KeyTarget &target)
    {
        target.setGeometry(800, 400, 200, 100);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QVERIFY(m_display.xdotool({ u"windowfocus"_s, QString::number(target.winId()) }));
        QTRY_VERIFY(target.windowHandle()->isActive());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_panelThread.start();
        m_watcher.moveToThread(&m_panelThread);
        QVERIFY(m_panel.registerObject(u"/StatusNotifierWatcher"_s, &m_watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(m_panel.registerService(u"org.kde.StatusNotifierWatcher"_s));

        m_port = TestEnv::freePort();
        Prefs::setValue(Prefs::Keys::serverPort, m_port);
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->launch();
        m_controls = std::make_unique<DesktopControls>(*m_delegate, [](quint32) { return false; });
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher.items().size(), 1, 10000);
        QVERIFY(!itemService().isEmpty());
    }

    void menuInOrder()
    {
        const QList<MenuEntry> entries = menu();
        QStringList shown;
        for (const MenuEntry &entry : entries)
            shown << (entry.properties.value(u"type"_s) == u"separator"_s
                    ? u"---"_s
                    : entry.properties.value(u"label"_s).toString());
        QCOMPARE(shown,
            (QStringList { u"Open Brell"_s, u"Pause Notifications"_s, u"Send Test Event"_s, u"---"_s,
                u"Settings\u2026"_s, u"---"_s, u"Quit Tarnwick"_s }));
        QCOMPARE(entries[1].properties.value(u"toggle-type"_s).toString(), u"checkmark"_s);
        QCOMPARE(m_controls->trayIcon()->toolTip(), u"Tarnwick"_s);
        QCOMPARE(m_controls->menu()->actions()[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QCOMPARE(m_controls->menu()->actions()[6]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    }

    // What a panel lists for the item (its Title, in a list of hidden icons
    // for one) is the application's name as a person writes it.
    void trayItemNamed_data()
    {
        QTest::addColumn<QString>("property");
        QTest::newRow("title") << u"Title"_s;
        QTest::newRow("id") << u"Id"_s;
    }
    void trayItemNamed()
    {
        QFETCH(QString, property);
        QDBusMessage call = QDBusMessage::createMethodCall(
            itemService(), u"/StatusNotifierItem"_s, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        call << u"org.kde.StatusNotifierItem"_s << property;
        const QDBusMessage reply = m_panel.call(call, QDBus::BlockWithGui, 5000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(), u"Tarnwick"_s);
    }

    void pauseTogglesCheckAndPreference()
    {
        auto toggleState = [this] { return menu().value(1).properties.value(u"toggle-state"_s).toInt(); };
        QCOMPARE(toggleState(), 0);
        click(u"Pause Notifications"_s);
        QTRY_VERIFY(m_delegate->state().paused());
        QCOMPARE(QSettings(Prefs::filePath(), QSettings::IniFormat).value(u"paused"_s).toBool(), true);
        QTRY_COMPARE(toggleState(), 1);
        click(u"Pause Notifications"_s);
        QTRY_VERIFY(!m_delegate->state().paused());
        QCOMPARE(QSettings(Prefs::filePath(), QSettings::IniFormat).value(u"paused"_s).toBool(), false);
        QTRY_COMPARE(toggleState(), 0);
    }

    void sendTestEvent()
    {
        click(u"Send Test Event"_s);
        auto test = [this]() -> std::optional<BrellEvent> {
            for (const BrellEvent &event : m_delegate->state().events())
                if (event.id.startsWith(u"test-"_s))
                    return event;
            return std::nullopt;
        };
        QTRY_VERIFY(test());
        QCOMPARE(test()->title, u"npm run build"_s);
        QCOMPARE(test()->status, EventStatus::running);
        QTRY_VERIFY(test()->progress && *test()->progress >= 0.4);
        QTRY_COMPARE_WITH_TIMEOUT(test()->status, EventStatus::success, 6000);
        QCOMPARE(test()->subtitle, u"Built in 3s \u00b7 12 files"_s);
        QCOMPARE(test()->progress, std::nullopt);
    }

    void panelHotKeyAndClicks()
    {
        BrellState &state = m_delegate->state();
        QVERIFY(!state.isExpanded());
        QVERIFY(key(u"ctrl+alt+space"_s));
        QTRY_VERIFY(state.isExpanded());

        // Another client's window: a wheel turn leaves the panel open, a click closes it.
        X11Peer peer(m_display.display().toUtf8());
        peer.window(0, 0, 300, 300);
        QVERIFY(m_display.xdotool({ u"mousemove"_s, u"100"_s, u"100"_s }));
        QVERIFY(m_display.xdotool({ u"click"_s, u"4"_s }));
        QTest::qWait(300);
        QVERIFY(state.isExpanded());
        QVERIFY(m_display.xdotool({ u"click"_s, u"1"_s }));
        QTRY_VERIFY(!state.isExpanded());

        // A window of the application itself stands in for the brell here.
        QWidget own;
        own.setGeometry(500, 100, 200, 100);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QVERIFY(key(u"ctrl+alt+space"_s));
        QTRY_VERIFY(state.isExpanded());
        QVERIFY(m_display.xdotool({ u"mousemove"_s, u"600"_s, u"150"_s }));
        QVERIFY(m_display.xdotool({ u"click"_s, u"1"_s }));
        QTest::qWait(300);
        QVERIFY(state.isExpanded());
        QVERIFY(key(u"ctrl+alt+space"_s));
        QTRY_VERIFY(!state.isExpanded());
    }

    void approvalKeys()
    {
        KeyTarget target;
        focus(target);

        // No request waits: the key is the focused window's.
        QVERIFY(!m_controls->approvalKeysActive());
        QVERIFY(key(u"ctrl+alt+y"_s));
        QTRY_COMPARE(target.keys.count(Qt::Key_Y), 1);

        Hook safe(m_port, permissionBody(u"k1"_s, u"npm test"_s));
        QVERIFY(safe.started());
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->state().approvals().contains(u"claude-k1"_s), 10000);
        QVERIFY(m_controls->approvalKeysActive());
        const QList<int> keys = m_controls->approvalKeys();
        // A second request keeps the same grabs.
        Hook risky(m_port, permissionBody(u"k2"_s, u"rm -rf build"_s));
        QVERIFY(risky.started());
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->state().approvals().contains(u"claude-k2"_s), 10000);
        QCOMPARE(m_controls->approvalKeys(), keys);

        // Past the guard time, Ctrl+Alt+Y answers the live (newest) request
        // only if it is not risky: the risky one stays.
        QTest::qWait(1700);
        QVERIFY(key(u"ctrl+alt+y"_s));
        QTest::qWait(500);
        QVERIFY(risky.running());
        QCOMPARE(target.keys.count(Qt::Key_Y), 1);
        QVERIFY(key(u"ctrl+alt+n"_s));
        QTRY_VERIFY(!risky.running());
        QVERIFY(risky.output().contains(R"("behavior":"deny")"));

        // Now the safe request is live.
        QVERIFY(safe.running());
        QTest::qWait(800);
        QVERIFY(key(u"ctrl+alt+y"_s));
        QTRY_VERIFY(!safe.running());
        QVERIFY2(safe.output().contains(R"("decision":{"behavior":"allow"})"), safe.output().constData());

        // The last answer released the keys: Ctrl+Alt+Y is the window's again.
        QTRY_VERIFY(!m_controls->approvalKeysActive());
        QVERIFY(m_display.xdotool({ u"windowfocus"_s, QString::number(target.winId()) }));
        QVERIFY(key(u"ctrl+alt+y"_s));
        QTRY_COMPARE(target.keys.count(Qt::Key_Y), 2);
    }

    // A key the desktop delivers to us is not grabbed as well: in an X11
    // session of that desktop it would fire twice.
    void desktopBindingsAreNotGrabbedToo()
    {
        BrellState &state = m_delegate->state();
        QVERIFY(m_controls->panelKey() != 0);
        KeyTarget target;
        focus(target);
        {
            DeliveredShortcuts desktop;
            desktop.keys = { { ShortcutActions::Action::toggle, u"Ctrl+Alt+Space"_s },
                { ShortcutActions::Action::allow, u"Super+Y"_s } };
            m_controls->useShortcuts(&desktop);
            QCOMPARE(m_controls->panelKey(), 0);
            QVERIFY(key(u"ctrl+alt+space"_s));
            QTRY_COMPARE(target.keys.count(Qt::Key_Space), 1);
            QVERIFY(!state.isExpanded());
            // The key the user bound there is named in the brell's texts.
            QCOMPARE(state.shortcutKey(ShortcutActions::Action::allow), u"Super+Y"_s);
            QCOMPARE(state.shortcutKey(ShortcutActions::Action::toggle), u"Ctrl+Alt+Space"_s);

            // The desktop's own delivery runs the action.
            Q_EMIT desktop.activated(ShortcutActions::Action::toggle);
            QTRY_VERIFY(state.isExpanded());
            Q_EMIT desktop.activated(ShortcutActions::Action::toggle);
            QTRY_VERIFY(!state.isExpanded());

            // While a request waits only the keys the desktop does not deliver are grabbed.
            Hook hook(m_port, permissionBody(u"d1"_s, u"npm test"_s));
            QVERIFY(hook.started());
            QTRY_VERIFY_WITH_TIMEOUT(state.approvals().contains(u"claude-d1"_s), 10000);
            QCOMPARE(m_controls->approvalKeys().size(), 2);
            QVERIFY(desktop.waiting);
            QVERIFY(m_display.xdotool({ u"windowfocus"_s, QString::number(target.winId()) }));
            QVERIFY(key(u"ctrl+alt+y"_s));
            QTRY_COMPARE(target.keys.count(Qt::Key_Y), 1);
            QTest::qWait(800);
            Q_EMIT desktop.activated(ShortcutActions::Action::allow);
            QTRY_VERIFY(!hook.running());
            QVERIFY2(hook.output().contains(R"("behavior":"allow")"), hook.output().constData());
            QTRY_VERIFY(!desktop.waiting);
        }
        // The desktop's bindings gone, the keys are grabbed again.
        QVERIFY(m_controls->panelKey() != 0);
        QCOMPARE(state.shortcutKey(ShortcutActions::Action::allow), u"Ctrl+Alt+Y"_s);
    }

    void openSettingsCollapsesAndShowsOneWindow()
    {
        BrellState &state = m_delegate->state();
        state.setExpanded(true);
        click(u"Settings\u2026"_s);
        QTRY_VERIFY(m_controls->settingsWindow() && m_controls->settingsWindow()->isVisible());
        QVERIFY(!state.isExpanded());
        QWidget *first = static_cast<QWidget *>(m_controls->settingsWindow());
        QCOMPARE(first->windowTitle(), u"Tarnwick Settings"_s);
        // The title the window manager shows, without the application's name added.
        QTRY_COMPARE(
            m_display.run(u"xprop"_s, { u"-id"_s, QString::number(first->winId()), u"_NET_WM_NAME"_s }).trimmed(),
            QByteArray("_NET_WM_NAME(UTF8_STRING) = \"Tarnwick Settings\""));
        first->close();
        QVERIFY(!first->isVisible());
        state.setExpanded(true);
        state.actions.openSettings();
        QTRY_VERIFY(first->isVisible());
        QCOMPARE(static_cast<QWidget *>(m_controls->settingsWindow()), first);
        QVERIFY(!state.isExpanded());
        first->close();
    }

    // What the desktop cannot do is said at the top of General, and only then.
    void desktopNoticeInGeneral()
    {
        QVERIFY(m_controls->settingsWindow());
        auto *notice = m_controls->settingsWindow()->general()->findChild<QLabel *>(u"desktopNotice"_s);
        QVERIFY(notice);
        QVERIFY(notice->isHidden());
        m_controls->setDesktopNotice(DesktopShell::blindWaylandNotice);
        m_controls->openSettings();
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(),
            u"On this Wayland desktop Tarnwick cannot see the active window: full screen does "
            u"not hide the brell, and Go to terminal reaches only X11 windows"_s);
        m_controls->setDesktopNotice({});
        QVERIFY(notice->isHidden());
        m_controls->settingsWindow()->close();
    }

    void cleanupTestCase()
    {
        m_controls.reset();
        m_delegate.reset();
        m_panel.unregisterObject(u"/StatusNotifierWatcher"_s);
        m_panelThread.quit();
        m_panelThread.wait();
    }
};

int main(int argc, char **argv)
{
    TestEnv env;
    Xvfb::Options options;
    options.dbus = true;
    Xvfb display(options);
    if (!display.ready()) {
        std::fputs("DesktopControlsTest: Xvfb or its bus did not start\n", stderr);
        return 1;
    }
    const QProcessEnvironment screen = display.environment();
    for (const QString &name : { u"DISPLAY"_s, u"DBUS_SESSION_BUS_ADDRESS"_s })
        qputenv(name.toLatin1().constData(), screen.value(name).toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XDG_CURRENT_DESKTOP");
    QApplication app(argc, argv);
    DesktopIdentity::apply();
    QApplication::setQuitOnLastWindowClosed(false);
    // The panel's own connection, apart from the application's.
    QDBusConnection panel = QDBusConnection::connectToBus(screen.value(u"DBUS_SESSION_BUS_ADDRESS"_s), u"panel"_s);
    DesktopControlsTest test(display, panel);
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopControlsTest.moc"
