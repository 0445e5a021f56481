/*
 * Places a scrollable sidebar next to the panes and carries events between them. A pick in the
 * sidebar reaches onAcvtivated, which hands it back to the sidebar's activate and then opens the
 * volume or account in the panes. The default mount point travels from the devices group through
 * this widget's own defaultActivated signal to the panes. The two show methods are toggles that
 * also rename the QAction that triggered them.
 */
#include "GUI/mainwidgetsidebar.h"

#include "Core/Settings/settingsmanager.h"
#include "GUI/Panes/panelcontrolwidget.h"
#include "GUI/Sidebar/accountsidebargroup.h"
#include "GUI/Sidebar/devicessidebargroup.h"
#include "GUI/Sidebar/sidebarwidget.h"

#include <QAction>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

MainWidgetSidebar::MainWidgetSidebar(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(0);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    splitter->setFrameShape(QFrame::NoFrame);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { border: 0px solid; }"));

    m_sidebar = new TKV::GUI::SidebarWidget;
    connect(m_sidebar, &TKV::GUI::SidebarWidget::activated, this, &MainWidgetSidebar::onAcvtivated);
    connect(m_sidebar, &TKV::GUI::SidebarWidget::resized, this, &MainWidgetSidebar::onSidebarResize);
    auto* devices = new DevicesSidebarGroup;
    auto* accounts = new AccountSidebarGroup;
    // Devices first, accounts second: the order matches the group numbers 0 and 1 that
    // onAcvtivated tests.
    m_sidebar->addGroup(devices);
    m_sidebar->addGroup(accounts);
    connect(accounts, &AccountSidebarGroup::buttonClicked, this, &MainWidgetSidebar::onAddAccount);

    m_scrollArea = new QScrollArea;
    m_scrollArea->setMinimumWidth(160);
    m_scrollArea->setMaximumWidth(300);
    m_scrollArea->setWidgetResizable(true);
    // The scroll area takes ownership of the sidebar, and the splitter that of the scroll area.
    m_scrollArea->setWidget(m_sidebar);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    splitter->addWidget(m_scrollArea);

    m_panels = new PanelControlWidget;
    splitter->addWidget(m_panels);
    // Only the panes get a stretch factor, so they take the extra width when the window grows.
    splitter->setStretchFactor(1, 1);

    connect(this, &MainWidgetSidebar::defaultActivated, m_panels, &PanelControlWidget::setDefaultActiveMountPoint);
    connect(devices, &DevicesSidebarGroup::defaultActivated, this, &MainWidgetSidebar::defaultActivated);
}

TKV::GUI::SidebarWidget* MainWidgetSidebar::sidebar() const
{
    return m_sidebar;
}

PanelControlWidget* MainWidgetSidebar::panels() const
{
    return m_panels;
}

// A group other than 0 or 1 is passed to activate but opens nothing in the panes.
void MainWidgetSidebar::onAcvtivated(int group, QVariant identity)
{
    m_sidebar->activate(group, identity);
    if (group == 0)
        m_panels->openVolume(identity.toUuid());
    else if (group == 1)
        m_panels->openAccount(identity.toUuid());
}

void MainWidgetSidebar::onSidebarResize()
{
    emit sidebarResize(m_sidebar->width());
}

void MainWidgetSidebar::onAddAccount(NRQ::Cloud::Type type)
{
    emit addAccount(type);
}

// Flips the state instead of following the argument: from a visible sidebar, two calls with true
// hide it and show it again. When called directly, or by a sender that is not a QAction, it
// changes no text.
void MainWidgetSidebar::showSidebarWidget(bool shown)
{
    Q_UNUSED(shown)
    auto* action = qobject_cast<QAction*>(sender());
    if (m_sidebarHidden) {
        m_scrollArea->show();
        m_sidebarHidden = false;
        if (action)
            action->setText(tr("Hide Sidebar"));
    } else {
        m_scrollArea->hide();
        m_sidebarHidden = true;
        if (action)
            action->setText(tr("Show Sidebar"));
    }
}

void MainWidgetSidebar::showComboBoxWidget()
{
    Core::Settings::SettingsManager& settings = Core::Settings::SettingsManager::instance();
    // The flag lives in the settings. It is flipped there and read back, so the signal and the
    // action text follow the value the settings hold.
    settings.setShowCombobox(!settings.showCombobox());
    const bool shown = settings.showCombobox();
    emit m_panels->componetstVisible(shown);
    if (auto* action = qobject_cast<QAction*>(sender()))
        action->setText(shown ? QStringLiteral("Hide Combo Navigation") : QStringLiteral("Show Combo Navigation"));
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
