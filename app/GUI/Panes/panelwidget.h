#pragma once

#include <QItemSelection>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QAbstractItemModel;
class QTableView;

namespace NRQ {
namespace Skovel {
namespace Models {
class CloudContentModel;
class MainFileSystemModel;
class SearchModel;
namespace Sorting {
class SortFilterProxyModel;
}
} // namespace Models

namespace GUI {

class ComboBoxWidget;
class FolderSizeJobs;
class PathLineWidget;
class TabWidget;

/// One of the two file panes: a location combo box above tabs, each tab a table over one
/// source (a local volume, a cloud account or search results) behind the tab's sort
/// proxy. The pane opens sources in its tabs, follows the path line's navigation, turns
/// the table's selection into the (size, path) pairs the operations read, answers the
/// file menu while its table has the focus, measures folders on request and saves its
/// tabs when it goes.
class PanelWidget : public QWidget
{
    Q_OBJECT

public:
    using Selection = QList<QPair<quint64, QString>>;
    using ModelMap = QMap<QUuid, QPointer<QAbstractItemModel>>;

    explicit PanelWidget(QWidget* parent = nullptr);
    /// Saves the tab records and the pane's width.
    ~PanelWidget() override;

    /// Stores the tab records and the pane's width in the window state now (a restart
    /// starts the next process before this one has ended).
    void saveTabs();

    /// Asks the pane's background work to end; returns the former state.
    bool stop();

    const QUuid& currentId() const;
    void setCurrentId(const QUuid& id);
    /// No source model has been wired into a tab's view yet.
    bool isInitial() const;

    int currentIndex() const;
    int tabCount() const;
    /// The path line and the table of the tab at a position; null when there is none.
    PathLineWidget* pathLine(int index) const;
    QTableView* view(int index) const;
    QTableView* currentView() const;
    void setTabBarVisible(bool visible);

    /// Inserts a tab at the position (out of range appends) and opens the volume or the
    /// account in it at the path.
    void openTab(const QUuid& id, bool isVolume, const QString& path, int index);
    /// Wires the current tab's view and path line to the pane.
    void setupTabView();

    void openVolume(const QUuid& id, const QString& path, int index);
    void openAccount(const QUuid& id, const QString& path, int index);

    void applySelection(int kind, const Selection& items);
    /// Appends a tab on the volume (kind 1) or the account (kind 2) at the path.
    void addTab(int kind, const QUuid& id, const QString& path);
    void activateLocalItem(const QModelIndex& sourceIndex);
    void activateCloudItem(const QModelIndex& sourceIndex);

    void connectLocalModel(const QUuid& id, const QString& path, int index);
    void connectCloudModel(const QUuid& id, int index);
    void resizeColumns();
    /// Whether the keyboard focus is in this window but outside this pane.
    bool focusIsElsewhereInWindow() const;
    /// Applies "ShowHidden" to the current tab.
    void updateHiddenFilesFilter();

    /// The "ModelType" of the current view's proxy; 0 without one.
    int currentModelType() const;
    QString currentPath() const;
    QVariantMap currentSettings() const;
    void clearForwardHistory();
    /// The current view's model (the tab's sort proxy); null without a tab.
    QAbstractItemModel* currentModel() const;

    /// The source models a tab has shown, by source id (tests and the tab bar read them).
    ModelMap tabModels(int index) const;
    Models::Sorting::SortFilterProxyModel* proxy(int index) const;

    /// How long a network volume that became reachable is left to settle before it is
    /// opened again, in milliseconds (tests shorten it).
    static void setReloadDelay(int milliseconds);

signals:
    void meActive();
    void onNavigation(int direction);
    void isNavigation(bool enabled, int direction);
    void focusChanged();
    void countTabsChanged();
    void searchStopped();

public slots:
    void setComboBoxVisible(bool visible);
    void onAddNewTab();
    void onActivated(const QModelIndex& index);
    void onActivatedFromLine(QString path, QUuid id);
    void selectActive(int kind, QUuid id);
    void setSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void singleSelect(const QModelIndex& index);
    void updateView();
    void createUrlsEanbled(bool enabled);
    void onModelUpdate();
    void onModelUpdateComplite();
    void onModelUpdateError(QString message);
    void onRename();
    void moveToTrash();
    void changeMenuConfiguration();
    void getInfo();
    void onShowInFinder();
    void onFocusChanged();
    void sendCurrentId();
    void reloadMountPoint(QString path, QUuid id);
    void onRefresh();
    void onSelectRow(QString path, int kind);
    void onSortAfterRename();
    void onScrolling();
    void onNewTabOpen();
    void onCurrentTabChanged(int index);
    void onTabRemoved(int index);
    void onMoveTab(int from, int to);
    void onInsertTab(int index, int type, QUuid id, QString path);
    void onInsertSearchModel(QAbstractItemModel* model);
    void setSearchModel(QString data);
    void onSearchStopped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// Every pane that exists, for the hand-over of a search tab's model.
    static QList<PanelWidget*>& panes();

    Models::Sorting::SortFilterProxyModel* currentProxy() const;
    QAbstractItemModel* currentSource() const;
    int sourceKind(const QAbstractItemModel* proxy) const;
    QWidget* newPage();
    /// Inserts a page and makes room in the bookkeeping at the position it got.
    int insertPage(int index);
    void selectionPairs(int kind, const QModelIndexList& rows, Selection& items, int& files, int& folders);
    bool currentViewHasFocus() const;
    /// onSelectRow at once for a local row, from the event loop for a cloud row.
    void selectRowLater(const QString& path, int kind);
    /// The stored local items of a local tab or a local search; empty for other tabs.
    Selection localItems() const;
    void showLocalItems(bool reveal);
    void releaseSearchModel(Models::SearchModel* model);
    void adoptSearchModel(Models::SearchModel* model);
    void requestFolderSize();
    void measureLocalFolder();
    void measureCloudFolder();
    void deleteTabModels(const ModelMap& models, QAbstractItemModel* keep);
    /// Marks a new open in the tab's page: it supersedes a host lookup still running for it.
    quint64 markOpenRequest(QWidget* page);
    /// The rest of openVolume, once the volume may be read.
    void openReadyVolume(const QUuid& id, const QString& path, int index);
    /// Opens the volume whose host answered while its tab was not shown; false without one.
    bool openPendingVolume(int index);

    // Read by the folder-size jobs on the global thread pool, which may outlive the pane.
    std::shared_ptr<FolderSizeJobs> m_sizeJobs;
    QUuid m_currentId;
    const QUuid m_paneId;
    TabWidget* m_tabWidget = nullptr;
    ComboBoxWidget* m_comboBox = nullptr;
    QMap<int, Models::Sorting::SortFilterProxyModel*> m_proxies;
    ModelMap m_reloadModels;
    QMap<int, ModelMap> m_tabModels;
    QMetaObject::Connection m_updateConnection;
    QMetaObject::Connection m_updateModelConnection;
    QMetaObject::Connection m_nameChangedConnection;
    QMetaObject::Connection m_compliteConnection;
    QMetaObject::Connection m_errorConnection;
    QMetaObject::Connection m_refreshConnection;
    QMetaObject::Connection m_navigationConnection;
    QMetaObject::Connection m_isNavigationConnection;
    bool m_focusOnUpdate = false;
    quint64 m_openRequests = 0;
    bool m_initial = true;
    // While a page is inserted, the tab widget may report positions the bookkeeping does
    // not hold yet.
    bool m_inserting = false;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
