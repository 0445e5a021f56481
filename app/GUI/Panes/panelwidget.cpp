// The pane's structure: construction, the tab slots and their per-position bookkeeping,
// and the tab records saved when the pane goes.

#include "GUI/Panes/panelwidget.h"

#include "Core/Operation/Panes/panemodels.h"
#include "Core/Search/searchcontrol.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Settings/tabrecords.h"
#include "Core/mountpointmanager.h"
#include "GUI/Delegates/namedelegate.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Panes/foldersizejobs.h"
#include "GUI/Panes/panelcontentwidget.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Panes/tabbar.h"
#include "GUI/Panes/tabbookkeeping.h"
#include "GUI/Panes/tabwidget.h"
#include "GUI/Sidebar/selectioncontrol.h"
#include "GUI/comboboxwidget.h"
#include "Models/cloudcontentmodel.h"
#include "Models/mainfilesystemmodel.h"
#include "Models/searchmodel.h"
#include "Models/Sorting/sortfilterproxymodel.h"

#include <QHeaderView>
#include <QShortcut>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

using Core::Operation::ModelTypeProperty;
using Models::Sorting::SortFilterProxyModel;

namespace {

// The path line shows "/container/prefix"; a cloud model starts at "container/prefix/".
QString cloudPathOfLine(const QString& shown)
{
    // "/photos/2020" becomes "photos/2020/", and a path that already ends in a slash keeps just
    // that one. A lone "/" strips to nothing and gives an empty string, not "/".
    QString path = shown;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return QString();
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

PanelWidget::PanelWidget(QWidget* parent)
    : QWidget(parent)
    , m_sizeJobs(std::make_shared<FolderSizeJobs>())
    , m_paneId(QUuid::createUuid())
{
    // The pane stands in the process-wide list from here until its destructor takes it out, so the
    // list does not keep pointers to dead panes.
    panes().append(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setMinimumWidth(100);
    setAcceptDrops(true);

    Core::Settings::SettingsManager& settings = Core::Settings::SettingsManager::instance();
    m_comboBox = new ComboBoxWidget(this);
    m_comboBox->setVisible(settings.showCombobox());
    layout->addWidget(m_comboBox);
    layout->addItem(new QSpacerItem(0, layout->spacing(), QSizePolicy::Minimum, QSizePolicy::Minimum));
    auto* gap = new QWidget(this);
    gap->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout->addWidget(gap);
    m_tabWidget = new TabWidget(this);
    layout->addWidget(m_tabWidget);
    m_tabWidget->setTabBarVisible(settings.showTabs());

    connect(m_tabWidget, &QTabWidget::currentChanged, this, &PanelWidget::onCurrentTabChanged);
    connect(this, &PanelWidget::meActive, this, &PanelWidget::changeMenuConfiguration);
    connect(m_comboBox, &ComboBoxWidget::activatedRow, this, &PanelWidget::selectActive);
    // The menu is one shared object, so what it emits arrives at every connected pane and not just
    // at the active one.
    Menu::OperationMenu* menu = Menu::OperationMenu::instance();
    connect(menu, &Menu::OperationMenu::rename, this, &PanelWidget::onRename);
    connect(menu, &Menu::OperationMenu::moveToTrash, this, &PanelWidget::moveToTrash);
    connect(menu, &Menu::OperationMenu::getInfo, this, &PanelWidget::getInfo);
    connect(menu, &Menu::OperationMenu::showInFinder, this, &PanelWidget::onShowInFinder);
    connect(menu, &Menu::OperationMenu::newTab, this, &PanelWidget::onNewTabOpen);
    // Queued, so the sidebar is updated after the code that emitted meActive has returned, while
    // changeMenuConfiguration() above runs at once.
    connect(this, &PanelWidget::meActive, this, &PanelWidget::sendCurrentId, Qt::QueuedConnection);
    connect(m_tabWidget, &TabWidget::removedTab, this, &PanelWidget::onTabRemoved);
    connect(m_tabWidget, &TabWidget::addNewTab, this, &PanelWidget::onAddNewTab);
    connect(m_tabWidget, &TabWidget::countTabsChanged, this, &PanelWidget::countTabsChanged);
    QTabBar* bar = static_cast<QTabWidget*>(m_tabWidget)->tabBar();
    connect(bar, &QTabBar::tabMoved, this, &PanelWidget::onMoveTab);
    if (auto* tabBar = qobject_cast<TabBar*>(bar)) {
        connect(tabBar, &TabBar::insertNewTab, this, &PanelWidget::onInsertTab);
        connect(tabBar, &TabBar::setSearchModel, this, &PanelWidget::onInsertSearchModel);
    }
    Core::Search::SearchControl* search = Core::Search::SearchControl::instance();
    connect(search, &Core::Search::SearchControl::searchStarted, this, &PanelWidget::setSearchModel);
    connect(search, &Core::Search::SearchControl::searchStopped, this, &PanelWidget::onSearchStopped,
            Qt::DirectConnection);
    connect(search, &Core::Search::SearchControl::searchDataEditing, this, &PanelWidget::onScrolling);
}

PanelWidget::~PanelWidget()
{
    panes().removeAll(this);
    // The order matters: the size jobs are told to stop, then the tabs are saved while the path
    // lines still exist. The pages go only later, when the QWidget base class deletes its
    // children.
    stop();
    saveTabs();

    // Models without a parent (volumes, searches) go with the pane; the others are children.
    for (auto it = m_tabModels.cbegin(); it != m_tabModels.cend(); ++it) {
        // A guarded pointer whose model is already gone reads as null, so a model listed twice is
        // still deleted once.
        for (const QPointer<QAbstractItemModel>& model : it.value()) {
            if (model && model->parent() != this)
                delete model.data();
        }
    }
}

void PanelWidget::saveTabs()
{
    Core::Settings::TabRecords records;
    const QPointer<Core::MountPointManager> watcher = Core::MountPointManager::instance();
    const QMap<QUuid, QSharedPointer<Core::MountPoint>> volumes =
        watcher ? watcher->mountPoints() : QMap<QUuid, QSharedPointer<Core::MountPoint>>();
    // Records follow the tab order. A page without a path line leaves no gap, since the next
    // record's place is the current size of the array.
    for (int i = 0; i < tabCount(); ++i) {
        PathLineWidget* line = pathLine(i);
        if (!line)
            continue;
        const QUuid id = line->currentId();
        // An id that matches no volume, such as an account's, is stored with an empty root path. A
        // volume's mount path goes along because restoring looks volumes up by path.
        const QSharedPointer<Core::MountPoint> volume = volumes.value(id);
        records.insert(records.array().size(), line->lastPath(), volume ? volume->path() : QString(), id);
    }
    const int side = property("panel").toInt();
    Core::Settings::SettingsManager& settings = Core::Settings::SettingsManager::instance();
    settings.setTabs(side, records.array());
    settings.setPanelWidth(side, width());
}

QList<PanelWidget*>& PanelWidget::panes()
{
    static QList<PanelWidget*> all;
    return all;
}

bool PanelWidget::stop()
{
    return m_sizeJobs->stop();
}

const QUuid& PanelWidget::currentId() const
{
    return m_currentId;
}

void PanelWidget::setCurrentId(const QUuid& id)
{
    m_currentId = id;
}

bool PanelWidget::isInitial() const
{
    return m_initial;
}

int PanelWidget::currentIndex() const
{
    // This is -1 while there are no tabs; view() and pathLine() answer such an index with null.
    return m_tabWidget->currentIndex();
}

int PanelWidget::tabCount() const
{
    return m_tabWidget->count();
}

PathLineWidget* PanelWidget::pathLine(int index) const
{
    // Looked up here rather than through the tab widget's fallback, so a closed tab never
    // answers with the line of another.
    auto* page = qobject_cast<PanelContentWidget*>(m_tabWidget->widget(index));
    return page ? page->pathLine() : nullptr;
}

QTableView* PanelWidget::view(int index) const
{
    auto* page = qobject_cast<PanelContentWidget*>(m_tabWidget->widget(index));
    return page ? page->view() : nullptr;
}

QTableView* PanelWidget::currentView() const
{
    return view(currentIndex());
}

void PanelWidget::setTabBarVisible(bool visible)
{
    m_tabWidget->setTabBarVisible(visible);
}

PanelWidget::ModelMap PanelWidget::tabModels(int index) const
{
    // A copy of the tab's map, empty for a position without models. Its guarded pointers may have
    // turned null.
    return m_tabModels.value(index);
}

SortFilterProxyModel* PanelWidget::proxy(int index) const
{
    return m_proxies.value(index);
}

QWidget* PanelWidget::newPage()
{
    return new PanelContentWidget(this);
}

int PanelWidget::insertPage(int index)
{
    // Adding the first tab makes QTabWidget emit currentChanged while both maps still have the old
    // positions, so onCurrentTabChanged() is muted until they have been shifted.
    m_inserting = true;
    // With three tabs and an index of 9, QTabWidget appends the page and returns 3, which is then
    // the key in both maps.
    const int position = m_tabWidget->insertTab(index, newPage(), QString());
    // Keyed by the position the tab really got: a saved index may be out of range.
    TabBookkeeping::makeRoomAt(m_proxies, position);
    TabBookkeeping::makeRoomAt(m_tabModels, position);
    m_inserting = false;
    return position;
}

void PanelWidget::openTab(const QUuid& id, bool isVolume, const QString& path, int index)
{
    const int position = insertPage(index);
    // setupTabView() below works on whatever tab is in front, so the new one has to be current
    // before it runs.
    m_tabWidget->setCurrentIndex(position);
    m_proxies.insert(position, new SortFilterProxyModel(this));
    if (isVolume)
        openVolume(id, path, position);
    else
        openAccount(id, path, position);
    m_tabWidget->updateTabText(position);
    setupTabView();
}

void PanelWidget::setupTabView()
{
    QTableView* table = currentView();
    PathLineWidget* line = pathLine(currentIndex());
    if (!table || !line)
        return;
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Unique connections let this method run again on the same tab without one click being handled
    // twice.
    connect(line, &PathLineWidget::pressed, this, &PanelWidget::onActivatedFromLine, Qt::UniqueConnection);
    connect(line, &PathLineWidget::activated, this, &PanelWidget::selectActive, Qt::UniqueConnection);
    connect(this, &PanelWidget::meActive, line, &PathLineWidget::checkCurrentPath, Qt::UniqueConnection);
    connect(table, &QAbstractItemView::activated, this, &PanelWidget::onActivated, Qt::UniqueConnection);
    connect(table, &QAbstractItemView::activated, line, &PathLineWidget::clear,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    connect(table, &QWidget::customContextMenuRequested, Menu::OperationMenu::instance(),
            &Menu::OperationMenu::showMenu, Qt::UniqueConnection);
    // A shortcut object is not covered by unique connections: a second one on the same table would
    // make Tab ambiguous, and neither would then emit activated. The property marks a table that
    // already has its own.
    if (!table->property("paneShortcut").toBool()) {
        // The widget context limits the shortcut to the table itself having the focus, so Tab
        // typed in an open cell editor does not switch panes.
        auto* tab = new QShortcut(QKeySequence(Qt::Key_Tab), table, nullptr, nullptr, Qt::WidgetShortcut);
        connect(tab, &QShortcut::activated, this, &PanelWidget::onFocusChanged);
        table->setProperty("paneShortcut", true);
    }
    table->installEventFilter(this);
    table->horizontalHeader()->setStretchLastSection(true);
}

// Opens the tab's place again from its path line, then tells the sidebar, the combo box and the
// listeners of meActive. An index of -1, when no tab is left, finds no proxy, so the id stays as
// it was. onMoveTab() calls this too, for both positions involved.
void PanelWidget::onCurrentTabChanged(int index)
{
    if (m_inserting)
        return;
    // The volume asked for while the tab was hidden replaces what the tab showed.
    if (openPendingVolume(index))
        return;
    SortFilterProxyModel* tabProxy = m_proxies.value(index);
    if (tabProxy && tabProxy->sourceModel()) {
        QAbstractItemModel* source = tabProxy->sourceModel();
        PathLineWidget* line = pathLine(index);
        const QString shown = line ? line->lastPath() : QString();
        switch (sourceKind(tabProxy)) {
        case Core::Operation::LocalVolumeModel:
            if (auto* local = qobject_cast<Models::MainFileSystemModel*>(source)) {
                // The id is copied out first, so nothing is read from the old model once the
                // reopening has begun.
                const QUuid id = local->mountPointId();
                openVolume(id, shown, index);
                m_currentId = id;
            }
            break;
        case Core::Operation::CloudAccountModel:
            if (auto* cloud = qobject_cast<Models::CloudContentModel*>(source)) {
                const QUuid id = cloud->accountId();
                openAccount(id, cloudPathOfLine(shown), index);
                m_currentId = id;
            }
            break;
        // Results stay as they are: the search is not run again, and only the id of its storage
        // becomes current.
        case Core::Operation::SearchResultsModel:
            if (auto* search = qobject_cast<Models::SearchModel*>(source))
                m_currentId = search->storageId();
            break;
        default:
            break;
        }
    }
    TKV::GUI::SelectionControl::instance()->select(m_currentId);
    m_comboBox->setCurrentId(m_currentId);
    // Emitted last, so that its listeners, sendCurrentId() among them, find the id settled above.
    emit meActive();
}

void PanelWidget::onTabRemoved(int index)
{
    // Both entries are fetched before the bookkeeping closes the gap, since afterwards the same
    // index stands for the next tab.
    SortFilterProxyModel* tabProxy = m_proxies.value(index);
    const ModelMap models = m_tabModels.value(index);
    QAbstractItemModel* shown = tabProxy ? tabProxy->sourceModel() : nullptr;
    // The proxy lets go of the model before its deletion is scheduled, so the view does not draw
    // from a model on its way out.
    if (tabProxy)
        tabProxy->setSourceModel(nullptr);
    if (shown)
        shown->deleteLater();
    // Every model of the tab is the tab's own: none is shared with another tab.
    deleteTabModels(models, shown);
    TabBookkeeping::removeAt(m_proxies, index);
    TabBookkeeping::removeAt(m_tabModels, index);
}

void PanelWidget::deleteTabModels(const ModelMap& models, QAbstractItemModel* keep)
{
    // The model passed as keep is left out because the caller has already dealt with it. Models
    // parented to the pane are left to their parent, and entries that turned null are skipped.
    for (const QPointer<QAbstractItemModel>& model : models) {
        if (model && model != keep && model->parent() != this)
            model->deleteLater();
    }
}

void PanelWidget::onMoveTab(int from, int to)
{
    QTableView* fromView = view(from);
    QTableView* toView = view(to);
    if (!fromView || !toView || !qobject_cast<SortFilterProxyModel*>(fromView->model())
        || !qobject_cast<SortFilterProxyModel*>(toView->model()))
        return;
    // Both maps are rearranged before the tabs are reopened, since onCurrentTabChanged() finds the
    // proxy by position.
    TabBookkeeping::move(m_proxies, from, to);
    TabBookkeeping::move(m_tabModels, from, to);
    // The tab at the target position is handled second, so the current id and the sidebar
    // selection normally end on that one.
    onCurrentTabChanged(from);
    onCurrentTabChanged(to);
}

void PanelWidget::onInsertTab(int index, int type, QUuid id, QString path)
{
    const int position = insertPage(index);
    m_tabWidget->setCurrentIndex(position);
    if (type == Core::Operation::CloudAccountModel)
        openAccount(id, path, position);
    else if (type == Core::Operation::LocalVolumeModel)
        openVolume(id, path, position);
    setupTabView();
    resizeColumns();
    emit meActive();
}

void PanelWidget::onAddNewTab()
{
    SortFilterProxyModel* shown = currentProxy();
    if (!shown || !shown->sourceModel())
        return;
    QAbstractItemModel* source = shown->sourceModel();
    switch (sourceKind(shown)) {
    case Core::Operation::SearchResultsModel:
        // The new tab is asked for with the search's storage and root directory, not with its
        // results.
        if (auto* search = qobject_cast<Models::SearchModel*>(source))
            addTab(search->storageType(), search->storageId(), search->rootDir());
        break;
    case Core::Operation::CloudAccountModel:
        if (auto* cloud = qobject_cast<Models::CloudContentModel*>(source))
            addTab(Core::Operation::CloudAccountModel, cloud->accountId(), cloud->path());
        break;
    case Core::Operation::LocalVolumeModel:
        if (auto* local = qobject_cast<Models::MainFileSystemModel*>(source))
            addTab(Core::Operation::LocalVolumeModel, local->mountPointId(), local->currentPath());
        break;
    default:
        break;
    }
}

void PanelWidget::sendCurrentId()
{
    // Reads the id on delivery, not when the signal was sent: if two tab changes come before the
    // queued calls arrive, both calls select the later id.
    TKV::GUI::SelectionControl::instance()->select(m_currentId);
}

void PanelWidget::onScrolling()
{
    QTableView* table = currentView();
    if (!table)
        return;
    // The constructor ties this to the search's searchDataEditing signal. A rename still open in
    // the name column is closed then; without an open editor nothing happens.
    auto* names = qobject_cast<Delegates::NameDelegate*>(table->itemDelegateForColumn(0));
    if (names && names->isEditing())
        table->closePersistentEditor(table->currentIndex());
}

SortFilterProxyModel* PanelWidget::currentProxy() const
{
    // Asks the table itself instead of m_proxies, so the answer is what the tab shows now, and
    // null when its model is not a sort proxy.
    QTableView* table = currentView();
    return table ? qobject_cast<SortFilterProxyModel*>(table->model()) : nullptr;
}

QAbstractItemModel* PanelWidget::currentSource() const
{
    SortFilterProxyModel* shown = currentProxy();
    return shown ? shown->sourceModel() : nullptr;
}

int PanelWidget::sourceKind(const QAbstractItemModel* model) const
{
    // Expects the proxy and reads the kind off the model beneath it. Handing in a plain source
    // model gives 0, as does a proxy without a source or a source without the property.
    auto* sorted = qobject_cast<const QSortFilterProxyModel*>(model);
    if (!sorted || !sorted->sourceModel())
        return 0;
    return sorted->sourceModel()->property(ModelTypeProperty).toInt();
}

QAbstractItemModel* PanelWidget::currentModel() const
{
    // The model as the table holds it, normally the proxy. Its indexes follow the sorted and
    // filtered rows and need mapping before they fit currentSource().
    QTableView* table = currentView();
    return table ? table->model() : nullptr;
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
