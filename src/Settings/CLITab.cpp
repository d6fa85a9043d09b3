/*
 * Lays out the tab's three sections and ties the install button to the installer. A click disables
 * the button and starts the installation; the installer's finished signal enables it again and
 * fills the message line at the bottom. The API example is the one block that changes later:
 * reload() rebuilds it from the port in the preferences.
 */
#include "Settings/CLITab.h"

#include "Settings/CLIInstaller.h"
#include "Settings/CodeBlock.h"
#include "Settings/SettingsStyle.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CLITab::CLITab(CLIInstaller *installer, QWidget *parent)
    : QWidget(parent)
    , m_installer(installer)
{
    auto *page = new QVBoxLayout(this);

    // Each section() call points form at the new section's layout, so a row lands in the section
    // created last before it.
    QFormLayout *form = nullptr;
    page->addWidget(SettingsStyle::section(QStringLiteral("The brell command"), &form, this));
    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The caption takes the room the button leaves and wraps in it.
    rowLayout->addWidget(
        SettingsStyle::caption(QStringLiteral("Installs /usr/local/bin/brell (asks for your password)."), row), 1);
    m_install = new QPushButton(QStringLiteral("Install CLI"), row);
    m_install->setObjectName(QStringLiteral("installCli"));
    rowLayout->addWidget(m_install);
    form->addRow(row);
    form->addRow(new CodeBlock(QStringLiteral("brell run npm test"), this));

    page->addWidget(SettingsStyle::section(QStringLiteral("Shell: long commands \u2192 notch"), &form, this));
    form->addRow(SettingsStyle::caption(
        QStringLiteral("Add to ~/.zshrc. Commands longer than 10 s report when they finish."), this));
    form->addRow(new CodeBlock(QStringLiteral("eval \"$(brell init zsh)\""), this));

    page->addWidget(SettingsStyle::section(QStringLiteral("HTTP API"), &form, this));
    m_api = new CodeBlock(curlExample(SettingsStyle::apiPort()), this);
    m_api->setObjectName(QStringLiteral("apiExample"));
    form->addRow(m_api);

    // Empty and hidden until the first installation has ended.
    m_message = SettingsStyle::caption({}, this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->hide();
    page->addWidget(m_message);
    page->addStretch();

    connect(m_install, &QPushButton::clicked, this, [this] {
        // The password prompt runs beside the event loop; one install at a time.
        m_install->setEnabled(false);
        // The button is disabled before this call because a refusal emits finished from within it;
        // disabling it afterwards would leave it disabled for good.
        m_installer->install();
    });
    connect(m_installer, &CLIInstaller::finished, this, [this](const std::optional<QString> &failure) {
        m_install->setEnabled(true);
        // No failure text means success, and the fallback is shown instead.
        m_message->setText(failure.value_or(QStringLiteral("Installed. Try: brell run sleep 3")));
        m_message->show();
    });
}

QString CLITab::curlExample(int port)
{
    return QStringLiteral(
        "curl -s 127.0.0.1:%1/event \\\n"
        "  -H 'Content-Type: application/json' \\\n"
        "  -d '{\"title\":\"Deploy finished\",\"status\":\"success\",\"url\":\"https://example.com\"}'")
        .arg(port);
}

void CLITab::reload()
{
    // The example is text made once with the port of that time, so a changed port shows only after
    // this call.
    m_api->setCode(curlExample(SettingsStyle::apiPort()));
}
