#pragma once

#include "Foundation/cloudtype.h"
#include "GUI/Toolbar/toolbarbase.h"

#include <QJsonArray>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QLabel;
class QMenu;
class QTimer;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
class StatusTicker;
}
} // namespace Core

namespace GUI {

class MainWidgetSidebar;
namespace Notification {
class NotificationMac;
}

/// The application's one top-level window: menus, toolbar, the sidebar beside the two
/// panes, and the status bar with version, error count and transfer speed. It turns
/// toolbar items, keys and context-menu commands into the operation windows, asks the
/// questions the transfer side needs answered, and stops the system in order on close.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /// Answers whether transfers are running; the close handler then asks before closing.
    using TransfersRunning = std::function<bool()>;

    explicit MainWindow(QWidget* parent = nullptr);
    /// Saves the full-screen flag and then the geometry to the window state.
    ~MainWindow() override;

    /// The one main window once its construction is complete; null before and after.
    static MainWindow* instance();

    MainWidgetSidebar* mainWidget() const;
    ToolBarBase* toolBarBase() const;

    /// Runs the shut-down sequence once without asking: search, panes, the queue's
    /// transfers (their resume data kept), the engine and the operation thread. The close
    /// handler runs it; main() runs it too for a quit that bypassed the close.
    void stopBackgroundWork();
    /// Replaces the check of the transfer side (tests); null restores it.
    void setTransfersRunning(TransfersRunning check);
    /// How long the close of a window without its session lock waits for the aborts of the
    /// uploads it cancelled (tests); 0 restores the close's wait for cancels.
    void setAbortWaitMs(int milliseconds);
    /// Stores the panes' tabs, the full-screen flag and the geometry in the window state
    /// now, for a process that starts before this one has ended.
    void saveWindowState();

signals:
    void onNavigation(int direction);
    void isMenuEnabled(bool enabled);
    void updateNotification(int count);
    void showNotifications();
    void continueUpload(QJsonArray records);

public slots:
    void onAddAccount(NRQ::Cloud::Type type);
    void onToolBarBackClicked();
    void onToolBarForwardClicked();
    void onToolBarViewModeChanged(NRQ::Skovel::GUI::ToolBarBase::ViewMode mode);
    void onToolBarCopyClicked();
    void onToolBarMoveClicked();
    void onToolBarNewFolderClicked();
    void onToolBarDeleteClicked();
    void onToolBarPropertiesClicked();
    void onToolBarFeedBackClicked();
    void onToolBarQueueOperationsClicked();
    void onAbout();
    void showFolderExistMessage(QString name);
    void geneateUrls();
    void menuEnabled(bool enabled);
    void onActionCheckUpdateTriggered();
    void onAddNewTab();
    void onWarningDialog(QString fileName, QObject* holder);
    void onStatusUpdate();
    void onShowNotifications();
    void onShowHistory();
    void onStatusRequest();
    void onTabBarVisible();
    void onTabBarVisibleItemChanged();
    void statusRequest();
    void onMenusClose();
    void onShowHiddenFiles();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createShortcuts();
    void createMenus();
    void createStatusBar();
    void makeToolBar();
    void connectToolBar();
    void wireSharedParts();

    /// The parent of a window or box a command opens: the active window, else this one.
    QWidget* dialogParent();
    /// A question or warning box titled with the product name, as a sheet of its parent.
    int askBox(int icon, const QString& text, int buttons);

    void promptInterruptedUploads();
    void resumeInterruptedUploads(const QJsonArray& records);
    /// Says which uploads the user asked to continue can no longer be.
    void tellUploadsGone(const QJsonArray& records);
    void stopPanels();
    void saveGeometryState();
    bool transfersRunning();
    // The shut-down sequence; the transfers' steps only when some ran.
    void stopInOrder(bool transfers);

    bool m_closing = false;
    MainWidgetSidebar* m_mainWidget = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_accountMenu = nullptr;
    ToolBarBase* m_toolBar = nullptr;
    QLabel* m_speedLabel = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_errorCount = nullptr;
    Notification::NotificationMac* m_notification = nullptr;

    QTimer* m_statusTimer = nullptr;
    // Measures the queue off the GUI thread, one tick at a time.
    Core::Operation::StatusTicker* m_statusTicker = nullptr;

    TransfersRunning m_transfersRunning;
    int m_abortWaitMs = 0;
    bool m_workStopped = false;
};

/// The main window while it exists; cleared with it.
extern QPointer<MainWindow> mainWindow;

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
