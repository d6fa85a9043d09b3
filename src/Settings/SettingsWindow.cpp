#include "Settings/SettingsWindow.h"

#include "Settings/CLITab.h"
#include "Settings/GeneralTab.h"
#include "Settings/IntegrationsTab.h"
#include "Settings/SettingsStyle.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QScrollArea *scrolled(QWidget *page, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

} // namespace

SettingsWindow::SettingsWindow(Services services, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_installer(new CLIInstaller(services.executable, std::move(services.runner), this))
    , m_tabs(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Tarnwick Settings"));
    setObjectName(QStringLiteral("settingsWindow"));
    // Titled and closable, of one size, without a maximise button (Qt adds
    // minimise and maximise unless the hints are customised). Closing hides
    // the window (the default for a widget that is not deleted on close) and
    // never ends the application.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(560, 470);
    qApp->installEventFilter(this);

    m_general = new GeneralTab(LoginItem(services.executable), services.onServicesChanged);
    m_general->setShortcuts(std::move(services.shortcuts));
    m_integrations = new IntegrationsTab(services.secrets, services.onServicesChanged);
    m_cli = new CLITab(m_installer);
    const QColor symbolColor = palette().color(QPalette::WindowText);
    m_tabs->addTab(scrolled(m_general, m_tabs), SettingsStyle::icon(QStringLiteral("settings"), symbolColor),
        QStringLiteral("General"));
    m_tabs->addTab(scrolled(m_integrations, m_tabs), SettingsStyle::icon(QStringLiteral("extension"), symbolColor),
        QStringLiteral("Integrations"));
    // "&&" shows one ampersand; a single one would mark the next letter as
    // the tab's mnemonic and vanish. A screen reader gets the plain name.
    const int cliTab = m_tabs->addTab(scrolled(m_cli, m_tabs),
        SettingsStyle::icon(QStringLiteral("terminal"), symbolColor), QStringLiteral("CLI && API"));
    m_tabs->tabBar()->setAccessibleTabName(cliTab, QStringLiteral("CLI & API"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        if (auto *label = qobject_cast<QLabel *>(watched); label && label->window() == this)
            label->setTextFormat(Qt::PlainText);
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    m_general->reload();
    m_integrations->reload();
    m_cli->reload();
    QWidget::showEvent(event);
}
