// Global hotkeys against a real X server: grabs by key label, the lock
// variants, a key another client holds, the release that gives the key back to
// the focused window, and the grab that follows a keymap change.

#include "Platform/X11/XcbHotKeys.h"
#include "common/X11Peer.h"
#include "common/Xvfb.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QWidget>
#include <QtTest/QTest>

#include <unistd.h>

namespace {

constexpr quint32 keySpace = 0x20;
constexpr quint32 keyY = 0x79;
constexpr quint32 keyN = 0x6e;
constexpr quint16 controlAlt = XcbHotKeys::control | XcbHotKeys::alt;

// A window of the test's own that records the keys it is given.
class KeyTarget : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// Standard error of this process while it lives, for the one-time notice.
class StderrCapture {
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    QByteArray finish()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class XcbHotKeysTest : public QObject {
    Q_OBJECT
public:
    explicit XcbHotKeysTest(Xvfb &display)
        : m_display(display)
    {
    }

private Q_SLOTS:
    void lockVariants_data()
    {
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("no lock") << QStringList {};
        QTest::newRow("NumLock on: keypad users keep it on") << QStringList { QStringLiteral("Num_Lock") };
        QTest::newRow("CapsLock on") << QStringList { QStringLiteral("Caps_Lock") };
        QTest::newRow("both on") << QStringList { QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock") };
    }
    void lockVariants()
    {
        QFETCH(QStringList, locks);
        XcbHotKeys keys;
        QVERIFY(keys.isAvailable());
        const int space = keys.add(keySpace, controlAlt, QStringLiteral("Ctrl+Alt+Space"));
        QVERIFY(keys.isGrabbed(space));
        QSignalSpy fired(&keys, &XcbHotKeys::activated);
        for (const QString &lock : locks)
            QVERIFY(m_display.xdotool({ QStringLiteral("key"), lock }));
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+space") }));
        for (const QString &lock : locks)
            QVERIFY(m_display.xdotool({ QStringLiteral("key"), lock }));
        QTRY_COMPARE(fired.size(), 1);
        QCOMPARE(fired[0][0].toInt(), space);
        // Other modifiers do not count as the hotkey.
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+space") }));
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("alt+space") }));
        QTest::qWait(200);
        QCOMPARE(fired.size(), 1);
    }

    // While grabbed the key is the application's; once removed it reaches the
    // focused window again.
    void removeGivesTheKeyBack()
    {
        KeyTarget target;
        target.setGeometry(100, 100, 200, 120);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QVERIFY(m_display.xdotool({ QStringLiteral("windowfocus"), QString::number(target.winId()) }));
        QTRY_VERIFY(target.windowHandle()->isActive());

        XcbHotKeys keys;
        QSignalSpy fired(&keys, &XcbHotKeys::activated);
        const int y = keys.add(keyY, controlAlt, QStringLiteral("Ctrl+Alt+Y"));
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+y") }));
        QTRY_COMPARE(fired.size(), 1);
        QVERIFY(!target.keys.contains(Qt::Key_Y));

        keys.remove(y);
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+y") }));
        QTRY_VERIFY(target.keys.contains(Qt::Key_Y));
        QCOMPARE(fired.size(), 1);
    }

    void keyHeldByAnotherClient()
    {
        X11Peer peer(m_display.display().toUtf8());
        QVERIFY(peer.ok());
        const QList<quint8> codes = peer.keycodesOf(keyN);
        QVERIFY(!codes.isEmpty());
        QVERIFY(peer.grabKey(codes[0], XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

        StderrCapture capture;
        XcbHotKeys keys;
        QSignalSpy fired(&keys, &XcbHotKeys::activated);
        const int first = keys.add(keyN, controlAlt, QStringLiteral("Ctrl+Alt+N"));
        keys.remove(first);
        // The next approval asks for it again: it is still taken, and not told again.
        const int n = keys.add(keyN, controlAlt, QStringLiteral("Ctrl+Alt+N"));
        const QByteArray told = capture.finish();
        QVERIFY(!keys.isGrabbed(n));
        QCOMPARE(told,
            QByteArray("tarnwick: Ctrl+Alt+N is taken by another application; that shortcut will not "
                       "work\n"));

        // Not even with a lock on, where a half grab would have caught it.
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+n") }));
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("Caps_Lock") }));
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+n") }));
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("Caps_Lock") }));
        QTest::qWait(300);
        QCOMPARE(fired.size(), 0);
    }

    void followsTheKeymap()
    {
        X11Peer peer(m_display.display().toUtf8());
        const QList<quint8> before = peer.keycodesOf(keySpace);
        QVERIFY(!before.isEmpty());
        const QList<quint8> unused = peer.keycodesOf(0);
        QVERIFY(!unused.isEmpty());
        const quint8 moved = unused.last();

        XcbHotKeys keys;
        QSignalSpy fired(&keys, &XcbHotKeys::activated);
        const int space = keys.add(keySpace, controlAlt, QStringLiteral("Ctrl+Alt+Space"));
        QVERIFY(keys.isGrabbed(space));

        // The space bar moves to another key; the old key now types x.
        peer.mapKey(moved, keySpace);
        for (const quint8 code : before)
            peer.mapKey(code, 0x78);
        QTest::qWait(200);
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+space") }));
        QTRY_COMPARE(fired.size(), 1);
        QVERIFY(keys.isGrabbed(space));

        // The old key gives up the hotkey: ctrl+alt+x types, and nothing fires.
        QVERIFY(m_display.xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+x") }));
        QTest::qWait(200);
        QCOMPARE(fired.size(), 1);

        for (const quint8 code : before)
            peer.mapKey(code, keySpace);
        peer.mapKey(moved, 0);
    }

private:
    Xvfb &m_display;
};

int main(int argc, char **argv)
{
    Xvfb display;
    if (!display.ready()) {
        std::fputs("XcbHotKeysTest: Xvfb did not start\n", stderr);
        return 1;
    }
    qputenv("DISPLAY", display.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    XcbHotKeysTest test(display);
    return QTest::qExec(&test, argc, argv);
}

#include "XcbHotKeysTest.moc"
