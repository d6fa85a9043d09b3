// Which screen the brell hangs from: the rule as a table, and the window
// controller following fake screens (Xvfb gives Qt one screen only): each
// preference, a screen that goes away, and a move that waits for rest.
#include "Model/BrellState.h"
#include "Notch/NotchWindowController.h"
#include "Notch/ScreenSource.h"
#include "Support/Prefs.h"
#include "Support/PrefsWatcher.h"
#include "common/TestEnv.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using Screen = ScreenSource::Screen;
using Target = ScreenSource::Target;
// theRule_data passes these types through table columns, and QTest handles column types as
// metatypes.
Q_DECLARE_METATYPE(QList<ScreenSource::Screen>)
Q_DECLARE_METATYPE(std::optional<QPoint>)
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// Side by side: a laptop panel with a 32 px top bar, and a primary monitor
// to its right with a 24 px one.
const Screen left { { QRect(0, 0, 1280, 800), 32 }, false };
// The primary screen stands second in the list, so a choice of the primary can't be mistaken for a
// choice of the first.
const Screen right { { QRect(1280, 0, 1920, 1080), 24 }, true };

// Stands in for the desktop. Assigning a field informs nobody: a test sets the fields first and
// then calls tell(), so that the controller reads the new values when it hears the signal.
class FakeScreens final : public ScreenSource {
public:
    QList<Screen> all { left, right };
    // Empty means that no pointer position is known, which is a case of its own in the rule.
    std::optional<QPoint> where;
    std::optional<QRect> active;
    QList<Screen> screens() const override { return all; }
    std::optional<QPoint> pointer() const override { return where; }
    std::optional<QRect> activeWindow() const override { return active; }
    void tell() { Q_EMIT changed(); }
};

// The panel's expected rectangle at the top centre of a screen.
QRect panelOn(const Screen &screen)
{
    // Panel size doesn't depend on the screen, only its place does: on the left screen x is (1280
    // - 720) / 2 = 280, on the right one 1280 + (1920 - 720) / 2 = 1880.
    const QRect g = screen.placement.geometry;
    return QRect(g.x() + (g.width() - 720) / 2, g.y(), 720, 460);
}

} // namespace

class NotchPlacementTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<BrellState> m_state;
    std::unique_ptr<PrefsWatcher> m_prefs;
    std::unique_ptr<FakeScreens> m_screens;
    // Declared last because it is built on the three above: members are destroyed in reverse
    // order, so it goes first.
    std::unique_ptr<NotchWindowController> m_notch;

    // The preference is written before the controller exists, so its first rebuild already follows
    // it and callers can compare the geometry without waiting.
    void start(const QString &preference)
    {
        Prefs::setValue(Prefs::Keys::brellScreen, preference);
        m_notch = std::make_unique<NotchWindowController>(*m_state, m_prefs.get(), *m_screens);
        m_notch->rebuild();
    }
    // Also false when there is no window or no root object, so a false result alone doesn't prove
    // that a shown brell is at rest.
    bool moving() const
    {
        const auto *view = qobject_cast<QQuickView *>(m_notch->window());
        return view && view->rootObject() && view->rootObject()->property("moving").toBool();
    }
    // The id is fixed, so reports within one test concern the same event. The tests use it to set
    // the brell's spring going.
    void report(const QString &status)
    {
        EventPayload p;
        p.id = QStringLiteral("build");
        p.title = QStringLiteral("Build");
        p.status = status;
        m_state->ingest(p);
    }

