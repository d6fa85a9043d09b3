#pragma once
// The settings window's CLI & API tab: installing the brell command, the
// shell hook and an example of the HTTP API.

#include <QWidget>

class CLIInstaller;
class CodeBlock;
class QLabel;
class QPushButton;

class CLITab : public QWidget {
    Q_OBJECT
public:
    CLITab(CLIInstaller *installer, QWidget *parent = nullptr);

    // The example with the port the API listens on by the preferences.
    static QString curlExample(int port);
    // Shows the example for the current port.
    void reload();

private:
    CLIInstaller *m_installer;
    QPushButton *m_install;
    CodeBlock *m_api;
    QLabel *m_message;
};
