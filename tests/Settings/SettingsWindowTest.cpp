// The settings window driven as a user would: preferences written as the
// controls change, the agents' hook files, the token's store, the autostart
// entry, the CLI tab's messages and examples.

#include "Settings/SettingsWindow.h"
#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"
#include "Platform/DesktopShortcuts.h"
#include "Platform/SecretStore.h"
#include "Settings/CLITab.h"
#include "Settings/CodeBlock.h"
#include "Settings/GeneralTab.h"
#include "Settings/IntegrationsTab.h"
#include "Settings/LoginItem.h"
#include "Support/Prefs.h"
#include "common/Files.h"
#include "common/TestEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest/QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A secret store in memory; `failWith` makes saving fail like a missing service.
class MemorySecrets final : public SecretStore {
public:
    // An account with no entry gives nullopt, which differs from an entry holding an empty secret.
    // failWith is not consulted here, so a test can still read what is kept after a save was made
    // to fail.
    std::optional<QByteArray> lookup(const QString &account) override
    {
        return items.contains(account) ? std::optional(items.value(account)) : std::nullopt;
    }
    std::optional<QString> clear(const QString &account) override
    {
        // The failure is returned before the items are touched, so a failing store or clear leaves
        // the earlier secret in place. The "no Secret Service" row relies on this to find "old"
        // still there.
        if (failWith)
            return failWith;
        items.remove(account);
        // nullopt means success in clear and store, and a value is the error text. Clearing an
        // account that has no entry also succeeds, since removing an absent key from a QHash does
        // nothing.
        return std::nullopt;
    }
    std::optional<QString> store(const QString &account, const QByteArray &secret) override
    {
        if (failWith)
            return failWith;
        items.insert(account, secret);
        return std::nullopt;
    }
    // Public so that a test can put a secret in before the window exists, without going through
    // store.
    QHash<QString, QByteArray> items;
    std::optional<QString> failWith;
};

// The desktop's shortcuts as the settings row sees them.
class FakeShortcuts final : public DesktopShortcuts {
public:
    // The name appears inside the row's sentences, as in "Bind them in Desk Settings" and "Bound
    // in Desk Settings".
    QString place() const override { return QStringLiteral("Desk Settings"); }
    bool isBound() const override { return bound; }
    // The keys count only while bound. Before bind and after unbind the map is empty, whatever a
    // test put in `keys`, and the window then names its own default keys.
    QMap<Action, QString> triggers() const override { return bound ? keys : QMap<Action, QString>(); }
    void bind() override
    {
        bound = true;
        // Emitted after the flag is set, because a directly connected slot runs inside this call
        // and would otherwise read the old state. The tests check the button's text right after
        // the click, without waiting.
        Q_EMIT changed();
    }
    bool canUnbind() const override { return unbinds; }
    void unbind() override
    {
        bound = false;
        Q_EMIT changed();
    }
    QString problem() const override { return trouble; }

    bool bound = false;
    bool unbinds = true;
    // May cover just some of the actions. For an action without an entry the row goes on naming
    // the default key.
    QMap<Action, QString> keys;
    // Setting this tells nobody; a test that changes it has to emit changed() itself before the
    // row can follow.
    QString trouble;
};

// Reads the preferences file through a QSettings of its own instead of asking Prefs, so a value
// that Prefs merely remembered would not pass. A key that was not written gives an invalid
// QVariant, which is how the tests tell "nothing stored" from a stored false.
QVariant stored(QLatin1StringView key)
{
    QSettings file(Prefs::filePath(), QSettings::IniFormat);
    return file.value(QString(key));
}

// Searches the whole tree below `in` and ends the run when the name is missing, since QVERIFY
// cannot be used in a function that returns a value. Names need to be unique only below `in`:
// "message" exists on both the Integrations and the CLI tab, so callers pass the tab there instead
// of the window.
template <typename T> T *child(QWidget *in, const QString &name)
{
    T *found = in->findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// Compares the text alone, so hidden buttons count too. Where a click changes the list, callers
// wait with QTRY_COMPARE for the number to settle.
QList<QPushButton *> buttonsLabelled(QWidget *in, const QString &text)
{
    QList<QPushButton *> found;
    for (QPushButton *button : in->findChildren<QPushButton *>())
        if (button->text() == text)
            found.append(button);
    return found;
}

// A prefix is enough, so the tests need not repeat the rest of a long sentence. Hidden labels
// match as well; this shows that the text exists, not that the user can see it.
bool showsLabelStarting(QWidget *in, const QString &start)
{
    for (QLabel *label : in->findChildren<QLabel *>())
        if (label->text().startsWith(start))
            return true;
    return false;
}

// What the user operates on a page, as far as it is shown.
QList<QWidget *> controls(QWidget *page)
{
    QList<QWidget *> found;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        // The abstract bases take in push buttons and check boxes through QAbstractButton, and the
        // port's field through QAbstractSpinBox.
        const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
            || qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QLineEdit *>(widget);
        // isVisibleTo asks whether the widget would show if the page did, which leaves out hidden
        // parts such as the quiet hours pickers while that box is off. The line edit Qt builds
        // inside a spin box carries the name excluded here; the spin box is already listed as a
        // whole.
        if (control && widget->isVisibleTo(page) && !widget->inherits("QScrollBar")
            && widget->objectName() != QStringLiteral("qt_spinbox_lineedit"))
            found.append(widget);
    }
    return found;
}

