// The main window's menu bar, its window shortcuts and the slots behind menu entries.

#include "GUI/mainwindow.h"

#include "Core/Settings/settingsmanager.h"
#include "GUI/Menu/cloudtypelist.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelcontrolwidget.h"
#include "GUI/Panes/panelwidget.h"
#include "GUI/Report/reportdialog.h"
#include "GUI/aboutdialog.h"
#include "GUI/mainwidgetsidebar.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QShortcut>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

using Core::Settings::SettingsManager;

// The argument is the present state and the text names what a click will do: true gives "Hide
// Hidden objects".
QString hiddenObjectsText(bool shown)
{
    return (shown ? QStringLiteral("Hide") : QStringLiteral("Show")) + QStringLiteral(" Hidden objects");
}

} // namespace

// Needs m_toolBar, so the constructor calls it after makeToolBar().
void MainWindow::createShortcuts()
{
    // F5 to F8 are the file menu's own keys (its Copy, Move, New folder and Delete reach the
    // same slots): a window shortcut with the same key would make both ambiguous, and
    // neither would fire. Only the settings key has no action of its own.
    auto* properties = new QShortcut(QKeySequence(QStringLiteral("Ctrl++")), this);
    properties->setObjectName(QStringLiteral("propertiesShortcut"));
    properties->setContext(Qt::WindowShortcut);
    // The key emits the toolbar's own signal and so takes the same way to
    // onToolBarPropertiesClicked() as the toolbar item.
    connect(properties, SIGNAL(activated()), m_toolBar, SIGNAL(propertiesClicked()));
}

