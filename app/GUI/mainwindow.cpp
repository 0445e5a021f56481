/*
 * Builds the main window and tears it down again. The constructor builds the shared menus and
 * hands the sidebar its shared parts first, then creates the central widget, the toolbar, the
 * menus and the status bar, since each step uses pointers the earlier ones set. Toolbar signals
 * and file menu signals meet in the same onToolBar slots for copy, move, new folder and delete.
 * The global mainWindow pointer is set late in construction, so code that runs before that gets
 * null from instance(). The destructor stops the timer and, if the ordered stop has not run, ends
 * the operation thread itself.
 */
#include "GUI/mainwindow.h"

#include "Core/Operation/controller.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/statusticker.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/editioninfo.h"
#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/accountdialogfactory.h"
#include "GUI/Menu/cloudtypelist.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelcontrolwidget.h"
#include "GUI/Panes/panelwidget.h"
#include "GUI/Notification/notificationmac.h"
#include "GUI/Sidebar/accountsidebargroup.h"
#include "GUI/Sidebar/sidebarmenus.h"
#include "GUI/Toolbar/toolbarfactory.h"
#include "GUI/mainwidgetsidebar.h"
#include "Models/mainfilesystemmodel.h"
#include "Models/searchmodel.h"

#include <QThread>
#include <QTimer>

namespace NRQ {
namespace Skovel {
namespace GUI {

QPointer<MainWindow> mainWindow;

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(Core::EditionInfo().displayName());
    setMinimumSize(1000, 600);

    // Built before wireSharedParts() and createMenus() take actions from these two menus.
    Menu::OperationMenu::instance()->build();
    Menu::TabMenu::instance()->build();
    wireSharedParts();

    // Created without a parent; setCentralWidget() makes the window its owner.
    m_mainWidget = new MainWidgetSidebar(nullptr);
    setCentralWidget(m_mainWidget);
    // The sidebar's account group edits through the account dialogs.
    for (AccountSidebarGroup* group : m_mainWidget->findChildren<AccountSidebarGroup*>()) {
        // The lambda captures nothing, so the sidebar group can keep it without depending on this
        // window's lifetime.
        group->setEditDialogMaker([](Cloud::Type type, const QUuid& id, QWidget* dialogParent) -> QDialog* {
            return Settings::AccountDialogFactory().createEditDialog(type, id, dialogParent);
        });
    }

    // The sidebar connection below and createShortcuts() use m_toolBar as the receiver, so it has
    // to exist by now.
    makeToolBar();
    connectToolBar();

    Menu::OperationMenu* fileMenu = Menu::OperationMenu::instance();
    // Queued because the slot opens a modal window with its own event loop: it starts after the
    // menu's signal has returned, not inside it.
    connect(fileMenu, &Menu::OperationMenu::copy, this, &MainWindow::onToolBarCopyClicked, Qt::QueuedConnection);
    connect(fileMenu, &Menu::OperationMenu::move, this, &MainWindow::onToolBarMoveClicked, Qt::QueuedConnection);
    connect(fileMenu, &Menu::OperationMenu::newFolder, this, &MainWindow::onToolBarNewFolderClicked,
            Qt::QueuedConnection);
    connect(fileMenu, &Menu::OperationMenu::deleteItems, this, &MainWindow::onToolBarDeleteClicked,
            Qt::QueuedConnection);

    connect(m_mainWidget, &MainWidgetSidebar::sidebarResize, m_toolBar, &ToolBarBase::onResizeSidebar);
    // This form of connect() compares the signatures as text, so the type is written out in full
    // exactly as both headers declare it.
    connect(m_mainWidget, SIGNAL(addAccount(NRQ::Cloud::Type)), this, SLOT(onAddAccount(NRQ::Cloud::Type)));
    // Signal to signal: the 0 or 1 from the back and forward slots is emitted again by the
    // controller, unchanged.
    connect(this, SIGNAL(onNavigation(int)), Core::Operation::Controller::instance(), SIGNAL(onNavigation(int)));

    Core::Operation::OperationManager* manager = Core::Operation::OperationManager::instance();
    // Queued, so the question opens on the GUI thread even when the operation thread raises it.
    connect(manager, &Core::Operation::OperationManager::warningWindow, this, &MainWindow::onWarningDialog,
            Qt::QueuedConnection);
    connect(this, SIGNAL(isMenuEnabled(bool)), this, SLOT(menuEnabled(bool)));
    // A search tab drops the rows of what the transfers delete.
    Models::SearchModel::setDeletionNotifier(manager);

    createShortcuts();
    createMenus();
    createStatusBar();

    m_notification = new Notification::NotificationMac(this);
    connect(this, &MainWindow::updateNotification, m_notification, &Notification::NotificationMac::showNotifications,
            Qt::QueuedConnection);
    connect(this, &MainWindow::showNotifications, this, &MainWindow::onShowNotifications);

