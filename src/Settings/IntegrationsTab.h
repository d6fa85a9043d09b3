#pragma once
// The settings window's Integrations tab: connecting the coding agents,
// and the watched GitHub repositories with their token.

#include <QList>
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
    IntegrationsTab(
        std::shared_ptr<SecretStore> secrets, std::function<void()> onServicesChanged, QWidget *parent = nullptr);

    void reload();

Q_SIGNALS:
    // The token read from the Secret Service has been put into its field.
    void tokenLoaded();
    // A save of the token has finished and its message is shown.
    void tokenSaved();

private:
    // One agent's row: what its hook files say, and the button that changes them.
    struct Agent {
        std::function<bool()> isInstalled;
        // Connects with a port, disconnects without; the error, if any.
        std::function<std::optional<QString>(std::optional<int>)> write;
        QLabel *status = nullptr;
        QPushButton *button = nullptr;
        bool installed = false;
    };
    void addAgent(const QString &name, const QString &header, const QString &captionText, Agent agent);
    // Runs a Connect or Disconnect action, shows its error and re-reads every label.
    void run(const std::function<std::optional<QString>()> &action);
    void showAgents();
    void showAgent(const Agent &agent);
    void setMessage(const std::optional<QString> &message);
    void save();

    std::shared_ptr<SecretStore> m_secrets;
    std::function<void()> m_onServicesChanged;
    QList<Agent> m_agents;
    QLineEdit *m_repos;
    QLineEdit *m_token;
    QPushButton *m_save;
    QLabel *m_message;
};
