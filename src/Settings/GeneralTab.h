#pragma once
// The settings window's General tab: launch at login, the brell's behaviour,
// quiet hours, muted projects and the local API port.

#include "Settings/LoginItem.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QVBoxLayout;

class GeneralTab : public QWidget {
    Q_OBJECT
public:
    GeneralTab(LoginItem loginItem, std::function<void()> onServicesChanged, QWidget *parent = nullptr);

    // Reads every preference-bound control from the preferences again.
    void reload();

private:
    void showMuted();

    LoginItem m_loginItem;
    std::function<void()> m_onServicesChanged;
    QCheckBox *m_launchAtLogin;
    QLabel *m_loginError;
    QCheckBox *m_expandOnHover;
    QCheckBox *m_sounds;
    QCheckBox *m_portAlerts;
    QComboBox *m_screen;
    QCheckBox *m_quietHours;
    QWidget *m_quietRow;
    QComboBox *m_quietFrom;
    QComboBox *m_quietTo;
    QWidget *m_mutedBox;
    QVBoxLayout *m_mutedRows;
    QSpinBox *m_port;
};