    m_statusTicker = new Core::Operation::StatusTicker(this);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("statusTimer"));
    connect(m_statusTimer, SIGNAL(timeout()), this, SLOT(onStatusRequest()), Qt::QueuedConnection);
    // One tick a second, until stopInOrder() or the destructor stops the timer.
    m_statusTimer->start(1000);

    mainWindow = this;

    if (PanelControlWidget* panes = m_mainWidget ? m_mainWidget->panels() : nullptr) {
        // A change of tab count in either pane makes the slot look at both panes again.
        for (const QPointer<PanelWidget>& pane : panes->panels()) {
            if (pane)
                connect(pane.data(), SIGNAL(countTabsChanged()), this, SLOT(onTabBarVisibleItemChanged()));
        }
    }
    connect(this, &MainWindow::continueUpload, manager, &Core::Operation::OperationManager::onContinueUpload);
    // Queued as well: tellUploadsGone() shows a modal box and must run on the GUI thread, outside
    // the sender's call.
    connect(Core::Operation::QueueOperationManager::instance(),
            &Core::Operation::QueueOperationManager::interruptedUploadsGone, this, &MainWindow::tellUploadsGone,
            Qt::QueuedConnection);
}

MainWindow::~MainWindow()
{
    // Stopping a timer that stopInOrder() has already stopped does nothing.
    m_statusTimer->stop();
    // A window that goes without its close (a test, an early exit) still ends the thread
    // it started, which must not outlive the process's objects.
    if (!m_workStopped) {
        QThread* thread = Core::Operation::OperationManager::threadInstance();
        // quit() asks the thread's event loop to end and wait() blocks without a limit until it
        // has; for a thread that is not running, wait() returns at once.
        thread->quit();
        thread->wait();
    }
    // Done in the destructor's body, while the window is still a complete widget that can report
    // its state.
    saveGeometryState();
    delete m_toolBar;
    m_toolBar = nullptr;
}

MainWindow* MainWindow::instance()
{
    return mainWindow.data();
}

MainWidgetSidebar* MainWindow::mainWidget() const
{
    return m_mainWidget;
}

ToolBarBase* MainWindow::toolBarBase() const
{
    return m_toolBar;
}

void MainWindow::setTransfersRunning(TransfersRunning check)
{
    m_transfersRunning = std::move(check);
}

void MainWindow::wireSharedParts()
{
    // The sidebar shows the shared provider list and account actions; it must have them
    // before it is built.
    TKV::GUI::SidebarMenus* sidebarMenus = TKV::GUI::SidebarMenus::instance();
    sidebarMenus->setProviderList(Menu::CloudTypeList::instance());
    sidebarMenus->setAccountActions(Menu::OperationMenu::instance()->editAccountAction(),
                                    Menu::OperationMenu::instance()->deleteAccountAction());
    // Entries a download is writing cannot be selected in the local tabs.
    Models::MainFileSystemModel::setDownloadPathsSource([] {
        // The queue is asked each time the model calls this, so the list follows downloads that
        // start later.
        return QStringList(Core::Operation::QueueOperationManager::instance()->downloadPaths().values());
    });
}

// release() gives up the factory's ownership, so the raw m_toolBar is what the destructor deletes.
// Runs before connectToolBar(), which uses the pointer unchecked.
void MainWindow::makeToolBar()
{
    // The classic toolbar on macOS 10.8 and 10.9, the other one everywhere else.
    m_toolBar = createToolBar().release();
    m_toolBar->build(this);
}

// Unlike the file menu's queued connections, these run the slot directly: a modal window opened by
// a click ends before the toolbar's emit returns.
void MainWindow::connectToolBar()
{
    connect(m_toolBar, &ToolBarBase::backClicked, this, &MainWindow::onToolBarBackClicked);
    connect(m_toolBar, &ToolBarBase::forwardClicked, this, &MainWindow::onToolBarForwardClicked);
    connect(m_toolBar, &ToolBarBase::viewModeChanged, this, &MainWindow::onToolBarViewModeChanged);
    connect(m_toolBar, &ToolBarBase::copyClicked, this, &MainWindow::onToolBarCopyClicked);
    connect(m_toolBar, &ToolBarBase::moveClicked, this, &MainWindow::onToolBarMoveClicked);
    connect(m_toolBar, &ToolBarBase::newFolderClicked, this, &MainWindow::onToolBarNewFolderClicked);
    connect(m_toolBar, &ToolBarBase::deleteClicked, this, &MainWindow::onToolBarDeleteClicked);
    // The settings shortcut emits this same toolbar signal.
    connect(m_toolBar, &ToolBarBase::propertiesClicked, this, &MainWindow::onToolBarPropertiesClicked);
    connect(m_toolBar, &ToolBarBase::feedBackClicked, this, &MainWindow::onToolBarFeedBackClicked);
    connect(m_toolBar, &ToolBarBase::operationsView, this, &MainWindow::onToolBarQueueOperationsClicked);
    connect(m_toolBar, &ToolBarBase::createUrls, this, &MainWindow::geneateUrls);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
