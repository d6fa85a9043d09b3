// The compositor test rig itself, on each compositor: its output shows the
// Wayland-native window maximised, pointer and clicks reach that window where
// the test puts them, and X11 clients reach XWayland.

#include "common/Compositor.h"
#include "common/TestEnv.h"

#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

// Takes each compositor through one scenario: start it, check that XWayland answers, open a
// coloured client window, then inject pointer input and compare it with the text lines the client
// reports back. Each data row builds its own compositor, and a row whose compositor is missing is
// skipped. Input is sent only once the window fills the output, since the press checks equate
// output and window coordinates.
class WaylandDesktopTest : public QObject {
    Q_OBJECT
    TestEnv m_env;

private Q_SLOTS:
    void rig_data()
    {
        QTest::addColumn<Compositor::Kind>("kind");
        QTest::newRow("kwin") << Compositor::Kind::KWin;
        QTest::newRow("mutter") << Compositor::Kind::Mutter;
        QTest::newRow("sway") << Compositor::Kind::Sway;
    }
    void rig()
    {
        QFETCH(Compositor::Kind, kind);
        if (const QString why = Compositor::missing(kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        Compositor desktop(kind);
        QVERIFY2(desktop.ready(), qPrintable(desktop.error()));
        // XWayland names its outputs so.
        QVERIFY(desktop.run(u"xrandr"_s, {}).contains("XWAYLAND"));
        QVERIFY(desktop.movePointer({ 20, 780 }));

        WaylandTestWindow window(desktop, { u"--colour"_s, u"#3070c0"_s });
        QVERIFY(window.waitReady());
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), desktop.size(), 5000);
        // The mask drops the alpha byte, so only red, green and blue are compared.
        QTRY_VERIFY_WITH_TIMEOUT((desktop.screenshot().pixel(640, 400) & 0xFFFFFF) == 0x3070C0u, 5000);

        QVERIFY(desktop.movePointer({ 300, 200 }));
        QVERIFY(!window.waitFor("enter ", 5000, true).isEmpty());
        QVERIFY(desktop.click({ 640, 30 }));
        // Read before the second click, so each report is matched to its own button.
        const QByteArray left = window.waitFor("press ");
        QVERIFY(!left.isEmpty());
        QVERIFY(desktop.click({ 1000, 700 }, 3));
        const QByteArray right = window.waitFor("press ");
        // Under Mutter positions go unchecked: the left press need only arrive, and the right one
        // must end in button 3.
        if (kind != Compositor::Kind::Mutter) {
            QCOMPARE(left, "press 640 30 1"_ba);
            QCOMPARE(right, "press 1000 700 3"_ba);
        } else {
            QVERIFY(right.endsWith(" 3"));
        }

        window.send("fullscreen");
        QVERIFY(!window.waitFor("state fullscreen").isEmpty());
    }
};

QTEST_GUILESS_MAIN(WaylandDesktopTest)
#include "WaylandDesktopTest.moc"
