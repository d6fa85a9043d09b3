/*
 * Builds a settings page with one section for each coding agent, plus one for the watched GitHub
 * repositories and their token. The constructor registers the agents through addAgent, which pairs
 * a status label and a button with functions that test for and change that agent's hooks. A click
 * goes through run, which performs the change, shows its error and then re-reads every agent, so
 * the labels follow the disk. Repository edits go straight to the preferences, while the token
 * waits for Save and is read and written in the background.
 */
#include "Settings/IntegrationsTab.h"

#include "Integrations/Agents/ClaudeCodeSettings.h"
#include "Integrations/Agents/Codex.h"
#include "Integrations/Agents/CopilotCli.h"
#include "Integrations/Agents/GeminiCli.h"
#include "Integrations/Agents/OpenCode.h"
#include "Settings/SettingsStyle.h"
#include "Support/Background.h"
#include "Support/Keychain.h"
#include "Support/Prefs.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both the constructor's read and save's write use this account name. Changing it would leave a
// token that is already stored unfound.
const QString tokenAccount = QStringLiteral("github-token");

// Every agent's install and uninstall result passes through here, reducing the shared error type
// to the text that run displays. An empty result means success and stays empty, which hides the
// message line.
std::optional<QString> describe(const std::optional<ClaudeCode::WriteError> &error)
{
    if (!error)
        return std::nullopt;
    return error->description;
}

} // namespace

