// How a pane puts a source into a tab: volumes, accounts and search results, the
// navigation the path line asks for, the hand-over of a search tab from the other pane and
// the re-opening of a network volume that became reachable again.

#include "GUI/Panes/panelwidget.h"

#include "Core/Operation/Panes/panemodels.h"
#include "Core/Operation/localpath.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/mountpointmanager.h"
#include "GUI/Panes/panequestions.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Panes/tabwidget.h"
#include "GUI/comboboxwidget.h"
#include "Models/cloudcontentmodel.h"
#include "Models/mainfilesystemmodel.h"
#include "Models/searchmodel.h"
#include "Models/Sorting/sortfilterproxymodel.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <atomic>

namespace NRQ {
namespace Skovel {
namespace GUI {

using Core::Operation::ModelTypeProperty;
using Models::Sorting::SortFilterProxyModel;

namespace {

// Function-local static, so the value exists from its first use on. 20000 ms means a returning
// volume gets 20 seconds before it is opened again.
std::atomic<int>& reloadDelayMs()
{
    // A share that just came back often answers its first reads with errors.
    static std::atomic<int> value{20000};
    return value;
}

// Set on a local model when it is opened and again on each navigation from the path line. The
// spelling is part of the key, so code reading the property has to use exactly this text.
const char* CurrentPathProperty = "FileSystemCurrnetPath";
// On a tab's page: the number of its latest open, and the volume (id, path) whose host
// answered while the tab was not shown.
const char* OpenRequestProperty = "paneOpenRequest";
const char* PendingVolumeProperty = "panePendingVolume";

// Filter for a volume's top folder: neither "." nor ".." is listed, so no row leads above the
// volume. The hidden-files setting is read at each call; a filter already given to a model doesn't
// change with it.
QDir::Filters rootFilter()
{
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
    if (Core::Settings::SettingsManager::instance().showHidden())
        filters |= QDir::Hidden;
    return filters;
}

// Filter for folders below the volume's root. NoDot drops "." but keeps "..", which gives the
// table a row for the parent folder.
QDir::Filters belowRootFilter()
{
    QDir::Filters filters = QDir::AllEntries | QDir::NoDot;
    if (Core::Settings::SettingsManager::instance().showHidden())
        filters |= QDir::Hidden;
    return filters;
}

// A path-line path of an account: "bucket/folder/" stays, anything else is taken from
// its first "/" on and ends with "/".
QString normalisedCloudPath(const QString& path)
{
    // A path that already has the container form passes unchanged. Otherwise the text before the
    // first "/" is dropped: "/bucket/a" and "x/bucket/a" both become "bucket/a/", and a name
    // without any slash becomes just "/".
    if (path.endsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('/')))
        return path;
    return path.section(QLatin1Char('/'), 1, -1) + QLatin1Char('/');
}

} // namespace

// Takes effect at the next wait: reloadMountPoint reads the value once when it starts its timer,
// so a wait already running keeps its old length.
void PanelWidget::setReloadDelay(int milliseconds)
{
    reloadDelayMs().store(milliseconds);
}

// Opens at once when the tab already holds a live model for the volume or the volume isn't a
// network one. Otherwise the open finishes in the whenReady callback, so callers can't rely on the
// volume being shown when this returns.
void PanelWidget::openVolume(const QUuid& id, const QString& path, int index)
{
    if (!m_proxies.contains(index))
        m_proxies.insert(index, new SortFilterProxyModel(this));
    QWidget* page = m_tabWidget->widget(index);
    // Taken before the lookup starts, so the callback can tell whether the tab was asked for
    // something else in between. If this open gets 5 and a later one on the same tab gets 6, the
    // first answer compares 5 with the stored 6 and does nothing.
    const quint64 request = markOpenRequest(page);
    if (!m_tabModels.value(index).value(id)) {
        const QPointer<Core::MountPointManager> watcher = Core::MountPointManager::instance();
        const QSharedPointer<Core::MountPoint> volume = watcher ? watcher->mountPoint(id) : nullptr;
        if (volume && volume->isNetwork()) {
            // The host lookup may take long: the tab opens the volume when the answer comes.
            const QPointer<QWidget> tab(page);
            // The callback holds the page instead of the index, because tabs may be moved,
            // inserted or closed while the host is being looked up. The position is worked out
            // anew from the page when the answer arrives.
            volume->whenReady(this, [this, tab, request, id, path](bool ready) {
                // The tab went, or was asked to show something else meanwhile.
                if (!tab || tab->property(OpenRequestProperty).toULongLong() != request)
                    return;
                const int at = m_tabWidget->indexOf(tab);
                if (at < 0)
                    return;
                if (!ready) {
                    PaneQuestions::storageNotReady(QApplication::activeWindow());
                    return;
                }
                if (at != currentIndex()) {
                    // Wired into the view only when the tab is shown.
                    tab->setProperty(PendingVolumeProperty, QVariantList{id, path});
                    return;
                }
                openReadyVolume(id, path, at);
            });
            return;
        }
    }
    openReadyVolume(id, path, index);
}

// Numbers come from one counter for the whole pane, so two opens never share one, even in
// different tabs. Clearing the pending volume here keeps an older answer from being opened over
// the newer request. Without a page the number is still returned but stored nowhere.
quint64 PanelWidget::markOpenRequest(QWidget* page)
{
    const quint64 request = ++m_openRequests;
    if (page) {
        page->setProperty(OpenRequestProperty, request);
        page->setProperty(PendingVolumeProperty, QVariant());
    }
    return request;
}

bool PanelWidget::openPendingVolume(int index)
{
    QWidget* page = m_tabWidget->widget(index);
    const QVariantList pending = page ? page->property(PendingVolumeProperty).toList() : QVariantList();
    // The property is either unset, which reads as an empty list, or holds exactly the id and the
    // path.
    if (pending.size() != 2)
        return false;
    // Clears the stored pair, so the volume is opened once and not each time the tab is shown. The
    // values used below come from the copy taken above.
    markOpenRequest(page);
    openReadyVolume(pending.at(0).toUuid(), pending.at(1).toString(), index);
    return true;
}

// Reuses the tab's model for the volume or builds one. The map is a copy, so a new model counts
// only after it is written back to m_tabModels. A model that was deleted reads as null through its
// QPointer and is built again. If the volume is no longer known, no model is made, but the combo
// box and connectLocalModel still get the id.
void PanelWidget::openReadyVolume(const QUuid& id, const QString& path, int index)
{
    ModelMap models = m_tabModels.value(index);
    if (!models.value(id)) {
        const QPointer<Core::MountPointManager> watcher = Core::MountPointManager::instance();
        const QSharedPointer<Core::MountPoint> volume = watcher ? watcher->mountPoint(id) : nullptr;
        if (volume) {
            auto* model = new Models::MainFileSystemModel(id, nullptr);
            model->setProperty(ModelTypeProperty, Core::Operation::LocalVolumeModel);
            models.insert(id, model);
            m_tabModels.insert(index, models);
            m_currentId = id;
            model->setFilter(rootFilter());
            model->setRootPath(volume->path());
            model->setProperty(CurrentPathProperty, model->rootPath());
            model->setMountPointName(volume->name());
            model->setNetwork(volume->isNetwork());
            // The reload signal is queued because reloadMountPoint blocks in its own event loop:
            // the slot then starts from the event loop and not inside the model's emitting code.
            if (volume->isNetwork()) {
                model->setHost(volume->host());
                connect(model, &Models::MainFileSystemModel::reload, this, &PanelWidget::reloadMountPoint,
                        Qt::QueuedConnection);
            }
        }
    }
    m_comboBox->setCurrentId(id);
    connectLocalModel(id, path, index);
    emit meActive();
}

void PanelWidget::openAccount(const QUuid& id, const QString& path, int index)
{
    if (!m_proxies.contains(index))
        m_proxies.insert(index, new SortFilterProxyModel(this));
    // Opening an account also supersedes a volume lookup still running for this tab; its late
    // answer would otherwise replace the account.
    markOpenRequest(m_tabWidget->widget(index));
    ModelMap models = m_tabModels.value(index);
    const QPointer<QAbstractItemModel> known = models.value(id);
    // A known model without rows is treated as not loaded and gets a fresh one, so an account that
    // is really empty is built anew each time it is opened here.
    if (!known || known->rowCount() <= 0) {
        Core::AccountManager* store = Core::AccountManager::instance();
        const QSharedPointer<Core::Account> account = store ? store->accounts().value(id) : nullptr;
        if (account) {
            Models::CloudContentModel* model = Models::CloudContentModel::create(account, id, this);
            if (!model)
                return;
            model->setProperty(ModelTypeProperty, Core::Operation::CloudAccountModel);
            model->setDefaultPath(path);
            models.insert(id, model);
            // Recorded before openDefaultPath, so a slot that runs during that call and looks the
            // account up by id finds the new model.
            m_tabModels.insert(index, models);
            m_currentId = id;
            model->openDefaultPath();
        }
    }
    m_comboBox->setCurrentId(id);
    connectCloudModel(id, index);
    m_focusOnUpdate = true;
    emit meActive();
}

// Runs a search in the current tab, and only if its table has the focus. The tab keeps a single
// search model under the pane's own id, which a later search reuses. The starting folder is taken
// from what the tab shows now, before the proxy is switched over to the results.
void PanelWidget::setSearchModel(QString data)
{
    QTableView* table = currentView();
    if (!table || !table->hasFocus())
        return;
    const int index = currentIndex();
    ModelMap models = m_tabModels.value(index);
    auto* search = qobject_cast<Models::SearchModel*>(models.value(m_paneId).data());
    if (!search) {
        search = new Models::SearchModel(m_paneId, nullptr);
        // Direct, so a running search has been told to stop by the time the emit returns.
        connect(this, &PanelWidget::searchStopped, search, &Models::SearchModel::searchStopped,
                Qt::DirectConnection);
        search->setProperty(ModelTypeProperty, Core::Operation::SearchResultsModel);
        models.insert(m_paneId, search);
        m_tabModels.insert(index, models);
    }
    search->clearSelectedItems();

    int storageKind = 0;
    QString rootDir;
    QVariantMap config;
    QUuid storageId;
    const bool useCurrentDir = Core::Settings::SettingsManager::instance().useCurrentDir();
    // A tab already showing results falls to the default case: storageKind stays 0 and the folder,
    // config and storage id stay empty. The checks below then leave the search model's earlier
    // values alone, so a second search covers the same place as the first.
    switch (sourceKind(table->model())) {
    case Core::Operation::CloudAccountModel:
        if (auto* cloud = qobject_cast<Models::CloudContentModel*>(currentSource())) {
            const QUuid account = cloud->accountId();
            // Without "use current dir" the tab first goes to the top of the container, e.g.
            // "docs/" for a container named "docs", and the path is read after that. The
            // navigation emits searchStopped, so it has to come before startSearch or it would
            // stop the new search.
            if (!useCurrentDir)
                onActivatedFromLine(cloud->settings().value(QStringLiteral("ContainerName")).toString()
                                        + QLatin1Char('/'),
                                    account);
            rootDir = cloud->path();
            config = cloud->settings();
            config.insert(QStringLiteral("CloudId"), account);
            storageId = account;
            storageKind = Core::Operation::CloudAccountModel;
        }
        break;
    case Core::Operation::LocalVolumeModel:
        if (auto* local = qobject_cast<Models::MainFileSystemModel*>(currentSource())) {
            const QUuid volume = local->mountPointId();
            // "/" stands for the volume's top whatever its mount point: onActivatedFromLine falls
            // back to the root for a path that is not below it.
            if (!useCurrentDir)
                onActivatedFromLine(QStringLiteral("/"), volume);
            // The navigation above may have replaced what the tab shows.
            if (auto* shown = qobject_cast<Models::MainFileSystemModel*>(currentSource()))
                local = shown;
            rootDir = local->currentPath();
            storageId = volume;
            storageKind = Core::Operation::LocalVolumeModel;
        }
        break;
    default:
        break;
    }

    search->clear();
    search->watchChanges(storageKind != 0 ? storageKind : search->storageType());
    search->setSearchData(data);
    if (!rootDir.isEmpty())
        search->setRootDir(rootDir);
    if (!config.isEmpty())
        search->setConfig(config);
    if (!storageId.isNull())
        search->setStorageId(storageId);

    SortFilterProxyModel* tabProxy = m_proxies.value(index);
    if (!tabProxy) {
        tabProxy = new SortFilterProxyModel(this);
        m_proxies.insert(index, tabProxy);
    }
    // The source is detached and set only when it differs; a repeated search keeps the proxy as it
    // is wired.
    if (tabProxy->sourceModel() != search) {
        if (tabProxy->sourceModel())
            tabProxy->setSourceModel(nullptr);
        tabProxy->setSourceModel(search);
    }
    // The proxy tells the tab's kind to those who read it (currentModelType).
    tabProxy->setProperty(ModelTypeProperty, Core::Operation::SearchResultsModel);
    search->startSearch();
    if (QTableView* shownView = currentView())
        shownView->setModel(tabProxy);
    resizeColumns();
    emit meActive();
}

void PanelWidget::onInsertSearchModel(QAbstractItemModel* model)
{
    auto* search = qobject_cast<Models::SearchModel*>(model);
    if (!search)
        return;
    // Done first: the other panes must let go of the model before this pane records it under its
    // own id. With that key, a later setSearchModel in this tab finds and reuses it.
    adoptSearchModel(search);
    const int index = currentIndex();
    ModelMap models = m_tabModels.value(index);
    models.insert(m_paneId, search);
    m_tabModels.insert(index, models);
    SortFilterProxyModel* tabProxy = m_proxies.value(index);
    if (!tabProxy) {
        tabProxy = new SortFilterProxyModel(this);
        m_proxies.insert(index, tabProxy);
    }
    if (tabProxy->sourceModel())
        tabProxy->setSourceModel(nullptr);
    tabProxy->setSourceModel(search);
    tabProxy->setProperty(ModelTypeProperty, Core::Operation::SearchResultsModel);
    if (QTableView* table = currentView())
        table->setModel(tabProxy);
    resizeColumns();
}

void PanelWidget::adoptSearchModel(Models::SearchModel* model)
{
    // The tab it leaves is closed right after the drop and deletes what it shows: the
    // model leaves that pane's bookkeeping first, and this pane owns it from now on.
    for (PanelWidget* other : panes()) {
        if (other != this)
            other->releaseSearchModel(model);
    }
    // UniqueConnection keeps a model that is adopted again from being connected twice to this
    // pane's stop signal.
    connect(this, &PanelWidget::searchStopped, model, &Models::SearchModel::searchStopped,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    model->setProperty(ModelTypeProperty, Core::Operation::SearchResultsModel);
}

// Undoes this pane's hold on the model without deleting it. The disconnect keeps a stop in this
// pane from ending a search now shown in another. The entries are erased in place, stepping by
// erase's return value, and a proxy that showed the model stays in m_proxies without a source.
void PanelWidget::releaseSearchModel(Models::SearchModel* model)
{
    disconnect(this, &PanelWidget::searchStopped, model, &Models::SearchModel::searchStopped);
    for (auto it = m_tabModels.begin(); it != m_tabModels.end(); ++it) {
        for (auto entry = it.value().begin(); entry != it.value().end();) {
            if (entry.value() == model)
                entry = it.value().erase(entry);
            else
                ++entry;
        }
    }
    for (SortFilterProxyModel* tabProxy : qAsConst(m_proxies)) {
        if (tabProxy && tabProxy->sourceModel() == model)
            tabProxy->setSourceModel(nullptr);
    }
}

void PanelWidget::onSearchStopped()
{
    QTableView* table = currentView();
    if (!table || !table->hasFocus())
        return;
    // The stop goes out before leaving the results. If the tab shows a search, it then returns to
    // the folder the search started from, provided the tab still has that storage's model.
    emit searchStopped();
    if (auto* search = qobject_cast<Models::SearchModel*>(currentSource()))
        onActivatedFromLine(search->rootDir(), search->storageId());
    if (QTableView* shown = currentView())
        shown->setFocus(Qt::OtherFocusReason);
}

// Navigates the current tab to a path in a source it already holds; an id without a live model is
// ignored, since nothing is opened here. The folder shown before is remembered before the move and
// passed on for row selection after updateView. A running search is told to stop as well.
void PanelWidget::onActivatedFromLine(QString path, QUuid id)
{
    const ModelMap models = m_tabModels.value(currentIndex());
    QAbstractItemModel* model = models.value(id);
    if (!model)
        return;
    QString remembered;
    const int kind = model->property(ModelTypeProperty).toInt();
    if (kind == Core::Operation::LocalVolumeModel) {
        auto* local = qobject_cast<Models::MainFileSystemModel*>(model);
        if (!local)
            return;
        remembered = local->currentPath();
        const QString root = local->rootPath();
        // Whole path components only: "/media/AB/x" is not below the volume "/media/A".
        if (Core::Operation::isAtOrBelow(path, root) && QDir::cleanPath(path) != QDir::cleanPath(root)) {
            local->setFilter(belowRootFilter());
            local->setCurrentPath(path);
            local->setProperty(CurrentPathProperty, path);
        } else {
            local->setFilter(rootFilter());
            local->setCurrentPath(root);
            local->setProperty(CurrentPathProperty, root);
        }
        selectActive(Core::Operation::LocalVolumeModel, id);
    } else if (kind == Core::Operation::CloudAccountModel) {
        auto* cloud = qobject_cast<Models::CloudContentModel*>(model);
        if (!cloud)
            return;
        remembered = cloud->path();
        cloud->openPath(normalisedCloudPath(path));
        // selectActive is skipped while the tab already shows this account, since openPath alone
        // moves within it.
        auto* shown = qobject_cast<Models::CloudContentModel*>(currentSource());
        if (!shown || shown->accountId() != id)
            selectActive(Core::Operation::CloudAccountModel, id);
    }
    updateView();
    emit meActive();
    emit searchStopped();
    if (remembered.isEmpty())
        return;
    if (kind == Core::Operation::LocalVolumeModel) {
        onSelectRow(remembered, Core::Operation::LocalVolumeModel);
    } else if (kind == Core::Operation::CloudAccountModel) {
        // Rows are looked up without the container: "bucket/folder/" becomes "/folder/". A path
        // with a leading slash is left as it is.
        if (!remembered.startsWith(QLatin1Char('/')))
            remembered = QLatin1Char('/') + remembered.section(QLatin1Char('/'), 1, -1);
        selectRowLater(remembered, Core::Operation::CloudAccountModel);
    }
}

// Acts only when the current tab shows the volume. The folder to return to comes from the model,
// not from the path argument, and is read before the wait.
void PanelWidget::reloadMountPoint(QString path, QUuid id)
{
    Q_UNUSED(path)
    m_reloadModels = m_tabModels.value(currentIndex());
    if (!m_reloadModels.value(id))
        return;
    if (sourceKind(currentModel()) != Core::Operation::LocalVolumeModel)
        return;
    auto* local = qobject_cast<Models::MainFileSystemModel*>(currentSource());
    if (!local)
        return;
    const QString folder = local->currentPath();
    if (local->mountPointId() != id)
        return;

    QPointer<PanelWidget> self(this);
    QPointer<QAbstractItemModel> model(local);
    QPointer<QWidget> page = m_tabWidget->currentWidget();
    // Events keep being handled during the wait, so anything in the pane can change or vanish.
    // Destroying the model ends the wait early. The local loop is the timer's context, so a
    // timeout can't reach it after this function has left.
    QEventLoop settle;
    QTimer::singleShot(reloadDelayMs().load(), &settle, &QEventLoop::quit);
    connect(local, &QObject::destroyed, &settle, &QEventLoop::quit);
    settle.exec();
    // Meanwhile the pane may be gone, the tab closed or another tab current: then the
    // volume is not opened in a tab that does not show it.
    if (!self || !model || !page || m_tabWidget->currentWidget() != page)
        return;
    // While the tab holds the volume's model, openVolume skips the host lookup and finishes at
    // once, so the navigation to the remembered folder can follow directly.
    openVolume(id, QString(), currentIndex());
    onActivatedFromLine(folder, id);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