// Names a control in a failure message: buttons by their text, the others by object name, since a
// combo box or a line edit has no caption of its own.
QString label(QWidget *control)
{
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->text();
    return control->objectName();
}

} // namespace

// Each test builds its own window through makeWindow, with the outside services replaced by fakes,
// works its controls, and then checks the files, the secret store or the text on screen.
// Data-driven tests pair a function with one of the same name ending in _data.
class SettingsWindowTest : public QObject {
    Q_OBJECT
    TestEnv m_env;
    // Shared with the window, so a test can fill the store before the window opens, make it fail
    // later, and look into it after a save.
    std::shared_ptr<MemorySecrets> m_secrets;
    // Counts the calls of onServicesChanged. Applying a port and saving the Integrations tab each
    // raise it by one; connecting an agent leaves it alone.
    int m_restarts = 0;

    // The window comes back already shown, because isVisible is false for any child of a hidden
    // window and many checks depend on it. Whatever `shortcuts` points to must outlive the
    // returned window, so callers declare the fake first.
    std::unique_ptr<SettingsWindow> makeWindow(
        const QString &executable = QCoreApplication::applicationFilePath(), GeneralTab::Shortcuts shortcuts = {})
    {
        SettingsWindow::Services services;
        services.shortcuts = std::move(shortcuts);
        services.onServicesChanged = [this] { ++m_restarts; };
        services.secrets = m_secrets;
        services.executable = executable;
        // Installing the CLI would go through this runner. The tests run from a binary that is not
        // an installed copy, so a call here means the refusal did not happen, and the whole run
        // ends.
        services.runner = [](const QString &, const QStringList &, auto) { qFatal("the installer must refuse"); };
        auto window = std::make_unique<SettingsWindow>(std::move(services));
        window->show();
        return window;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and before every data row, so no row sees what
    // an earlier one stored. Removing a file that does not exist fails quietly, which is fine
    // here. The autostart entry is not cleared here; launchAtLogin tidies up after itself.
    void init()
    {
        QFile::remove(Prefs::filePath());
        QFile::remove(ClaudeCode::settingsPath());
        QFile::remove(Codex::hooksPath());
        // A new store also drops failWith, so the failure set by one row does not reach the next.
        m_secrets = std::make_shared<MemorySecrets>();
        m_restarts = 0;
    }

    void windowShape()
    {
        auto window = makeWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Tarnwick Settings"));
        QCOMPARE(window->size(), QSize(560, 470));
        QCOMPARE(window->tabs()->count(), 3);
        QCOMPARE(window->tabs()->tabText(0), QStringLiteral("General"));
        QCOMPARE(window->tabs()->tabText(1), QStringLiteral("Integrations"));
        // One ampersand on screen (no mnemonic), and the same to a screen reader.
        QCOMPARE(window->tabs()->tabText(2), QStringLiteral("CLI && API"));
        // The label is checked a second time through the accessibility interface because QTabBar
        // reads a single & as a mnemonic mark: "&&" in the tab's text has to reach a screen reader
        // as one "&".
        QAccessibleInterface *tabBar = QAccessible::queryAccessibleInterface(window->tabs()->tabBar());
        QVERIFY(tabBar && tabBar->childCount() >= 3);
        QCOMPARE(tabBar->child(2)->text(QAccessible::Name), QStringLiteral("CLI & API"));
        QCOMPARE(tabBar->child(0)->text(QAccessible::Name), QStringLiteral("General"));
        // Closing hides it; the application goes on.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        // The unique_ptr from makeWindow owns the window. With this attribute set, Qt would delete
        // it on close and the pointer would then delete it again.
        QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));
    }

    // Every control lies within its tab's width; long code scrolls inside its
    // block; a page taller than the window scrolls to its last control.
    void tabsFitTheWindow()
    {
        // A long project name makes the mute row as wide as it is likely to get, so the width
        // checks below cover a row built from stored text as well as the fixed ones.
        Prefs::setValue(Prefs::Keys::mutedProjects, QStringLiteral("a-project-with-a-rather-long-name-to-mute"));
        auto window = makeWindow();
        for (int tab = 0; tab < window->tabs()->count(); ++tab) {
            window->tabs()->setCurrentIndex(tab);
            auto *area = qobject_cast<QScrollArea *>(window->tabs()->widget(tab));
            QVERIFY(area);
            // A page is laid out once it is the current one and shown, so its sizes mean nothing
            // before this.
            QTRY_VERIFY(area->widget()->isVisible());
            // The viewport is what remains beside a vertical scroll bar, so it is narrower than
            // the window when one is shown.
            const int room = area->viewport()->width();
            // Guards the checks that follow: a viewport that was not yet laid out would give a
            // meaningless width to compare with.
            QVERIFY2(room > 400, qPrintable(QString::number(room)));
            // A page whose smallest width exceeds the viewport would need sideways scrolling, even
            // if each control happened to lie inside.
            QVERIFY2(area->widget()->minimumSizeHint().width() <= room,
                qPrintable(QStringLiteral("tab %1 needs %2 of %3")
                               .arg(tab)
                               .arg(area->widget()->minimumSizeHint().width())
                               .arg(room)));
            for (QWidget *control : controls(area->widget())) {
                // Mapped into the viewport's coordinates, so controls nested in rows are measured
                // on the same scale. QRect::right() is left + width - 1, hence the strict
                // comparison: with 540 of room, a control at 500 that is 40 wide ends at 539 and
                // fits. Heights are not checked, since the page may scroll down.
                const QRect box(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
                QVERIFY2(box.left() >= 0 && box.right() < room,
                    qPrintable(QStringLiteral("tab %1: %2 \"%3\" at %4..%5 of %6")
                                   .arg(tab)
                                   .arg(QString::fromLatin1(control->metaObject()->className()), label(control))
                                   .arg(box.left())
                                   .arg(box.right())
                                   .arg(room)));
            }
        }
        const QList<CodeBlock *> blocks = window->cli()->findChildren<CodeBlock *>();
        QCOMPARE(blocks.size(), 3);
        // The first block holds the short `brell run npm test` and fits; the third is too long for
        // the width and has to scroll within itself, so that it does not widen the page.
        QVERIFY(!blocks[0]->scrolls());
        QVERIFY(blocks[2]->scrolls());

        // Rows added to a page make it taller than the window: it scrolls, and
        // its last control can be brought into view.
        window->tabs()->setCurrentIndex(0);
        auto *area = qobject_cast<QScrollArea *>(window->tabs()->widget(0));
        for (int i = 0; i < 8; ++i)
            area->widget()->layout()->addWidget(new QCheckBox(QStringLiteral("An added row %1").arg(i)));
        auto *last = new QPushButton(QStringLiteral("Last"));
        area->widget()->layout()->addWidget(last);
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        // Waits until the layout has placed the button, since ensureWidgetVisible works from its
        // present position. The height limit catches a button stretched over spare room.
        QTRY_VERIFY(last->isVisible() && last->height() < 100);
        area->ensureWidgetVisible(last);
        const QRect box(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
        // The whole button must be inside, not just a part of it; contains() on a rectangle
        // demands all four edges.
        QVERIFY2(area->viewport()->rect().contains(box),
            qPrintable(QStringLiteral("%1 %2").arg(box.top()).arg(box.bottom())));
        QVERIFY(!area->horizontalScrollBar()->isVisible());
    }

    // Object name and stored key are separate columns because they can differ: the box "sounds"
    // writes "soundsEnabled". `initially` is what the box shows when nothing is stored.
    void togglesWriteAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::newRow("hover") << QStringLiteral("expandOnHover") << QStringLiteral("expandOnHover") << true;
        QTest::newRow("sounds") << QStringLiteral("sounds") << QStringLiteral("soundsEnabled") << true;
        QTest::newRow("port alerts") << QStringLiteral("portAlerts") << QStringLiteral("portAlerts") << true;
        QTest::newRow("quiet hours") << QStringLiteral("quietHours") << QStringLiteral("quietHours") << false;
    }
    void togglesWriteAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        auto window = makeWindow();
        auto *box = child<QCheckBox>(window.get(), name);
        QCOMPARE(box->isChecked(), initially);
        // Opening the window must not write the defaults back; the key stays absent until the user
        // clicks.
        QVERIFY(!stored(QLatin1StringView(key.toLatin1())).isValid());
        box->click();
        QCOMPARE(stored(QLatin1StringView(key.toLatin1())).toBool(), !initially);
        box->click();
        // Returning to the default has to be written out too. For a box that starts on, dropping
        // the key instead would read back here as false and fail.
        QCOMPARE(stored(QLatin1StringView(key.toLatin1())).toBool(), initially);
    }

    void screenChoice_data()
    {
        // The mark "-" keeps the preference unset, which is a different case from storing an
        // unknown word such as "left"; both end up at index 0.
        QTest::addColumn<QString>("value"); // "-" for nothing stored
        QTest::addColumn<int>("shown");
        QTest::newRow("nothing stored shows the primary screen") << QStringLiteral("-") << 0;
        QTest::newRow("the pointer's screen") << QStringLiteral("pointer") << 1;
        QTest::newRow("the active window's screen") << QStringLiteral("activeWindow") << 2;
        QTest::newRow("an unknown value shows the primary screen") << QStringLiteral("left") << 0;
    }
    void screenChoice()
    {
        QFETCH(QString, value);
        QFETCH(int, shown);
        if (value != QStringLiteral("-"))
            Prefs::setValue(Prefs::Keys::brellScreen, value);
        auto window = makeWindow();
        auto *picker = child<QComboBox>(window.get(), QStringLiteral("brellScreen"));
        QCOMPARE(picker->currentIndex(), shown);
        QCOMPARE(picker->count(), 3);
        picker->setCurrentIndex(2);
        // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the
        // user. The test emits it by hand so that the code listening for a real choice runs.
        Q_EMIT picker->activated(2);
        QCOMPARE(stored(Prefs::Keys::brellScreen).toString(), QStringLiteral("activeWindow"));
        picker->setCurrentIndex(0);
        Q_EMIT picker->activated(0);
        // Choosing the first entry stores the word "primary" and does not merely remove the key.
        QCOMPARE(stored(Prefs::Keys::brellScreen).toString(), QStringLiteral("primary"));
    }

    // Under XWayland the pointer is seen only over X11 windows: said beside
    // the choice, in a Wayland session, while the pointer's screen is chosen.
    void pointerScreenNote_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("shown");
        QTest::newRow("wayland, the pointer's screen") << true << u"pointer"_s << true;
        QTest::newRow("wayland, the primary screen") << true << u"primary"_s << false;
        QTest::newRow("x11, the pointer's screen") << false << u"pointer"_s << false;
    }
    void pointerScreenNote()
    {
        QFETCH(bool, wayland);
        QFETCH(QString, choice);
        QFETCH(bool, shown);
        Prefs::setValue(Prefs::Keys::brellScreen, choice);
        GeneralTab::Shortcuts shortcuts;
        shortcuts.wayland = wayland;
        auto window = makeWindow(QCoreApplication::applicationFilePath(), shortcuts);
        auto *note = child<QLabel>(window.get(), u"screenNote"_s);
        QCOMPARE(note->isVisible(), shown);
        QVERIFY(note->text().contains(u"only while it is over an X11 (XWayland) window"_s));
        // Choosing another screen takes it away or brings it.
        auto *picker = child<QComboBox>(window.get(), u"brellScreen"_s);
        // Picks the opposite of the row's choice: from "pointer" to index 0, from "primary" to
        // index 1. In Wayland the note therefore goes away in the first row and appears in the
        // second; in X11 it stays hidden both before and after.
        const int other = choice == u"pointer" ? 0 : 1;
        picker->setCurrentIndex(other);
        Q_EMIT picker->activated(other);
        QCOMPARE(note->isVisible(), wayland && other == 1);
    }

    void quietHoursPickers()
    {
        // Stores one end alone, so the pickers show a stored hour (23:00) next to a default one
        // (08:00).
        Prefs::setValue(Prefs::Keys::quietFrom, 23);
        auto window = makeWindow();
        auto *from = child<QComboBox>(window.get(), QStringLiteral("quietFrom"));
        auto *to = child<QComboBox>(window.get(), QStringLiteral("quietTo"));
        QVERIFY(!from->isVisible());
        child<QCheckBox>(window.get(), QStringLiteral("quietHours"))->click();
        QVERIFY(from->isVisible() && to->isVisible());
        // One entry for each hour, with the index equal to the hour; choosing index 6 therefore
        // stores the number 6 below.
        QCOMPARE(from->count(), 24);
        QCOMPARE(from->itemText(0), QStringLiteral("00:00"));
        QCOMPARE(from->itemText(23), QStringLiteral("23:00"));
        QCOMPARE(from->currentText(), QStringLiteral("23:00"));
        QCOMPARE(to->currentText(), QStringLiteral("08:00"));
        to->setCurrentIndex(6);
        Q_EMIT to->activated(6);
        QCOMPARE(stored(Prefs::Keys::quietTo).toInt(), 6);
        // Off hides the pickers and keeps the hours.
        child<QCheckBox>(window.get(), QStringLiteral("quietHours"))->click();
        QVERIFY(!from->isVisible());
        QCOMPARE(stored(Prefs::Keys::quietTo).toInt(), 6);
        QCOMPARE(stored(Prefs::Keys::quietFrom).toInt(), 23);
    }

    // The list is one project to a line. "web", "api", an empty line and "web" give three rows, as
    // the empty line is skipped.
    void unmuteRemovesEveryOccurrence()
    {
        Prefs::setValue(Prefs::Keys::mutedProjects, QStringLiteral("web\napi\n\nweb"));
        auto window = makeWindow();
        const QList<QPushButton *> unmute = buttonsLabelled(window.get(), QStringLiteral("Unmute"));
        QCOMPARE(unmute.size(), 3);
        QVERIFY(!showsLabelStarting(window.get(), QStringLiteral("None. Hover an event")));
        unmute[0]->click();
        // One click on the first "web" removes both of its lines and the empty one, leaving
        // exactly "api".
        QCOMPARE(stored(Prefs::Keys::mutedProjects).toString(), QStringLiteral("api"));
        QTRY_COMPARE(buttonsLabelled(window.get(), QStringLiteral("Unmute")).size(), 1);
        buttonsLabelled(window.get(), QStringLiteral("Unmute"))[0]->click();
        // A missing key and a stored empty text both pass, because a null QString compares equal
        // to an empty one.
        QCOMPARE(stored(Prefs::Keys::mutedProjects).toString(), QString());
        QTRY_VERIFY(showsLabelStarting(window.get(), QStringLiteral("None. Hover an event")));
    }

    // Names and messages from outside show as sent: every label of every
    // tab is plain text, the ones made after the window showed too.
    void labelsArePlainText()
    {
        // Two names in one list: the first would turn into bold text and an image if a label
        // guessed its format, and the second carries U+202E, a character that reverses the
        // direction of the text after it.
        Prefs::setValue(Prefs::Keys::mutedProjects, u"<b>web</b><img src=\"http://127.0.0.1:9/p.png\">\nab\u202Edc"_s);
        auto window = makeWindow();
        for (int i = 0; i < window->tabs()->count(); ++i) {
            window->tabs()->setCurrentIndex(i);
            // Lets pending events run while each tab is current, so that labels made late are
            // found below as well.
            QCoreApplication::processEvents();
        }
        const QList<QLabel *> labels = window->findChildren<QLabel *>();
        // Without a lower bound the loop would also pass on an empty list.
        QVERIFY(labels.size() > 10);
        for (const QLabel *label : labels)
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        QVERIFY(showsLabelStarting(window.get(), u"<b>web</b><img src="_s));
        // The direction character is gone from the label: "ab", U+202E, "dc" shows as "abdc".
        QVERIFY(showsLabelStarting(window.get(), u"abdc"_s));
        // A row made later, once the list changes.
        Prefs::setValue(Prefs::Keys::mutedProjects, u"<i>api</i>"_s);
        // The window reads the list again when it is shown, so hiding and showing it brings the
        // new row.
        window->hide();
        window->show();
        QTRY_VERIFY(showsLabelStarting(window.get(), u"<i>api</i>"_s));
        for (const QLabel *label : window->findChildren<QLabel *>())
            QVERIFY2(!label->isVisible() || label->textFormat() == Qt::PlainText, qPrintable(label->text()));
    }

    void portAndApply()
    {
        // Port 80 is stored but not taken up: the example and the hook address both show 7777.
        Prefs::setValue(Prefs::Keys::serverPort, 80);
        auto window = makeWindow();
        auto *example = child<CodeBlock>(window.get(), QStringLiteral("apiExample"));
        QVERIFY(
            example->code().startsWith(QStringLiteral("curl -s 127.0.0.1:7777/event \\\n  -H 'Content-Type: "
                                                      "application/json' \\\n  -d '{\"title\":\"Deploy finished\"")));

        // Connect uses the port the API really listens on.
        child<QPushButton>(window.get(), QStringLiteral("claudeButton"))->click();
        QVERIFY(readBytes(ClaudeCode::settingsPath()).contains("127.0.0.1:7777/hooks/claude"));
        QCOMPARE(m_restarts, 0);

        auto *port = child<QSpinBox>(window.get(), QStringLiteral("port"));
        port->setFocus();
        // Selects the digits already in the field, so that typing replaces them; otherwise 4567
        // would be inserted into the old number.
        QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(port, QStringLiteral("4567"));
        child<QPushButton>(window.get(), QStringLiteral("applyPort"))->click();
        QCOMPARE(stored(Prefs::Keys::serverPort).toInt(), 4567);
        // The new port is stored and announced once, by Apply. The count was still 0 after
        // connecting an agent, so this one comes from the port.
        QCOMPARE(m_restarts, 1);
        // The example follows when the window is shown again.
        window->hide();
        window->show();
        QVERIFY(example->code().startsWith(QStringLiteral("curl -s 127.0.0.1:4567/event")));
    }

    // The row says how the keys reach the application and binds them where the desktop can.
    void keyboardShortcuts_data()
    {
        QTest::addColumn<QString>("desktop"); // none, desktop, sway
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("lines");
        QTest::newRow("X11 without a desktop binding")
            << u"none"_s << false << u"Tarnwick grabs these keys itself (X11)."_s << false << false;
        QTest::newRow("Wayland without a way to bind")
            << u"none"_s << true << u"bind `brell toggle`, `brell allow`, `brell deny` and `brell always`"_s << false
            << false;
        QTest::newRow("a desktop that binds them")
            << u"desktop"_s << true << u"Bind them in Desk Settings"_s << true << false;
        QTest::newRow("sway reads a file") << u"sway"_s << true << u"paste these lines there"_s << false << true;
    }
    void keyboardShortcuts()
    {
        QFETCH(QString, desktop);
        QFETCH(bool, wayland);
        QFETCH(QString, says);
        QFETCH(bool, button);
        QFETCH(bool, lines);
        // Declared before the window, so it is destroyed after it. The window reaches it through a
        // plain pointer returned by the lambda and must not outlive it.
        FakeShortcuts fake;
        GeneralTab::Shortcuts shortcuts;
        shortcuts.wayland = wayland;
        if (desktop == u"desktop")
            shortcuts.desktop = [&fake]() -> DesktopShortcuts * { return &fake; };
        // With "none" neither member is set, and `wayland` alone decides between the two remaining
        // sentences.
        if (desktop == u"sway")
            shortcuts.configFile = ShortcutActions::ConfigFile::sway;
        auto window = makeWindow(QCoreApplication::applicationFilePath(), shortcuts);
        const QString text = child<QLabel>(window.get(), u"keysText"_s)->text();
        // The default keys are named in all four rows, the bindable desktop included, because the
        // fake is not bound yet and so reports no keys.
        QVERIFY2(text.startsWith(u"Ctrl+Alt+Space opens or closes the brell; Ctrl+Alt+Y, Ctrl+Alt+N and Ctrl+Alt+A"_s),
            qPrintable(text));
        QVERIFY2(text.contains(says), qPrintable(text));
        QCOMPARE(child<QPushButton>(window.get(), u"bindKeys"_s)->isVisible(), button);
        auto *block = child<CodeBlock>(window.get(), u"keysLines"_s);
        QCOMPARE(block->isVisible(), lines);
        // Sway writes Alt as Mod1, so this line is the same Ctrl+Alt+Space that the text names.
        if (lines)
            QVERIFY2(block->code().contains(u"bindsym Ctrl+Mod1+space exec "_s), qPrintable(block->code()));
    }

    void bindAndUnbindFromTheRow()
    {
        FakeShortcuts fake;
        // Toggle gets a key other than the default, deny gets its default, and the other two are
        // left out, so the text below has to mix delivered and default keys.
        fake.keys
            = { { ShortcutActions::Action::toggle, u"Super+B"_s }, { ShortcutActions::Action::deny, u"Ctrl+Alt+N"_s } };
        GeneralTab::Shortcuts shortcuts;
        shortcuts.wayland = true;
        shortcuts.desktop = [&fake]() -> DesktopShortcuts * { return &fake; };
        auto window = makeWindow(QCoreApplication::applicationFilePath(), shortcuts);
        auto *bind = child<QPushButton>(window.get(), u"bindKeys"_s);
        QCOMPARE(bind->text(), u"Bind"_s);
        // The click runs through bind(), changed() and the row's refresh before it returns, so the
        // checks can follow without waiting.
        bind->click();
        QVERIFY(fake.bound);
        QCOMPARE(bind->text(), u"Unbind"_s);
        // The keys the desktop delivers are the ones named, also in the port's caption.
        const QString text = child<QLabel>(window.get(), u"keysText"_s)->text();
        QVERIFY2(text.startsWith(u"Super+B opens or closes the brell; Ctrl+Alt+Y, Ctrl+Alt+N"_s), qPrintable(text));
        QVERIFY2(text.contains(u"Bound in Desk Settings"_s), qPrintable(text));
        QVERIFY(showsLabelStarting(
            window.get(), u"The API listens on 127.0.0.1 only. Shortcut: Super+B opens the brell."_s));
        // A problem the desktop reports shows below, in red.
        fake.trouble = u"Ctrl+Alt+Y is taken by minimize"_s;
        Q_EMIT fake.changed();
        QVERIFY(child<QLabel>(window.get(), u"keysProblem"_s)->isVisible());
        QCOMPARE(child<QLabel>(window.get(), u"keysProblem"_s)->text(), fake.trouble);
        // The same button now unbinds, and the caption falls back to Ctrl+Alt+Space because
        // triggers() is empty again.
        bind->click();
        QVERIFY(!fake.bound);
        QCOMPARE(bind->text(), u"Bind"_s);
        QVERIFY(showsLabelStarting(
            window.get(), u"The API listens on 127.0.0.1 only. Shortcut: Ctrl+Alt+Space opens the brell."_s));
    }

    void agentConnections()
    {
        auto window = makeWindow();
        auto *claude = child<QLabel>(window.get(), QStringLiteral("claudeStatus"));
        auto *claudeButton = child<QPushButton>(window.get(), QStringLiteral("claudeButton"));
        auto *codex = child<QLabel>(window.get(), QStringLiteral("codexStatus"));
        auto *codexButton = child<QPushButton>(window.get(), QStringLiteral("codexButton"));
        auto *message = child<QLabel>(window->integrations(), QStringLiteral("message"));
        // The message lies on this tab, and isVisible would stay false for it while another tab is
        // in front.
        window->tabs()->setCurrentIndex(1);
        QCOMPARE(claude->text(), QStringLiteral("Not connected"));
        QCOMPARE(codexButton->text(), QStringLiteral("Connect"));

        // A settings file that is not an object: the error shows, nothing changes.
        writeBytes(ClaudeCode::settingsPath(), "[1, 2]\n");
        claudeButton->click();
        QVERIFY(message->isVisible());
        QVERIFY2(message->text().endsWith(QStringLiteral(" is not a JSON object")), qPrintable(message->text()));
        QCOMPARE(claude->text(), QStringLiteral("Not connected"));
        // Compared byte for byte: a refused file must not even be reformatted.
        QCOMPARE(readBytes(ClaudeCode::settingsPath()), QByteArray("[1, 2]\n"));

        // With the unusable file out of the way, the same button connects by creating a new one,
        // and that success also clears the earlier message.
        QFile::remove(ClaudeCode::settingsPath());
        claudeButton->click();
        QVERIFY(!message->isVisible());
        QCOMPARE(claude->text(), QStringLiteral("Connected"));
        QCOMPARE(claudeButton->text(), QStringLiteral("Disconnect"));
        claudeButton->click();
        QCOMPARE(claude->text(), QStringLiteral("Not connected"));
        // Disconnecting takes the hook out of the file's contents; the test does not ask for the
        // file itself to go.
        QVERIFY(!readBytes(ClaudeCode::settingsPath()).contains("/hooks/claude"));

        codexButton->click();
        QCOMPARE(codex->text(), QStringLiteral("Connected"));
        QVERIFY(readBytes(Codex::hooksPath()).contains("/hooks/codex"));
        // Disconnecting with the file gone writes one without Tarnwick's entries.
        QDir(Codex::home()).removeRecursively();
        codexButton->click();
        QCOMPARE(codex->text(), QStringLiteral("Not connected"));
        QVERIFY(QFile::exists(Codex::hooksPath()));
        QVERIFY(!readBytes(Codex::hooksPath()).contains("/hooks/codex"));
        // Two connects, two disconnects and a refused one: none of them touches the services.
        QCOMPARE(m_restarts, 0);
    }

    void repositoriesAndToken_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("failure");
        // What the store holds at the end. An empty optional means no entry at all, which is what
        // blanks lead to: " \t " trims to nothing and the old token is removed, not replaced by an
        // empty one.
        QTest::addColumn<std::optional<QByteArray>>("kept");
        QTest::addColumn<QString>("message");
        const QString saved = QStringLiteral("Saved. Polling every 45 seconds.");
        QTest::newRow("trimmed at both ends") << QStringLiteral("  ghp_abc\n") << std::optional<QString>()
                                              << std::optional<QByteArray>("ghp_abc") << saved;
        QTest::newRow("blanks only remove the token")
            << QStringLiteral(" \t ") << std::optional<QString>() << std::optional<QByteArray>() << saved;
        const QString noService = QStringLiteral("Could not save the token: the Secret Service is not available");
        QTest::newRow("no Secret Service")
            << QStringLiteral("ghp_abc")
            << std::optional<QString>(QStringLiteral("the Secret Service is not available"))
            << std::optional<QByteArray>("old") << noService;
    }
    void repositoriesAndToken()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, failure);
        // Put in before the window is built, since the window starts loading the token by itself.
        m_secrets->items.insert(QStringLiteral("github-token"), "old");
        auto window = makeWindow();
        auto *token = child<QLineEdit>(window.get(), QStringLiteral("token"));
        QSignalSpy loaded(window->integrations(), &IntegrationsTab::tokenLoaded);
        // The spy is attached after the window is shown, so this passes only when loading finishes
        // later, from the event loop. A signal sent during show() would have been missed.
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(token->text(), QStringLiteral("old"));
        QCOMPARE(token->echoMode(), QLineEdit::Password);

        auto *repos = child<QLineEdit>(window.get(), QStringLiteral("repos"));
        QTest::keyClicks(repos, QStringLiteral("me/app, me/lib"));
        // Stored while typing, before Save is clicked; the token alone waits for the button.
        QCOMPARE(stored(Prefs::Keys::githubRepos).toString(), QStringLiteral("me/app, me/lib"));

        // Set after the old token has loaded, so the failure belongs to the save.
        m_secrets->failWith = failure;
        token->setText(typed);
        QSignalSpy saved(window->integrations(), &IntegrationsTab::tokenSaved);
        child<QPushButton>(window.get(), QStringLiteral("save"))->click();
        QTRY_COMPARE(saved.size(), 1);
        QFETCH(std::optional<QByteArray>, kept);
        QCOMPARE(m_secrets->lookup(QStringLiteral("github-token")), kept);
        // QTEST compares with the "message" column of the current row, so that column needs no
        // QFETCH.
        QTEST(child<QLabel>(window->integrations(), QStringLiteral("message"))->text(), "message");
        // Holds in all three rows, so the services are told once per Save even when the token
        // could not be stored, and typing the repositories does not count.
        QCOMPARE(m_restarts, 1);
    }

    void launchAtLogin()
    {
        auto window = makeWindow();
        auto *toggle = child<QCheckBox>(window.get(), QStringLiteral("launchAtLogin"));
        auto *error = child<QLabel>(window.get(), QStringLiteral("loginError"));
        QVERIFY(!toggle->isChecked());
        toggle->click();
        // Asked of a LoginItem made here, so the answer does not come from the window's own
        // object.
        QVERIFY(LoginItem(QString()).isEnabled());
        QVERIFY(readBytes(LoginItem::entryPath())
                    .contains("Exec=" + LoginItem::execValue(QCoreApplication::applicationFilePath()).toUtf8()));
        QVERIFY(!error->isVisible());
        toggle->click();
        QVERIFY(!QFile::exists(LoginItem::entryPath()));

        // A file where the autostart folder should be: the error shows in
        // red below, and the toggle stays where the user put it.
        QDir(QFileInfo(LoginItem::entryPath()).path()).removeRecursively();
        writeBytes(QFileInfo(LoginItem::entryPath()).path(), "not a folder");
        toggle->click();
        QVERIFY(toggle->isChecked());
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().startsWith(QStringLiteral("Could not")), qPrintable(error->text()));
        QCOMPARE(error->palette().color(QPalette::WindowText).red(), 0xd7);
        QFile::remove(QFileInfo(LoginItem::entryPath()).path());
        // A reopened window shows what the desktop has.
        auto another = makeWindow();
        QVERIFY(!child<QCheckBox>(another.get(), QStringLiteral("launchAtLogin"))->isChecked());
    }

    void cliTab()
    {
        // The test binary is no installed copy: the installer refuses and runs nothing.
        auto window = makeWindow();
        auto *message = child<QLabel>(window->cli(), QStringLiteral("message"));
        // The tab has to be in front for the message to count as visible below.
        window->tabs()->setCurrentIndex(2);
        child<QPushButton>(window.get(), QStringLiteral("installCli"))->click();
        QCOMPARE(message->text(), QStringLiteral("Run an installed Tarnwick to install the CLI"));
        QVERIFY(message->isVisible());

        const QList<CodeBlock *> blocks = window->cli()->findChildren<CodeBlock *>();
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks[0]->code(), QStringLiteral("brell run npm test"));
        QCOMPARE(blocks[1]->code(), QStringLiteral("eval \"$(brell init zsh)\""));
        // Looked up inside the second block, because a search from the window could return the
        // button of another block.
        auto *copy = child<QPushButton>(blocks[1], QStringLiteral("copy"));
        QCOMPARE(copy->text(), QStringLiteral("Copy"));
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("eval \"$(brell init zsh)\""));
        QCOMPARE(copy->text(), QStringLiteral("Copied"));
        // The copied state belongs to the block that was clicked; its neighbour must not change
        // with it.
        QVERIFY(blocks[1]->copied());
        QVERIFY(!blocks[0]->copied());
    }
};

// Supplies main() with the application object that widgets need. The .moc line after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
