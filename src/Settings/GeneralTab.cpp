/*
 * Builds the general settings page and keeps it in step with the preferences and the desktop.
 * Preference controls write their key as soon as the user changes them, and reload() carries the
 * values back from the store to the controls. Shortcuts and the shell extension are handed in
 * after construction through setShortcuts() and setShellExtension(); until then their callbacks
 * are empty, which the code tests before calling them. The show functions derive texts and
 * visibility afresh from the current state, so they are called again after whatever may have
 * changed it.
 */
#include "Settings/GeneralTab.h"

#include "Platform/DesktopShortcuts.h"
#include "Settings/CodeBlock.h"
#include "Settings/SettingsStyle.h"
#include "Support/Prefs.h"
#include "Support/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Makes a checkbox that stores its state under key at each change. It starts unchecked whatever is
// stored; reload() sets the real state with signals blocked. The handler keeps a view of key, not
// a copy, so key must refer to text that outlives the box.
QCheckBox *toggle(const QString &text, const QString &name, QLatin1StringView key, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { Prefs::setValue(key, on); });
    return box;
}

// Makes a picker whose entry index equals its hour, 7 being "07:00" at index 7, which lets
// reload() select by hour. It listens to activated, which fires for the user's choice and not for
// setCurrentIndex(), so loading a value does not write it back.
QComboBox *hourPicker(const QString &name, QLatin1StringView key, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->setObjectName(name);
    for (int hour = 0; hour < 24; ++hour)
        picker->addItem(QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')), hour);
    QObject::connect(picker, &QComboBox::activated, picker,
        [picker, key](int index) { Prefs::setValue(key, picker->itemData(index).toInt()); });
    return picker;
}

// Projects are stored as one string with a line break between them. Skipping empty parts makes an
// empty string an empty list instead of a list with one empty name.
QStringList mutedList()
{
    return Prefs::stringValue(Prefs::Keys::mutedProjects).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Creates the widgets first and loads the stored values through reload() at the end, when the
// widgets it touches exist. What depends on callbacks set later starts hidden or with the text for
// a missing desktop.
GeneralTab::GeneralTab(LoginItem loginItem, std::function<void()> onServicesChanged, QWidget *parent)
    : QWidget(parent)
    , m_loginItem(std::move(loginItem))
    , m_onServicesChanged(std::move(onServicesChanged))
{
    auto *page = new QVBoxLayout(this);
    m_desktopNotice = SettingsStyle::caption({}, this);
    m_desktopNotice->setObjectName(QStringLiteral("desktopNotice"));
    m_desktopNotice->setWordWrap(true);
    m_desktopNotice->hide();
    page->addWidget(m_desktopNotice);

    // Redirected by each section() call below, so the order of sections and addRow() calls decides
    // where a row appears.
    QFormLayout *form = nullptr;
    page->addWidget(SettingsStyle::section({}, &form, this));
    m_launchAtLogin = new QCheckBox(QStringLiteral("Launch at login"), this);
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLogin"));
    // Set before the handler is connected, so showing the present state does not change the login
    // item. reload() leaves this box alone.
    m_launchAtLogin->setChecked(m_loginItem.isEnabled());
    m_loginError = SettingsStyle::errorCaption(this);
    m_loginError->setObjectName(QStringLiteral("loginError"));
    form->addRow(m_launchAtLogin);
    form->addRow(m_loginError);
    // The toggle keeps the user's position even when the change failed.
    connect(m_launchAtLogin, &QCheckBox::toggled, this, [this](bool on) {
        // A change without an error clears and hides the message of an earlier failed one.
        const auto error = m_loginItem.setEnabled(on);
        m_loginError->setText(error.value_or(QString()));
        m_loginError->setVisible(error.has_value());
    });
    m_expandOnHover = toggle(
        QStringLiteral("Expand the brell on hover"), QStringLiteral("expandOnHover"), Prefs::Keys::expandOnHover, this);
    m_sounds = toggle(QStringLiteral("Play sounds (done, failed, needs you)"), QStringLiteral("sounds"),
        Prefs::Keys::soundsEnabled, this);
    m_portAlerts = toggle(QStringLiteral("Announce new dev servers (ports)"), QStringLiteral("portAlerts"),
        Prefs::Keys::portAlerts, this);
    form->addRow(m_expandOnHover);
    form->addRow(m_sounds);
    form->addRow(m_portAlerts);
    m_screen = new QComboBox(this);
    m_screen->setObjectName(QStringLiteral("brellScreen"));
    // The second argument is the value that is stored and looked up again; the first is just what
    // the user reads.
    m_screen->addItem(QStringLiteral("Primary screen"), QStringLiteral("primary"));
    m_screen->addItem(QStringLiteral("Screen with the pointer"), QStringLiteral("pointer"));
    m_screen->addItem(QStringLiteral("Screen with the active window"), QStringLiteral("activeWindow"));
    // The note depends on the selected entry, so it is updated with each choice. Selecting an
    // entry in code does not fire activated, which is why reload() calls showScreenNote() itself.
    connect(m_screen, &QComboBox::activated, this, [this](int index) {
        Prefs::setValue(Prefs::Keys::brellScreen, m_screen->itemData(index).toString());
        showScreenNote();
    });
    auto *screenRow = new QWidget(this);
    auto *screenLayout = new QHBoxLayout(screenRow);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->addWidget(m_screen);
    screenLayout->addStretch();
    form->addRow(QStringLiteral("Show the brell on"), screenRow);
    m_screenNote = SettingsStyle::caption(
        QStringLiteral("In a Wayland session the brell learns where the pointer is only while it is over an X11 "
                       "(XWayland) window: over other windows it stays on the screen it is on."),
        this);
    m_screenNote->setObjectName(QStringLiteral("screenNote"));
    m_screenNote->setWordWrap(true);
    form->addRow(m_screenNote);

    m_extensionBox = SettingsStyle::section(QStringLiteral("GNOME Shell"), &form, this);
    m_extensionBox->setObjectName(QStringLiteral("shellExtension"));
    page->addWidget(m_extensionBox);
    m_extensionText = SettingsStyle::caption({}, this);
    m_extensionText->setObjectName(QStringLiteral("extensionText"));
    m_extensionText->setWordWrap(true);
    // It may carry the shell's own error text.
    m_extensionText->setTextFormat(Qt::PlainText);
    m_enableExtension = new QPushButton(this);
    m_enableExtension->setObjectName(QStringLiteral("enableExtension"));
    auto *extensionRow = new QWidget(this);
    auto *extensionLayout = new QHBoxLayout(extensionRow);
    extensionLayout->setContentsMargins(0, 0, 0, 0);
    extensionLayout->addWidget(m_extensionText, 1);
    extensionLayout->addWidget(m_enableExtension, 0, Qt::AlignTop);
    form->addRow(extensionRow);
    m_extensionProblem = SettingsStyle::errorCaption(this);
    m_extensionProblem->setObjectName(QStringLiteral("extensionProblem"));
    m_extensionProblem->setTextFormat(Qt::PlainText);
    form->addRow(m_extensionProblem);
    m_clockAside = toggle(
        QStringLiteral("Move the clock aside"), QStringLiteral("clockAside"), Prefs::Keys::gnomeClockAside, this);
    form->addRow(m_clockAside);
    form->addRow(SettingsStyle::caption(
        QStringLiteral("The extension moves GNOME's clock to the right-hand side of the top bar while Tarnwick runs, "
                       "so that the brell does not hide it."),
        this));
    // Stays hidden until setShellExtension() brings a state callback.
    m_extensionBox->hide();
    connect(m_enableExtension, &QPushButton::clicked, this, [this] {
        // The callback may be unset, and calling an empty std::function would throw.
        if (!m_extension.enable)
            return;
        const std::optional<QString> error = m_extension.enable();
        m_extensionProblem->setText(error.value_or(QString()));
        m_extensionProblem->setVisible(error.has_value());
        // The state is read again after a failure too, so text and button match what the extension
        // now reports while the error stays below them.
        showShellExtension();
    });

    page->addWidget(SettingsStyle::section({}, &form, this));
    m_quietHours = toggle(QStringLiteral("Quiet hours"), QStringLiteral("quietHours"), Prefs::Keys::quietHours, this);
    form->addRow(m_quietHours);
    // The pickers share one row widget so that both can be shown or hidden together with the
    // checkbox.
    m_quietRow = new QWidget(this);
    auto *hours = new QHBoxLayout(m_quietRow);
    hours->setContentsMargins(0, 0, 0, 0);
    m_quietFrom = hourPicker(QStringLiteral("quietFrom"), Prefs::Keys::quietFrom, m_quietRow);
    m_quietTo = hourPicker(QStringLiteral("quietTo"), Prefs::Keys::quietTo, m_quietRow);
    // Each label names its picker (for a screen reader too).
    auto *fromLabel = new QLabel(QStringLiteral("From"), m_quietRow);
    fromLabel->setBuddy(m_quietFrom);
    auto *toLabel = new QLabel(QStringLiteral("To"), m_quietRow);
    toLabel->setBuddy(m_quietTo);
    hours->addWidget(fromLabel);
    hours->addWidget(m_quietFrom);
    hours->addSpacing(12);
    hours->addWidget(toLabel);
    hours->addWidget(m_quietTo);
    hours->addStretch();
    form->addRow(m_quietRow);
    form->addRow(SettingsStyle::caption(
        QStringLiteral("No sounds or pop-ups in these hours. Requests that block an agent still show in the notch."),
        this));
    // This covers the user's clicks. During reload() the checkbox's signals are blocked, so the
    // row is set there separately.
    connect(m_quietHours, &QCheckBox::toggled, m_quietRow, &QWidget::setVisible);

    auto *muted = SettingsStyle::section(QStringLiteral("Muted projects"), &form, this);
    page->addWidget(muted);
    // The rows have a container of their own, so showMuted() can empty and refill it without
    // touching the form around it.
    m_mutedBox = new QWidget(muted);
    m_mutedRows = new QVBoxLayout(m_mutedBox);
    m_mutedRows->setContentsMargins(0, 0, 0, 0);
    form->addRow(m_mutedBox);

    page->addWidget(SettingsStyle::section({}, &form, this));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(0, 65535);
    m_port->setGroupSeparatorShown(false);
    // With tracking on, typing 8080 would store 8, 80 and 808 on the way.
    m_port->setKeyboardTracking(false);
    m_port->setFixedWidth(220);
    m_port->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The value is stored when committed (Enter or leaving the field).
    connect(m_port, &QSpinBox::valueChanged, this, [](int port) { Prefs::setValue(Prefs::Keys::serverPort, port); });
    auto *apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("applyPort"));
    connect(apply, &QPushButton::clicked, this, [this] {
        // Takes over text that is still being typed, so that valueChanged has stored the port
        // before the callback runs and reads the preferences.
        m_port->interpretText();
        if (m_onServicesChanged)
            m_onServicesChanged();
    });
    auto *portRow = new QWidget(this);
    auto *portLayout = new QHBoxLayout(portRow);
    portLayout->setContentsMargins(0, 0, 0, 0);
    portLayout->addWidget(m_port);
    portLayout->addWidget(apply);
    portLayout->addStretch();
    form->addRow(QStringLiteral("Local API port"), portRow);
    // The form's label sits beside the field's row, not beside the field:
    // the field is named for a screen reader itself.
    m_port->setAccessibleName(QStringLiteral("Local API port"));
    m_portCaption = SettingsStyle::caption({}, this);
    form->addRow(m_portCaption);

    page->addWidget(SettingsStyle::section(QStringLiteral("Keyboard shortcuts"), &form, this));
    m_keysText = SettingsStyle::caption({}, this);
    m_keysText->setObjectName(QStringLiteral("keysText"));
    m_bindKeys = new QPushButton(this);
    m_bindKeys->setObjectName(QStringLiteral("bindKeys"));
    auto *keysRow = new QWidget(this);
    auto *keysLayout = new QHBoxLayout(keysRow);
    keysLayout->setContentsMargins(0, 0, 0, 0);
    keysLayout->addWidget(m_keysText, 1);
    keysLayout->addWidget(m_bindKeys, 0, Qt::AlignTop);
    form->addRow(keysRow);
    // Starts empty; showShortcuts() fills and shows it when there are configuration lines to
    // paste.
    m_keysLines = new CodeBlock({}, this);
    m_keysLines->setObjectName(QStringLiteral("keysLines"));
    // A long path cuts the lines inside the block instead of widening the tab.
    m_keysLines->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    form->addRow(m_keysLines);
    m_keysProblem = SettingsStyle::errorCaption(this);
    m_keysProblem->setObjectName(QStringLiteral("keysProblem"));
    form->addRow(m_keysProblem);
    connect(m_bindKeys, &QPushButton::clicked, this, [this] {
        // The desktop object is asked for at each click instead of being kept, as the callback may
        // return another one or none.
        DesktopShortcuts *desktop = m_shortcuts.desktop ? m_shortcuts.desktop() : nullptr;
        if (!desktop)
            return;
        // One button serves both directions; its caption is set from the same isBound() in
        // showShortcuts().
        if (desktop->isBound())
            desktop->unbind();
        else
            desktop->bind();
        // Refreshes at once, so a problem or new state shows even if the desktop emits no change.
        showShortcuts();
    });
    page->addStretch();

    reload();
}

void GeneralTab::reload()
{
    // Setting a control emits the same signal as a click, which would write defaults into the
    // preferences as if the user had chosen them. The combo boxes need no blocker because they
    // listen to activated. The blockers last until the function returns.
    const QSignalBlocker blockers[]
        = { QSignalBlocker(m_expandOnHover), QSignalBlocker(m_sounds), QSignalBlocker(m_portAlerts),
              QSignalBlocker(m_quietHours), QSignalBlocker(m_port), QSignalBlocker(m_clockAside) };
    m_clockAside->setChecked(Prefs::boolValue(Prefs::Keys::gnomeClockAside, true));
    m_expandOnHover->setChecked(Prefs::boolValue(Prefs::Keys::expandOnHover, true));
    m_sounds->setChecked(Prefs::boolValue(Prefs::Keys::soundsEnabled, true));
    m_portAlerts->setChecked(Prefs::boolValue(Prefs::Keys::portAlerts, true));
    // A value this version does not know shows as the default it acts as.
    m_screen->setCurrentIndex(std::max(0, m_screen->findData(Prefs::stringValue(Prefs::Keys::brellScreen))));
    m_quietHours->setChecked(Prefs::boolValue(Prefs::Keys::quietHours, false));
    // Follows the checkbox by hand, since its toggled signal is blocked here.
    m_quietRow->setVisible(m_quietHours->isChecked());
    // Clamped as a 64-bit number before the cast, so an odd stored value still selects an entry:
    // 99 gives 23 and -5 gives 0. Without a stored value the hours run from 22 to 8.
    m_quietFrom->setCurrentIndex(int(std::clamp<qint64>(Prefs::intValue(Prefs::Keys::quietFrom, 22), 0, 23)));
    m_quietTo->setCurrentIndex(int(std::clamp<qint64>(Prefs::intValue(Prefs::Keys::quietTo, 8), 0, 23)));
    // The same clamp to the field's range: 70000 shows as 65535. The stored value itself is not
    // corrected, as the field's signal is blocked.
    m_port->setValue(int(std::clamp<qint64>(Prefs::intValue(Prefs::Keys::serverPort, 7777), 0, 65535)));
    showMuted();
    showShortcuts();
    showScreenNote();
}

// Both texts depend on the session type given here, and the first also on the desktop object, so
// both are redone.
void GeneralTab::setShortcuts(Shortcuts shortcuts)
{
    m_shortcuts = std::move(shortcuts);
    showShortcuts();
    showScreenNote();
}

void GeneralTab::showScreenNote()
{
    // Needs both conditions: a Wayland session, and the pointer entry selected at the moment.
    m_screenNote->setVisible(m_shortcuts.wayland && m_screen->currentData().toString() == QLatin1StringView("pointer"));
}

// Gives the key to show for each action. The defaults go in first and the desktop's own triggers
// replace them one by one, so an action the desktop does not report keeps its default instead of
// showing up blank.
QMap<ShortcutActions::Action, QString> GeneralTab::keys() const
{
    QMap<ShortcutActions::Action, QString> keys;
    for (const ShortcutActions::Action action : ShortcutActions::all())
        keys.insert(action, ShortcutActions::defaultTrigger(action));
    if (DesktopShortcuts *desktop = m_shortcuts.desktop ? m_shortcuts.desktop() : nullptr) {
        const auto bound = desktop->triggers();
        for (auto it = bound.cbegin(); it != bound.cend(); ++it)
            keys.insert(it.key(), it.value());
    }
    return keys;
}

// Rewrites the shortcut section from the current state. A desktop object comes first, then a
// configuration file, then the plain session type, so a desktop that can bind keys hides the other
// advice. It also runs whenever the watched desktop reports a change.
void GeneralTab::showShortcuts()
{
    using ShortcutActions::Action;
    DesktopShortcuts *desktop = m_shortcuts.desktop ? m_shortcuts.desktop() : nullptr;
    // Connects only when the object differs from the one watched so far. Connecting at each
    // refresh would pile up connections, and one change would then run this function several
    // times. The former object is disconnected so that it no longer triggers refreshes.
    if (desktop != m_watched) {
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = desktop;
        if (desktop)
            connect(desktop, &DesktopShortcuts::changed, this, &GeneralTab::showShortcuts);
    }
    const QMap<Action, QString> triggers = keys();
    // The caption under the port names the toggle key too, so it has to follow a changed binding.
    m_portCaption->setText(QStringLiteral("The API listens on 127.0.0.1 only. Shortcut: ")
        + triggers.value(Action::toggle) + QStringLiteral(" opens the brell."));

    const QString keysLine = triggers.value(Action::toggle) + QStringLiteral(" opens or closes the brell; ")
        + triggers.value(Action::allow) + QStringLiteral(", ") + triggers.value(Action::deny) + QStringLiteral(" and ")
        + triggers.value(Action::always) + QStringLiteral(" allow, deny and always allow a waiting request.");
    const QString grabs = m_shortcuts.wayland
        ? QStringLiteral("In this Wayland session Tarnwick's own key grabs work only while an X11 window has focus.")
        : QStringLiteral("Tarnwick grabs these keys itself (X11).");
    QString text;
    // Filled in the configuration file case alone; left empty, it hides the block further down.
    QString lines;
    // Without a desktop object there is nothing the button could bind.
    m_bindKeys->setVisible(desktop != nullptr);
    if (desktop && desktop->isBound()) {
        text = keysLine + QStringLiteral(" Bound in ") + desktop->place()
            + QStringLiteral(", where you can change them.");
        // Some desktops can't release the answer keys between requests; the user is told why those
        // keys stay taken.
        if (!desktop->canUnbind())
            text += QStringLiteral(
                " The desktop keeps the answer keys bound while nothing waits; they do nothing then.");
        m_bindKeys->setText(QStringLiteral("Unbind"));
    } else if (desktop) {
        // Until the keys are bound the program's own grabs are what works, so their limits are
        // named along with the offer to bind.
        text = keysLine + u' ' + grabs + QStringLiteral(" Bind them in ") + desktop->place()
            + QStringLiteral(" to use them everywhere.");
        // Appended only if the desktop has something to say, which avoids a trailing space.
        if (const QString left = desktop->afterUnbind(); !left.isEmpty())
            text += u' ' + left;
        m_bindKeys->setText(QStringLiteral("Bind"));
    } else if (m_shortcuts.configFile) {
        // Any value other than sway is treated as Hyprland, here and in the command name below, so
        // a new kind of file needs its own case.
        const bool sway = *m_shortcuts.configFile == ShortcutActions::ConfigFile::sway;
        text = keysLine + u' ' + (sway ? QStringLiteral("sway and i3") : QStringLiteral("Hyprland"))
            + QStringLiteral(" read their keys from their configuration file: paste these lines there (Tarnwick never "
                             "edits it), or print them with `brell shortcuts ")
            + (sway ? QStringLiteral("sway") : QStringLiteral("hyprland")) + QStringLiteral("`.");
        // Trimmed so that the block does not grow by an empty line at its end.
        lines = ShortcutActions::configLines(*m_shortcuts.configFile, ShortcutActions::brellProgram()).trimmed();
    } else if (m_shortcuts.wayland) {
        text = keysLine + u' ' + grabs
            + QStringLiteral(
                " To use them everywhere, bind `brell toggle`, `brell allow`, `brell deny` and `brell always` "
                "to keys in the desktop's settings.");
    } else {
        text = keysLine + u' ' + grabs;
    }
    m_keysText->setText(text);
    m_keysLines->setVisible(!lines.isEmpty());
    // Unchanged lines are not set again, so a refresh leaves the block as it is. Empty lines are
    // not set either: the hidden block keeps its former code.
    if (!lines.isEmpty() && m_keysLines->code() != lines)
        m_keysLines->setCode(lines);
    // Without a desktop the problem is empty, which also clears one left by an earlier object.
    const QString problem = desktop ? desktop->problem() : QString();
    m_keysProblem->setText(problem);
    m_keysProblem->setVisible(!problem.isEmpty());
}

// Rebuilds the rows from the stored list. It deletes the old rows and their buttons at once, so it
// must not be called directly from one of those buttons' click handlers.
void GeneralTab::showMuted()
{
    // takeAt() hands over the item but not its widget, so both are deleted, the widget first
    // because it is reached through the item.
    while (QLayoutItem *item = m_mutedRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList projects = mutedList();
    if (projects.isEmpty()) {
        m_mutedRows->addWidget(SettingsStyle::caption(
            QStringLiteral("None. Hover an event in the brell and click the speaker to mute its project."),
            m_mutedBox));
        return;
    }
    for (const QString &project : projects) {
        auto *row = new QWidget(m_mutedBox);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // The converted name is for display; the handler below keeps the stored name, which is the
        // one that has to match on removal.
        layout->addWidget(new QLabel(Text::shown(project), row));
        layout->addStretch();
        auto *unmute = new QPushButton(QStringLiteral("Unmute"), row);
        unmute->setAccessibleDescription(Text::shown(project));
        layout->addWidget(unmute);
        connect(unmute, &QPushButton::clicked, this, [this, project] {
            // Read again at the click, so projects muted since the rows were built are kept.
            // removeAll() also drops duplicates of the name.
            QStringList rest = mutedList();
            rest.removeAll(project);
            // With "a", "b" and "c" stored, unmuting "b" leaves "a" and "c" on two lines. Removing
            // the last project stores an empty string, which mutedList() reads as no projects.
            Prefs::setValue(Prefs::Keys::mutedProjects, rest.join(QLatin1Char('\n')));
            // The list is rebuilt after this click has been handled.
            QMetaObject::invokeMethod(this, &GeneralTab::showMuted, Qt::QueuedConnection);
        });
        m_mutedRows->addWidget(row);
    }
}

// Takes over the callbacks and shows the section if there is one to ask for the state; without it
// the section is hidden and its texts stay untouched.
void GeneralTab::setShellExtension(ShellExtension extension)
{
    m_extension = std::move(extension);
    m_extensionBox->setVisible(bool(m_extension.state));
    showShellExtension();
}

void GeneralTab::showShellExtension()
{
    // The constructor's click handler may lead here as well, so the callback is tested before it
    // is called.
    if (!m_extension.state)
        return;
    const ShellExtension::State state = m_extension.state();
    m_extensionText->setText(state.text);
    m_enableExtension->setText(state.button);
    // An empty caption means there is nothing to do, so the button goes away and the text stands
    // alone.
    m_enableExtension->setVisible(!state.button.isEmpty());
}

// Shows the text above the sections; an empty one removes the notice and gives its space back.
void GeneralTab::setDesktopNotice(const QString &text)
{
    m_desktopNotice->setText(text);
    m_desktopNotice->setVisible(!text.isEmpty());
}

// Empty while no notice is set, which is also when the label is hidden.
QString GeneralTab::desktopNotice() const
{
    return m_desktopNotice->text();
}