// Needs m_mainWidget as the receiver of two View entries, and the shared menus already built. Each
// top-level menu closes the shared popups when it is about to show, so one left open elsewhere
// does not stay beside it.
void MainWindow::createMenus()
{
    auto* bar = new QMenuBar(this);
    setMenuBar(bar);
    Menu::OperationMenu* operationMenu = Menu::OperationMenu::instance();
    Menu::TabMenu* tabMenu = Menu::TabMenu::instance();
    SettingsManager& settings = SettingsManager::instance();

    m_fileMenu = bar->addMenu(tr("File"));
    // File and View both hold actions of the tab menu, so both have its state updated just before
    // they open.
    connect(m_fileMenu, &QMenu::aboutToShow, tabMenu, &Menu::TabMenu::updateState);
    connect(m_fileMenu, &QMenu::aboutToShow, this, &MainWindow::onMenusClose);
    // addActions() does not take ownership; the actions still belong to the shared menu.
    m_fileMenu->addActions(operationMenu->actions());
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(tabMenu->action(Menu::TabMenu::NewTab));
    m_fileMenu->addAction(tabMenu->action(Menu::TabMenu::CloseTab));
    m_fileMenu->addAction(tabMenu->action(Menu::TabMenu::CloseOtherTabs));
    m_fileMenu->addSeparator();
    // Set from the stored setting once, here; onShowHiddenFiles() renames the action after each
    // toggle.
    QAction* hidden = m_fileMenu->addAction(hiddenObjectsText(settings.showHidden()));
    hidden->setObjectName(QStringLiteral("hiddenObjectsAction"));
    hidden->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+.")));
    connect(hidden, &QAction::triggered, this, &MainWindow::onShowHiddenFiles);

    m_accountMenu = bar->addMenu(tr("Account"));
    connect(m_accountMenu, &QMenu::aboutToShow, this, &MainWindow::onMenusClose);
    // addMenu() returns the submenu's own action, and the text and object name below are set on
    // that. The provider list is the same object the sidebar was given in wireSharedParts().
    QAction* add = m_accountMenu->addMenu(Menu::CloudTypeList::instance());
    add->setText(tr("Add..."));
    add->setObjectName(QStringLiteral("addAccountAction"));
    m_accountMenu->addSeparator();
    m_accountMenu->addAction(operationMenu->editAccountAction());
    m_accountMenu->addAction(operationMenu->deleteAccountAction());

    QMenu* window = bar->addMenu(tr("Window"));
    connect(window, &QMenu::aboutToShow, this, &MainWindow::onMenusClose);
    QAction* history = window->addAction(QIcon(), tr("History"), this, SLOT(onShowHistory()));
    history->setObjectName(QStringLiteral("historyAction"));

    m_viewMenu = bar->addMenu(tr("View"));
    connect(m_viewMenu, &QMenu::aboutToShow, tabMenu, &Menu::TabMenu::updateState);
    connect(m_viewMenu, &QMenu::aboutToShow, this, &MainWindow::onMenusClose);
    // The text offers the opposite of the stored state: with the tab bars shown it reads "Hide Tab
    // Bar".
    tabMenu->setActionText(Menu::TabMenu::ShowTabBar,
                           settings.showTabs() ? tr("Hide Tab Bar") : tr("Show Tab Bar"));
    connect(tabMenu, &Menu::TabMenu::hideTabBar, this, &MainWindow::onTabBarVisible);
    connect(tabMenu, &Menu::TabMenu::newTab, this, &MainWindow::onAddNewTab);
    m_viewMenu->addAction(tabMenu->action(Menu::TabMenu::ShowPreviousTab));
    m_viewMenu->addAction(tabMenu->action(Menu::TabMenu::ShowNextTab));
    m_viewMenu->addSeparator();
    // The text can start fixed because m_sidebarHidden starts false. The action is not checkable,
    // so the slot's argument is false at each click and cannot tell it which way to switch.
    QAction* sidebar = m_viewMenu->addAction(QIcon(), tr("Hide Sidebar"), m_mainWidget, SLOT(showSidebarWidget(bool)),
                                             QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    sidebar->setObjectName(QStringLiteral("sidebarAction"));
    m_viewMenu->addAction(tabMenu->action(Menu::TabMenu::ShowTabBar));
    QAction* combo = m_viewMenu->addAction(settings.showCombobox() ? tr("Hide Combo Navigation")
                                                                   : tr("Show Combo Navigation"),
                                           m_mainWidget, SLOT(showComboBoxWidget()),
                                           QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    combo->setObjectName(QStringLiteral("comboNavigationAction"));

    m_helpMenu = bar->addMenu(tr("Help"));
    connect(m_helpMenu, &QMenu::aboutToShow, this, &MainWindow::onMenusClose);
    QAction* about = m_helpMenu->addAction(tr("About"), this, SLOT(onAbout()));
    about->setObjectName(QStringLiteral("aboutAction"));
    QAction* preferences = m_helpMenu->addAction(tr("Preferences"), this, SLOT(onToolBarPropertiesClicked()),
                                                 QKeySequence(QStringLiteral("Ctrl+,")));
    preferences->setObjectName(QStringLiteral("settingsAction"));
    // On macOS this role moves the entry from Help into the application menu.
    preferences->setMenuRole(QAction::ApplicationSpecificRole);
}

// Closes the three shared popups. Besides the menus, event() calls it when the window hides or
// loses activation, and closeEvent() calls it before anything else.
void MainWindow::onMenusClose()
{
    Menu::CloudTypeList::instance()->close();
    Menu::OperationMenu::instance()->close();
    Menu::TabMenu::instance()->close();
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate)
        onMenusClose();
    // The event goes on to the base class in either case; swallowing it would cut off the window's
    // normal handling.
    return QMainWindow::event(event);
}

// Runs through isMenuEnabled, which onAbout() emits around its dialog. m_viewMenu is null until
// createMenus() has run.
void MainWindow::menuEnabled(bool enabled)
{
    menuBar()->setEnabled(enabled);
    // The View menu stays usable whatever the rest of the bar does.
    if (m_viewMenu)
        m_viewMenu->setEnabled(true);
}

void MainWindow::onAbout()
{
    // The connection is direct, so the bar is disabled before the dialog opens; exec() blocks, so
    // it is enabled again only after the dialog has closed.
    emit isMenuEnabled(false);
    auto* about = new NRQ::GUI::AboutDialog(dialogParent());
    about->exec();
    emit isMenuEnabled(true);
    delete about;
}

void MainWindow::onShowHistory()
{
    // The active window may be null, and the dialog then opens without a parent.
    auto* history = new Report::ReportDialog(true, QApplication::activeWindow());
    history->exec();
    delete history;
}

void MainWindow::onShowHiddenFiles()
{
    SettingsManager& settings = SettingsManager::instance();
    // Stored before the panes are told, so a pane that reads the setting while refreshing its
    // filter finds the new value.
    settings.setShowHidden(!settings.showHidden());
    if (PanelControlWidget* panes = m_mainWidget ? m_mainWidget->panels() : nullptr) {
        for (const QPointer<PanelWidget>& pane : panes->panels()) {
            if (pane)
                pane->updateHiddenFilesFilter();
        }
    }
    // sender() is null when the slot is called directly and not through a signal; the panes are
    // still refreshed, but no text changes.
    if (auto* action = qobject_cast<QAction*>(sender()))
        action->setText(hiddenObjectsText(settings.showHidden()));
}

// Flips the stored setting, the menu text and both panes together. If the bars were shown, old is
// true: false is stored, the text becomes "Show Tab Bar" and each pane gets false.
// onTabBarVisibleItemChanged() calls it too, to force the bars on.
void MainWindow::onTabBarVisible()
{
    SettingsManager& settings = SettingsManager::instance();
    const bool old = settings.showTabs();
    settings.setShowTabs(!old);
    Menu::TabMenu::instance()->setActionText(Menu::TabMenu::ShowTabBar, old ? tr("Show Tab Bar") : tr("Hide Tab Bar"));
    if (PanelControlWidget* panes = m_mainWidget ? m_mainWidget->panels() : nullptr) {
        for (const QPointer<PanelWidget>& pane : panes->panels()) {
            if (pane)
                pane->setTabBarVisible(!old);
        }
    }
}

// Allows hiding the tab bars only while each pane has a single tab. With counts 1 and 1 the action
// is enabled; with 2 and 1 it is disabled, and hidden bars are switched on. Back at 1 and 1 the
// bars stay visible until the user hides them, as nothing here restores the earlier setting.
void MainWindow::onTabBarVisibleItemChanged()
{
    PanelControlWidget* panes = m_mainWidget ? m_mainWidget->panels() : nullptr;
    if (!panes || panes->panels().size() < 2)
        return;
    const QPointer<PanelWidget> left = panes->panels().at(0);
    const QPointer<PanelWidget> right = panes->panels().at(1);
    // A pane that is already gone fails this test and leads to the disabling branch below.
    if (left && right && left->tabCount() == 1 && right->tabCount() == 1) {
        Menu::TabMenu::instance()->setActionEnabled(Menu::TabMenu::ShowTabBar, true);
        return;
    }
    Menu::TabMenu::instance()->setActionEnabled(Menu::TabMenu::ShowTabBar, false);
    // More than one tab somewhere: the bars must show, so the tabs can be told apart.
    if (!SettingsManager::instance().showTabs())
        onTabBarVisible();
}

void MainWindow::onAddNewTab()
{
    PanelControlWidget* panes = m_mainWidget ? m_mainWidget->panels() : nullptr;
    if (!panes)
        return;
    const int active = panes->activePanel();
    // With two panes, 0 and 1 pass while -1 and 2 return here; at() must not be given an index
    // outside the list.
    if (active < 0 || active >= panes->panels().size())
        return;
    // The entry is a guarded pointer and reads null once its pane has been destroyed.
    if (PanelWidget* pane = panes->panels().at(active))
        pane->onAddNewTab();
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