private Q_SLOTS:
    void theRule_data()
    {
        QTest::addColumn<QList<Screen>>("screens");
        QTest::addColumn<int>("target");
        QTest::addColumn<std::optional<QPoint>>("pointer");
        QTest::addColumn<std::optional<QRect>>("window");
        QTest::addColumn<int>("chosen"); // index into screens, -1 for none
        const QList<Screen> two { left, right };
        const auto none = std::optional<QPoint>();
        const auto noWindow = std::optional<QRect>();
        QTest::newRow("primary by default, wherever the pointer is")
            << two << int(Target::primary) << std::optional(QPoint(10, 10)) << noWindow << 1;
        QTest::newRow("the screen with the pointer")
            << two << int(Target::pointer) << std::optional(QPoint(10, 10)) << noWindow << 0;
        // x = -5 lies left of both screens, and y = 900 is below the left one's 800 px.
        QTest::newRow("a pointer on no screen: primary")
            << two << int(Target::pointer) << std::optional(QPoint(-5, 900)) << noWindow << 1;
        QTest::newRow("no pointer known: primary") << two << int(Target::pointer) << none << noWindow << 1;
        // The window covers x 1000 to 1799: 280 columns on the left screen, 520 on the right.
        QTest::newRow("the screen with most of the active window")
            << two << int(Target::activeWindow) << none << std::optional(QRect(1000, 100, 800, 400)) << 1;
        // Here 1180 of the 1300 columns are on the left screen. The row before expects the
        // primary, which is also the fallback; this one shows that the overlap really decides.
        QTest::newRow("a window mostly on the non-primary screen")
            << two << int(Target::activeWindow) << none << std::optional(QRect(100, 100, 1300, 400)) << 0;
        QTest::newRow("no active window: primary") << two << int(Target::activeWindow) << none << noWindow << 1;
        QTest::newRow("a window off every screen: primary")
            << two << int(Target::activeWindow) << none << std::optional(QRect(5000, 0, 100, 100)) << 1;
        // Both screens keep their placement but lose the primary flag, so the fallback has to be
        // the list's order.
        QTest::newRow("no primary named: the first")
            << QList<Screen> { Screen { left.placement, false }, Screen { right.placement, false } }
            << int(Target::primary) << none << noWindow << 0;
        QTest::newRow("no screen at all")
            << QList<Screen> {} << int(Target::pointer) << std::optional(QPoint(1, 1)) << noWindow << -1;
    }
    void theRule()
    {
        QFETCH(QList<Screen>, screens);
        QFETCH(int, target);
        QFETCH(std::optional<QPoint>, pointer);
        QFETCH(std::optional<QRect>, window);
        QFETCH(int, chosen);
        const auto placement = ScreenSource::choose(screens, Target(target), pointer, window);
        // A failed QCOMPARE leaves the function, so past this line a placement implies chosen >= 0
        // and the index below is valid.
        QCOMPARE(placement.has_value(), chosen >= 0);
        if (placement)
            QCOMPARE(placement->geometry, screens[chosen].placement.geometry);
    }

    // QTest runs this before each test function and each data row. The controller is left to
    // start(), since the preference has to be set before it is built.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        Prefs::registerDefaults();
        m_state = std::make_unique<BrellState>();
        m_prefs = std::make_unique<PrefsWatcher>();
        m_screens = std::make_unique<FakeScreens>();
    }
    // Takes things down in the reverse order of their making, the controller before what it was
    // given. Where no test called start(), resetting the empty pointer does nothing.
    void cleanup()
    {
        m_notch.reset();
        m_screens.reset();
        m_prefs.reset();
        m_state.reset();
        m_env.reset();
    }

    void eachPreferenceAndItsNotch()
    {
        // Pointer and active window are both on the left screen while the primary is the right
        // one, so following either by mistake would show.
        m_screens->where = QPoint(200, 300);
        m_screens->active = QRect(100, 100, 600, 400);
        start(QStringLiteral("primary"));
        QCOMPARE(m_notch->panelGeometry(), panelOn(right));
        QCOMPARE(m_notch->model().notchHeight(), 24.0);

        // The preference changes under the running brell.
        Prefs::setValue(Prefs::Keys::brellScreen, QStringLiteral("pointer"));
        // No tell() here: the changed preference alone has to move the panel. It arrives through
        // the event loop, hence the retrying compare.
        QTRY_COMPARE(m_notch->panelGeometry(), panelOn(left));
        QCOMPARE(m_notch->model().notchHeight(), 32.0);

        m_screens->where = QPoint(2000, 500);
        m_screens->tell();
        QTRY_COMPARE(m_notch->panelGeometry(), panelOn(right));

        // The pointer is still on the right screen and the window on the left, so a move to the
        // left can only come from the window.
        Prefs::setValue(Prefs::Keys::brellScreen, QStringLiteral("activeWindow"));
        QTRY_COMPARE(m_notch->panelGeometry(), panelOn(left));
        m_screens->active = QRect(1500, 200, 400, 300);
        m_screens->tell();
        QTRY_COMPARE(m_notch->panelGeometry(), panelOn(right));

        // Anything else in the file reads as the primary screen.
        Prefs::setValue(Prefs::Keys::brellScreen, QStringLiteral("the big one"));
        // With the window back on the left, a controller still following it would leave the right
        // screen.
        m_screens->active = QRect(100, 100, 600, 400);
        m_screens->tell();
        // The panel is already where it should stay, so a retrying compare would pass at once. The
        // fixed wait gives a wrong move time to happen.
        QTest::qWait(50);
        QCOMPARE(m_notch->panelGeometry(), panelOn(right));
    }

    void aScreenThatGoesAwayOrChanges()
    {
        m_screens->where = QPoint(200, 300);
        start(QStringLiteral("pointer"));
        QCOMPARE(m_notch->panelGeometry(), panelOn(left));
        report(QStringLiteral("running"));
        QTRY_VERIFY(moving());
        // Unplugged in the middle of a spring: the brell cannot wait there.
        m_screens->all = { right };
        // The pointer at (200, 300) is now on no screen, so the choice falls back to the primary.
        m_screens->tell();
        QTRY_COMPARE(m_notch->panelGeometry(), panelOn(right));

        // A new size is followed, with the new screen's top panel.
        const Screen wider { { QRect(1280, 0, 2560, 1440), 40 }, true };
        m_screens->all = { wider };
        m_screens->tell();
        // Same origin but wider: the panel's x goes from 1880 to 1280 + (2560 - 720) / 2 = 2200.
        QTRY_COMPARE(m_notch->panelGeometry(), panelOn(wider));
        QCOMPARE(m_notch->model().notchHeight(), 40.0);

        m_screens->all = {};
        m_screens->tell();
        // Without a screen there is no window at all; when one comes back, the controller has to
        // make the window again.
        QTRY_VERIFY(!m_notch->window());
        m_screens->all = { left };
        m_screens->tell();
        QTRY_COMPARE(m_notch->panelGeometry(), panelOn(left));
    }

    void movesOnlyAtRest()
    {
        m_screens->where = QPoint(200, 300);
        start(QStringLiteral("pointer"));
        report(QStringLiteral("running"));
        QTRY_VERIFY(moving());
        m_screens->where = QPoint(2000, 500);
        m_screens->tell();
        QTest::qWait(20);
        // Guards the next line: had the spring ended already, a panel still on the left would say
        // nothing about waiting.
        QVERIFY(moving());
        QCOMPARE(m_notch->panelGeometry(), panelOn(left));
        // Both conditions are tested together, since the brell may rest for a moment before it
        // moves and may spring again afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!moving() && m_notch->panelGeometry() == panelOn(right), 5000);

        // An open panel stays where the user works with it.
        m_state->setExpanded(true);
        // Lets the opening spring end first, so that only the open panel can be what holds the
        // move back.
        QTRY_VERIFY_WITH_TIMEOUT(!moving(), 5000);
        m_screens->where = QPoint(200, 300);
        m_screens->tell();
        QTest::qWait(100);
        QCOMPARE(m_notch->panelGeometry(), panelOn(right));
        m_state->setExpanded(false);
        // No further tell() is needed: the move held back while the panel was open is made up for
        // after closing.
        QTRY_VERIFY_WITH_TIMEOUT(m_notch->panelGeometry() == panelOn(left), 5000);
    }
};

int main(int argc, char **argv)
{
    // Has to come before the application object, whose constructor loads the platform plugin. It
    // replaces a value set outside, so the test needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The graphics API must be chosen before the first Quick window is made; the software renderer
    // needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    NotchPlacementTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NotchPlacementTest.moc"
