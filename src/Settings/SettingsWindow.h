#pragma once
// The settings window: General, Integrations and CLI & API in a tab view of
// 560 x 470. Made once by the shell and hidden, never destroyed, on close.

#include "Settings/CLIInstaller.h"
#include "Settings/GeneralTab.h"

#include <QWidget>

#include <functional>
#include <memory>

class CLITab;
class GeneralTab;
class IntegrationsTab;
class QTabWidget;
class SecretStore;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Restarts the application's services after a change (port, GitHub).
        std::function<void()> onServicesChanged;
        // The GitHub token's store; used off the main thread.
        std::shared_ptr<SecretStore> secrets;
        // The running executable, for the brell link and the autostart entry.
        QString executable;
        // Runs pkexec; CLIInstaller::processRunner() in the application.
        CLIInstaller::Runner runner;
        // How the keyboard shortcuts reach the application.
        GeneralTab::Shortcuts shortcuts;
    };

    explicit SettingsWindow(Services services, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    GeneralTab *general() const { return m_general; }
    IntegrationsTab *integrations() const { return m_integrations; }
    CLITab *cli() const { return m_cli; }

protected:
    // Shows what the preferences hold now: the brell and other programs
    // change them while the window is hidden.
    void showEvent(QShowEvent *event) override;
    // Every label in the window shows plain text: QLabel guesses rich text
    // from what it is given, and a project's name or an error comes from
    // outside. Labels are set so as they are polished, before they first show,
    // wherever in the window they are made.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CLIInstaller *m_installer;
    QTabWidget *m_tabs;
    GeneralTab *m_general;
    IntegrationsTab *m_integrations;
    CLITab *m_cli;
};
