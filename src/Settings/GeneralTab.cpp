#include "Settings/GeneralTab.h"

#include "Settings/SettingsStyle.h"
#include "Support/Prefs.h"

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

QCheckBox *toggle(const QString &text, const QString &name, QLatin1StringView key, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { Prefs::setValue(key, on); });
    return box;
}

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

QStringList mutedList()
{
    return Prefs::stringValue(Prefs::Keys::mutedProjects).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

GeneralTab::GeneralTab(LoginItem loginItem, std::function<void()> onServicesChanged, QWidget *parent)
    : QWidget(parent), m_loginItem(std::move(loginItem)), m_onServicesChanged(std::move(onServicesChanged))
{
    auto *page = new QVBoxLayout(this);

    QFormLayout *form = nullptr;
    page->addWidget(SettingsStyle::section({}, &form, this));
    m_launchAtLogin = new QCheckBox(QStringLiteral("Launch at login"), this);
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLogin"));
    m_launchAtLogin->setChecked(m_loginItem.isEnabled());
    m_loginError = SettingsStyle::errorCaption(this);
    m_loginError->setObjectName(QStringLiteral("loginError"));
    form->addRow(m_launchAtLogin);
    form->addRow(m_loginError);
    // The toggle keeps the user's position even when the change failed.
    connect(m_launchAtLogin, &QCheckBox::toggled, this, [this](bool on) {
        const auto error = m_loginItem.setEnabled(on);
        m_loginError->setText(error.value_or(QString()));
        m_loginError->setVisible(error.has_value());
    });
    m_expandOnHover = toggle(QStringLiteral("Expand the brell on hover"), QStringLiteral("expandOnHover"),
                             Prefs::Keys::expandOnHover, this);
    m_sounds = toggle(QStringLiteral("Play sounds (done, failed, needs you)"), QStringLiteral("sounds"),
                      Prefs::Keys::soundsEnabled, this);
    m_portAlerts = toggle(QStringLiteral("Announce new dev servers (ports)"), QStringLiteral("portAlerts"),
                          Prefs::Keys::portAlerts, this);
    form->addRow(m_expandOnHover);
    form->addRow(m_sounds);
    form->addRow(m_portAlerts);
    m_screen = new QComboBox(this);
    m_screen->setObjectName(QStringLiteral("brellScreen"));
    m_screen->addItem(QStringLiteral("Primary screen"), QStringLiteral("primary"));
    m_screen->addItem(QStringLiteral("Screen with the pointer"), QStringLiteral("pointer"));
    m_screen->addItem(QStringLiteral("Screen with the active window"), QStringLiteral("activeWindow"));
    connect(m_screen, &QComboBox::activated, this, [this](int index) {
        Prefs::setValue(Prefs::Keys::brellScreen, m_screen->itemData(index).toString());
    });
    auto *screenRow = new QWidget(this);
    auto *screenLayout = new QHBoxLayout(screenRow);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->addWidget(m_screen);
    screenLayout->addStretch();
    form->addRow(QStringLiteral("Show the brell on"), screenRow);

    page->addWidget(SettingsStyle::section({}, &form, this));
    m_quietHours = toggle(QStringLiteral("Quiet hours"), QStringLiteral("quietHours"), Prefs::Keys::quietHours, this);
    form->addRow(m_quietHours);
    m_quietRow = new QWidget(this);
    auto *hours = new QHBoxLayout(m_quietRow);
    hours->setContentsMargins(0, 0, 0, 0);
    m_quietFrom = hourPicker(QStringLiteral("quietFrom"), Prefs::Keys::quietFrom, m_quietRow);
    m_quietTo = hourPicker(QStringLiteral("quietTo"), Prefs::Keys::quietTo, m_quietRow);
    hours->addWidget(new QLabel(QStringLiteral("From"), m_quietRow));
    hours->addWidget(m_quietFrom);
    hours->addSpacing(12);
    hours->addWidget(new QLabel(QStringLiteral("To"), m_quietRow));
    hours->addWidget(m_quietTo);
    hours->addStretch();
    form->addRow(m_quietRow);
    form->addRow(SettingsStyle::caption(
        QStringLiteral("No sounds or pop-ups in these hours. Requests that block an agent still show in the notch."),
        this));
    connect(m_quietHours, &QCheckBox::toggled, m_quietRow, &QWidget::setVisible);

    auto *muted = SettingsStyle::section(QStringLiteral("Muted projects"), &form, this);
    page->addWidget(muted);
    m_mutedBox = new QWidget(muted);
    m_mutedRows = new QVBoxLayout(m_mutedBox);
    m_mutedRows->setContentsMargins(0, 0, 0, 0);
    form->addRow(m_mutedBox);

    page->addWidget(SettingsStyle::section({}, &form, this));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(0, 65535);
    m_port->setGroupSeparatorShown(false);
    m_port->setKeyboardTracking(false);
    m_port->setFixedWidth(220);
    m_port->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The value is stored when committed (Enter or leaving the field).
    connect(m_port, &QSpinBox::valueChanged, this, [](int port) { Prefs::setValue(Prefs::Keys::serverPort, port); });
    auto *apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("applyPort"));
    connect(apply, &QPushButton::clicked, this, [this] {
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
    form->addRow(SettingsStyle::caption(
        QStringLiteral("The API listens on 127.0.0.1 only. Shortcut: \u2303\u2325Space opens the brell."), this));
    page->addStretch();

    reload();
}

void GeneralTab::reload()
{
    const QSignalBlocker blockers[] = {QSignalBlocker(m_expandOnHover), QSignalBlocker(m_sounds),
                                       QSignalBlocker(m_portAlerts), QSignalBlocker(m_quietHours),
                                       QSignalBlocker(m_port)};
    m_expandOnHover->setChecked(Prefs::boolValue(Prefs::Keys::expandOnHover, true));
    m_sounds->setChecked(Prefs::boolValue(Prefs::Keys::soundsEnabled, true));
    m_portAlerts->setChecked(Prefs::boolValue(Prefs::Keys::portAlerts, true));
    // A value this version does not know shows as the default it acts as.
    m_screen->setCurrentIndex(std::max(0, m_screen->findData(Prefs::stringValue(Prefs::Keys::brellScreen))));
    m_quietHours->setChecked(Prefs::boolValue(Prefs::Keys::quietHours, false));
    m_quietRow->setVisible(m_quietHours->isChecked());
    m_quietFrom->setCurrentIndex(int(std::clamp<qint64>(Prefs::intValue(Prefs::Keys::quietFrom, 22), 0, 23)));
    m_quietTo->setCurrentIndex(int(std::clamp<qint64>(Prefs::intValue(Prefs::Keys::quietTo, 8), 0, 23)));
    m_port->setValue(int(std::clamp<qint64>(Prefs::intValue(Prefs::Keys::serverPort, 7777), 0, 65535)));
    showMuted();
}

void GeneralTab::showMuted()
{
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
        layout->addWidget(new QLabel(project, row));
        layout->addStretch();
        auto *unmute = new QPushButton(QStringLiteral("Unmute"), row);
        unmute->setAccessibleDescription(project);
        layout->addWidget(unmute);
        connect(unmute, &QPushButton::clicked, this, [this, project] {
            QStringList rest = mutedList();
            rest.removeAll(project);
            Prefs::setValue(Prefs::Keys::mutedProjects, rest.join(QLatin1Char('\n')));
            // The list is rebuilt after this click has been handled.
            QMetaObject::invokeMethod(this, &GeneralTab::showMuted, Qt::QueuedConnection);
        });
        m_mutedRows->addWidget(row);
    }
}
