// The shortcuts through Plasma 5.27's own portal (xdg-desktop-portal with
// xdg-desktop-portal-kde) on a nested KWin: Bind registers the keys, a key
// pressed while a Wayland window has focus reaches us, and a second start
// reopens the session without opening System Settings.
#include "Platform/Wayland/PortalShortcuts.h"
#include "Support/Prefs.h"
#include "common/Compositor.h"
#include "common/TestEnv.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace Qt::Literals::StringLiterals;
using Action = ShortcutActions::Action;

class PortalShortcutsKdeTest : public QObject {
    Q_OBJECT

    TestEnv env;
    std::unique_ptr<Compositor> m_kwin;
    int m_connections = 0;

    QDBusConnection client()
    {
        return QDBusConnection::connectToBus(m_kwin->sessionBus(), u"client%1"_s.arg(++m_connections));
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString &why : { Compositor::missing(Compositor::Kind::KWin), Compositor::missingPortal() })
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        Prefs::registerDefaults();
        m_kwin = std::make_unique<Compositor>(Compositor::Kind::KWin);
        QVERIFY2(m_kwin->ready(), qPrintable(m_kwin->error()));
        QVERIFY2(m_kwin->startPortal(), qPrintable(m_kwin->error()));
    }
    void cleanupTestCase() { m_kwin.reset(); }

    void bindThenStartAgain()
    {
        WaylandTestWindow focused(*m_kwin, { u"--app-id"_s, u"org.example.Term"_s });
        QVERIFY(focused.waitReady());
        QTRY_VERIFY(focused.isActive());
        {
            PortalShortcuts first(client());
            std::optional<bool> available;
            first.probe(false, [&](bool a) { available = a; });
            QTRY_VERIFY_WITH_TIMEOUT(available.has_value(), 10000);
            QVERIFY2(*available, "the portal offers no GlobalShortcuts");

            QSignalSpy activated(&first, &DesktopShortcuts::activated);
            first.bind();
            QTRY_VERIFY_WITH_TIMEOUT(!first.triggers().isEmpty() || !first.problem().isEmpty(), 15000);
            QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
            QTRY_COMPARE(first.triggers().size(), 4);
            QCOMPARE(first.triggers().value(Action::toggle), u"Ctrl+Alt+Space"_s);
            // Binding is the one time the desktop's own page may open.
            QTRY_COMPARE(m_kwin->openedUrls().size(), 1);

            QVERIFY(m_kwin->key(u"ctrl+alt+space"_s));
            QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 5000);
            QCOMPARE(activated.first().first().value<Action>(), Action::toggle);
            QVERIFY(focused.isActive());
        }

        // The next run: bound before, so it reopens the session by itself.
        PortalShortcuts second(client());
        QSignalSpy activated(&second, &DesktopShortcuts::activated);
        second.start();
        QTRY_COMPARE_WITH_TIMEOUT(second.triggers().size(), 4, 15000);
        QVERIFY(second.problem().isEmpty());
        QVERIFY(m_kwin->key(u"ctrl+alt+y"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 5000);
        QCOMPARE(activated.first().first().value<Action>(), Action::allow);
        QTest::qWait(500);
        QCOMPARE(m_kwin->openedUrls().size(), 1);
    }
};

QTEST_GUILESS_MAIN(PortalShortcutsKdeTest)
#include "PortalShortcutsKdeTest.moc"
