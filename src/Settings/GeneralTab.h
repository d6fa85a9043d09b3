#pragma once
// The settings window's General tab: launch at login, the brell's behaviour,
// quiet hours, muted projects and the local API port.

#include "Settings/LoginItem.h"
#include "Support/ShortcutActions.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CodeBlock;
class DesktopShortcuts;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

class GeneralTab : public QWidget {
    Q_OBJECT
public:
    GeneralTab(LoginItem loginItem, std::function<void()> onServicesChanged, QWidget *parent = nullptr);

    // How the keyboard shortcuts reach the application, for the "Keyboard
    // shortcuts" row.
    struct Shortcuts {
        // The desktop's own shortcuts (GNOME, the portal), or null.
        std::function<DesktopShortcuts *()> desktop;
        // A compositor configured by file (sway, i3, Hyprland).
        std::optional<ShortcutActions::ConfigFile> configFile;
        // The X11 key grabs see only XWayland windows.
        bool wayland = false;
    };
    void setShortcuts(Shortcuts shortcuts);

    // Reads every preference-bound control from the preferences again.
    void reload();
    // A plain statement of what this desktop does not let the brell do, shown
    // at the top of the tab; empty hides it.
    void setDesktopNotice(const QString &text);
    QString desktopNotice() const;

    // Tarnwick's GNOME Shell extension, on GNOME: its state in plain words,
    // the button that turns it on and the clock option. Unset, the section
    // stays hidden.
    struct ShellExtension {
        struct State {
            QString text;
            // The button's text; empty: no button.
            QString button;
        };
        std::function<State()> state;
        // What the button does: an error text, or none.
        std::function<std::optional<QString>()> enable;
    };
    void setShellExtension(ShellExtension extension);
    // Reads the extension's state again.
    void showShellExtension();

    // The triggers that reach the actions now.
    QMap<ShortcutActions::Action, QString> keys() const;

private:
    void showMuted();
    void showShortcuts();

    LoginItem m_loginItem;
    QLabel *m_desktopNotice;
    std::function<void()> m_onServicesChanged;
    QCheckBox *m_launchAtLogin;
    QLabel *m_loginError;
    QCheckBox *m_expandOnHover;
    QCheckBox *m_sounds;
    QCheckBox *m_portAlerts;
    // Under XWayland the pointer's position is known only over X11 windows.
    QLabel *m_screenNote = nullptr;
    void showScreenNote();
    QComboBox *m_screen;
    QCheckBox *m_quietHours;
    QWidget *m_quietRow;
    QComboBox *m_quietFrom;
    QComboBox *m_quietTo;
    QWidget *m_mutedBox;
    QVBoxLayout *m_mutedRows;
    QSpinBox *m_port;
    QLabel *m_portCaption;
    Shortcuts m_shortcuts;
    ShellExtension m_extension;
    QWidget *m_extensionBox;
    QLabel *m_extensionText;
    QPushButton *m_enableExtension;
    QLabel *m_extensionProblem;
    QCheckBox *m_clockAside;
    QPointer<DesktopShortcuts> m_watched;
    QLabel *m_keysText;
    QPushButton *m_bindKeys;
    QLabel *m_keysProblem;
    CodeBlock *m_keysLines;
};