IntegrationsTab::IntegrationsTab(
    std::shared_ptr<SecretStore> secrets, std::function<void()> onServicesChanged, QWidget *parent)
    : QWidget(parent)
    , m_secrets(std::move(secrets))
    , m_onServicesChanged(std::move(onServicesChanged))
{
    // Installed as the widget's layout before the first addAgent call, because addAgent reaches it
    // through layout().
    auto *page = new QVBoxLayout(this);
    // The page shows the agents in the order of these calls. In each write function a port selects
    // install and an empty optional selects uninstall.
    addAgent(QStringLiteral("claude"), QStringLiteral("Claude Code"),
        QStringLiteral("Adds hooks to ~/.claude/settings.json (a backup is saved next to it). Every "
                       "session shows up live: working, needs you, done."),
        { &ClaudeCode::isInstalled, [](std::optional<int> port) {
             return describe(port ? ClaudeCode::install(*port) : ClaudeCode::uninstall());
         } });
    addAgent(QStringLiteral("codex"), QStringLiteral("Codex"),
        QStringLiteral("Adds hooks to ~/.codex/hooks.json. Codex runs them once you trust them: type "
                       "/hooks in Codex after connecting."),
        { &Codex::isInstalled,
            [](std::optional<int> port) { return describe(port ? Codex::install(*port) : Codex::uninstall()); } });
    addAgent(QStringLiteral("copilot"), QStringLiteral("GitHub Copilot CLI"),
        QStringLiteral("Adds a hook file of its own, ~/.copilot/hooks/tarnwick.json. Sessions show up live, "
                       "and its permission requests are answered from the brell."),
        { &CopilotCli::isInstalled, [](std::optional<int> port) {
             return describe(port ? CopilotCli::install(*port) : CopilotCli::uninstall());
         } });
    addAgent(QStringLiteral("gemini"), QStringLiteral("Gemini CLI"),
        QStringLiteral("Adds hooks to ~/.gemini/settings.json (a backup is saved next to it). Sessions show up "
                       "live; Gemini CLI asks for permission in its own terminal, and the brell says so."),
        { &GeminiCli::isInstalled, [](std::optional<int> port) {
             return describe(port ? GeminiCli::install(*port) : GeminiCli::uninstall());
         } });
    addAgent(QStringLiteral("opencode"), QStringLiteral("opencode"),
        QStringLiteral("Adds a plugin of its own, ~/.config/opencode/plugin/tarnwick.js, loaded when opencode "
                       "starts. Sessions show up live, and its permission requests are answered from the brell "
                       "or in opencode."),
        { &OpenCode::isInstalled, [](std::optional<int> port) {
             return describe(port ? OpenCode::install(*port) : OpenCode::uninstall());
         } });

    // section() creates the form and hands it back through this pointer, so rows can be added only
    // after the call.
    QFormLayout *form = nullptr;
    page->addWidget(SettingsStyle::section(QStringLiteral("GitHub Actions"), &form, this));
    m_repos = new QLineEdit(this);
    m_repos->setObjectName(QStringLiteral("repos"));
    m_repos->setPlaceholderText(QStringLiteral("owner/repo, owner/other-repo"));
    // Stored as typed; the monitor parses it.
    connect(m_repos, &QLineEdit::textEdited, this,
        [](const QString &text) { Prefs::setValue(Prefs::Keys::githubRepos, text); });
    form->addRow(QStringLiteral("Repositories"), m_repos);
    m_token = new QLineEdit(this);
    m_token->setObjectName(QStringLiteral("token"));
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(QStringLiteral("Uses `gh auth token` if empty"));
    form->addRow(QStringLiteral("Token (optional)"), m_token);
    auto *saveRow = new QWidget(this);
    auto *saveLayout = new QHBoxLayout(saveRow);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch factor of 1 gives the caption the spare width, and Save keeps its natural size.
    saveLayout->addWidget(
        SettingsStyle::caption(
            QStringLiteral("Needs read access to Actions. Leave empty to reuse your GitHub CLI login."), saveRow),
        1);
    m_save = new QPushButton(QStringLiteral("Save"), saveRow);
    m_save->setObjectName(QStringLiteral("save"));
    saveLayout->addWidget(m_save);
    form->addRow(saveRow);
    connect(m_save, &QPushButton::clicked, this, &IntegrationsTab::save);

    // One message line serves both the agent buttons and Save, so a newer outcome replaces the
    // older one.
    m_message = SettingsStyle::caption({}, this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->hide();
    page->addWidget(m_message);
    page->addStretch();

    // Runs once all agents are registered. Until then their labels and buttons have no text.
    showAgents();
    // setText does not emit textEdited, so filling the field here does not write the preference
    // back.
    m_repos->setText(Prefs::stringValue(Prefs::Keys::githubRepos));
    // The Secret Service may take a while to answer: read it off the main thread.
    runInBackground(
        this, [secrets = m_secrets] { return secrets ? Keychain::get(*secrets, tokenAccount) : std::nullopt; },
        [this](const std::optional<QString> &token) {
            // The read can finish after the user has begun typing a token. Text already in the
            // field is kept and the stored token is dropped.
            if (m_token->text().isEmpty())
                m_token->setText(token.value_or(QString()));
            Q_EMIT tokenLoaded();
        });
}

void IntegrationsTab::reload()
{
    // While the field has focus it is left alone, so a reload cannot replace text under the
    // cursor. The token and the agent rows are not refreshed here.
    if (!m_repos->hasFocus())
        m_repos->setText(Prefs::stringValue(Prefs::Keys::githubRepos));
}

// Takes an Agent holding only its two functions, adds the widgets and stores it in m_agents. The
// row stays blank until showAgents runs.
void IntegrationsTab::addAgent(const QString &name, const QString &header, const QString &captionText, Agent agent)
{
    QFormLayout *form = nullptr;
    // Must come before the local variable named layout below, which hides the layout() method for
    // the rest of the function.
    layout()->addWidget(SettingsStyle::section(header, &form, this));
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    agent.status = SettingsStyle::statusLabel(row);
    // Object names derive from the short name: "claude" gives "claudeStatus" and "claudeButton".
    agent.status->setObjectName(name + QStringLiteral("Status"));
    agent.button = new QPushButton(row);
    agent.button->setObjectName(name + QStringLiteral("Button"));
    layout->addWidget(agent.status);
    layout->addStretch();
    layout->addWidget(agent.button);
    form->addRow(row);
    form->addRow(SettingsStyle::caption(captionText, this));
    // The size before the append is the position this agent will take: the third one registered
    // gets index 2. The click handler keeps the index because a pointer into the list could dangle
    // when a later append reallocates it.
    const qsizetype index = m_agents.size();
    connect(agent.button, &QPushButton::clicked, this, [this, index] {
        const Agent &clicked = m_agents.at(index);
        // Uses the state last shown, not a fresh read, so the click does what the button's text
        // promised even if the files have changed since.
        const bool connected = clicked.installed;
        // The port is looked up at click time, so connecting uses the port in effect then. The
        // write function is copied so the action does not depend on the list entry.
        run([connected, write = clicked.write] {
            return write(connected ? std::nullopt : std::optional(SettingsStyle::apiPort()));
        });
    });
    m_agents.append(std::move(agent));
}

void IntegrationsTab::run(const std::function<std::optional<QString>()> &action)
{
    // The action runs synchronously on the calling thread. Success returns no text, which also
    // clears an error left by an earlier attempt.
    setMessage(action());
    showAgents();
}

// The loop needs a mutable reference because it stores the fresh state in installed, which the
// next click reads to choose between connecting and disconnecting.
void IntegrationsTab::showAgents()
{
    // What the files say, not what the last action meant to do.
    for (Agent &agent : m_agents) {
        agent.installed = agent.isInstalled();
        showAgent(agent);
    }
}

void IntegrationsTab::showAgent(const Agent &agent)
{
    const bool connected = agent.installed;
    const QColor green(0x34, 0xc7, 0x59);
    // Taken from the palette on each call so the muted colour suits the current theme. The green
    // is fixed.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    SettingsStyle::setStatus(agent.status, connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"),
        connected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
        connected ? green : secondary);
    agent.button->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // The prominent style for the action that adds something.
    agent.button->setDefault(!connected);
}

// No value clears and hides the label. A present but empty string would still show it, as a blank
// line.
void IntegrationsTab::setMessage(const std::optional<QString> &message)
{
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
}

void IntegrationsTab::save()
{
    // Trimming drops spaces or a newline picked up when the token was pasted.
    const QString token = m_token->text().trimmed();
    // Stays disabled until the completion handler runs, so a second click cannot start an
    // overlapping save.
    m_save->setEnabled(false);
    // The worker gets its own copies of the store pointer and the token and touches no widget.
    // Everything that updates the page is in the completion handler.
    runInBackground(
        this,
        [secrets = m_secrets, token]() -> std::optional<QString> {
            if (!secrets)
                return QStringLiteral("Could not save the token: the Secret Service is not available");
            return Keychain::set(*secrets, token, tokenAccount);
        },
        [this](const std::optional<QString> &failure) {
            m_save->setEnabled(true);
            if (m_onServicesChanged)
                m_onServicesChanged();
            setMessage(failure ? *failure : QStringLiteral("Saved. Polling every 45 seconds."));
            Q_EMIT tokenSaved();
        });
}
