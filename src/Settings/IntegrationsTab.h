#pragma once
// The settings window's Integrations tab: connecting Claude Code and Codex,
// and the watched GitHub repositories with their token.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class SecretStore;

class IntegrationsTab : public QWidget {
    Q_OBJECT
public:
    // secrets is used off the main thread and may outlive the tab.
    IntegrationsTab(std::shared_ptr<SecretStore> secrets, std::function<void()> onServicesChanged,
                    QWidget *parent = nullptr);

    void reload();

Q_SIGNALS:
    // The token read from the Secret Service has been put into its field.
    void tokenLoaded();
    // A save of the token has finished and its message is shown.
    void tokenSaved();

private:
    struct Agent {
        QLabel *status = nullptr;
        QPushButton *button = nullptr;
    };
    Agent agentRow(const QString &name, const QString &header, const QString &captionText);
    // Runs a Connect or Disconnect action, shows its error and re-reads both labels.
    void run(const std::function<std::optional<QString>()> &action);
    void showAgents();
    void showAgent(const Agent &agent, bool connected);
    void setMessage(const std::optional<QString> &message);
    void save();

    std::shared_ptr<SecretStore> m_secrets;
    std::function<void()> m_onServicesChanged;
    Agent m_claude;
    Agent m_codex;
    bool m_claudeInstalled = false;
    bool m_codexInstalled = false;
    QLineEdit *m_repos;
    QLineEdit *m_token;
    QPushButton *m_save;
    QLabel *m_message;
};
