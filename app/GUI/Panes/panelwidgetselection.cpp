// What the user selects and activates in a pane's current tab: the (size, path) pairs the
// operations read, the file menu's state, double click and Return, new tabs from the
// selection, rename, Trash, reveal and properties, and the pane's key and mouse handling.

#include "GUI/Panes/panelwidget.h"

#include "Core/Operation/Panes/panemodels.h"
#include "Core/Operation/movetotrash.h"
#include "Core/Settings/settingsmanager.h"
#include "GUI/Delegates/namedelegate.h"
#include "GUI/Info/fileinfo.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Panes/listingwait.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Panes/tabwidget.h"
#include "Models/cloudcontentmodel.h"
#include "Models/mainfilesystemmodel.h"
#include "Models/searchmodel.h"
#include "Models/Sorting/sortfilterproxymodel.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>

namespace NRQ {
namespace Skovel {
namespace GUI {

using Core::Operation::ModelTypeProperty;
using Menu::OperationMenu;
using Models::Sorting::SortFilterProxyModel;

namespace {

// The same key is spelled out again in panelwidgetwiring.cpp, where connectLocalModel() reads the
// folder that activateLocalItem() stores under it. Change both together, or the stored folder is
// no longer found.
const char* CurrentPathProperty = "FileSystemCurrnetPath";
const QString DotDot = QStringLiteral("..");

// NoDot drops "." but leaves ".." in, and that row is the way up. At the volume's root NoDotDot
// removes it too, so the list offers no step above the root.
QDir::Filters browsingFilter(bool atRoot)
{
    QDir::Filters filters = QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDot;
    // The setting is read on each call, so moving to another folder picks up its current value.
    if (Core::Settings::SettingsManager::instance().showHidden())
        filters |= QDir::Hidden;
    if (atRoot)
        filters |= QDir::NoDotDot;
    return filters;
}

// Adds a slash only where one is lacking: "/" and "a" give "/a", and "/data" and "a" give
// "/data/a".
QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A null table, or a first column with another kind of delegate, counts as not editing. The
// activation methods ask this so that a double click or Return meant for a name editor opens
// nothing.
bool isEditing(QTableView* table)
{
    auto* names = qobject_cast<Delegates::NameDelegate*>(table ? table->itemDelegateForColumn(0) : nullptr);
    return names && names->isEditing();
}

} // namespace

// The guard at the start of the menu actions: a pane without the focus ignores them. A true result
// also proves that currentView() is not null, which onRename() and onNewTabOpen() rely on when
// they use the view unchecked.
bool PanelWidget::currentViewHasFocus() const
{
    QTableView* table = currentView();
    return table && table->hasFocus();
}

// Turns selected proxy rows into (size, path) pairs and counts files and folders on the side. The
// counts can exceed the pairs, because ".." is counted but never added. The proxy is used
// unchecked, so callers must have tested it, as setSelection() does.
void PanelWidget::selectionPairs(int kind, const QModelIndexList& rows, Selection& items, int& files, int& folders)
{
    SortFilterProxyModel* shown = currentProxy();
    QAbstractItemModel* source = currentSource();
    for (const QModelIndex& row : rows) {
        // The rows come in the proxy's sorted order; the models know only their own numbering, so
        // each row is mapped before anything is read from it.
        const QModelIndex index = shown->mapToSource(row);
        if (kind == Core::Operation::LocalVolumeModel) {
            auto* local = qobject_cast<Models::MainFileSystemModel*>(source);
            if (!local)
                return;
            // Only the entry itself named "..": "a..b.txt" is an ordinary item.
            if (local->fileName(index) == DotDot) {
                // Counting ".." as a file makes the file count non-zero, which is enough for
                // setSelection() to hide "Open in New Tab". As no pair is added, no operation ever
                // receives the parent folder.
                ++files;
                continue;
            }
            const QString path = local->filePath(index);
            // Local pairs carry size 0; no size is looked up here.
            items.append(qMakePair(quint64(0), path));
            // isFile() follows symbolic links, so a link to a file counts as a file. Whatever is
            // not a file, including a path that has vanished, counts as a folder.
            QFileInfo(path).isFile() ? ++files : ++folders;
        } else if (kind == Core::Operation::CloudAccountModel) {
            const QString name = source->index(index.row(), 0).data().toString();
            if (name == DotDot) {
                ++files;
                continue;
            }
            // A row with 0 here, which is also what missing data converts to, adds neither a pair
            // nor a count.
            if (source->index(index.row(), 2).data(Qt::UserRole).toInt() == 0)
                continue;
            const QString path = source->index(index.row(), 4).data().toString();
            const quint64 size = source->index(index.row(), 1).data(Qt::UserRole).toULongLong();
            items.append(qMakePair(size, path));
            // In cloud paths the trailing slash is the only mark of a folder; measureCloudFolder()
            // tests for the same mark, so it must survive in the stored path.
            path.endsWith(QLatin1Char('/')) ? ++folders : ++files;
        } else if (kind == Core::Operation::SearchResultsModel) {
            auto* search = qobject_cast<Models::SearchModel*>(source);
            if (!search)
                return;
            const QModelIndex name = search->index(index.row(), 0);
            const QString rootPath = name.data(Qt::UserRole).toString();
            // The row's byte count: the Size text is rounded and localised.
            const quint64 size = search->index(index.row(), 1).data(Qt::UserRole).toULongLong();
            const bool folder = search->index(index.row(), 2).data().toString() == QLatin1String("Folder");
            if (search->storageType() == Core::Operation::CloudAccountModel) {
                // The model first takes over the row's own configuration, since the container name
                // is read back from it on the next line. After the loop the model keeps the
                // configuration of the last row walked, and onActivated() and currentSettings()
                // read that one.
                search->setConfig(name.data(Models::SearchModel::ConfigRole).toJsonObject().toVariantMap());
                const QString container = search->config().value(QStringLiteral("ContainerName")).toString();
                // With container "box", root "/docs/" and name "a.txt" the key is first
                // "/docs//a.txt", then "/docs/a.txt", and the path becomes "box/docs/a.txt". A
                // folder "sub" there ends as "box/docs/sub/".
                QString key = rootPath + QLatin1Char('/') + name.data().toString();
                key.replace(QStringLiteral("//"), QStringLiteral("/"));
                QString path = container + key;
                if (folder)
                    path += QLatin1Char('/');
                items.append(qMakePair(size, path));
                folder ? ++folders : ++files;
            } else {
                const QString path = joined(rootPath, name.data().toString());
                items.append(qMakePair(size, path));
                QFileInfo(path).isFile() ? ++files : ++folders;
            }
        }
    }
}

// Both arguments are ignored and the whole selection is read afresh from the selection model.
// singleSelect() and onSortAfterRename() depend on this: they emit selectionChanged with made-up
// ranges just to have the state rebuilt.
void PanelWidget::setSelection(const QItemSelection& selected, const QItemSelection& deselected)
{
    Q_UNUSED(selected)
    Q_UNUSED(deselected)
    QTableView* table = currentView();
    SortFilterProxyModel* shown = currentProxy();
    if (!table || !shown || !table->selectionModel())
        return;
    const int kind = sourceKind(shown);
    OperationMenu* menu = OperationMenu::instance();
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    // An empty selection still goes through applySelection(), which empties the model's stored
    // items and disables the file menu's actions. Returning early without it would leave the last
    // selection open to operations.
    if (rows.isEmpty()) {
        applySelection(kind, Selection());
        menu->setActionVisible(OperationMenu::OpenInNewTab, false);
        return;
    }
    Selection items;
    int files = 0;
    int folders = 0;
    selectionPairs(kind, rows, items, files, folders);
    applySelection(kind, items);
    // One file or ".." among the rows is enough to hide the action. Two folders alone show "Open
    // in New Tabs"; two folders and a file show nothing.
    if (files == 0) {
        menu->setActionText(OperationMenu::OpenInNewTab, folders < 2 ? tr("Open in New Tab") : tr("Open in New Tabs"));
        menu->setActionVisible(OperationMenu::OpenInNewTab, true);
    } else {
        menu->setActionVisible(OperationMenu::OpenInNewTab, false);
    }
}

// Stores the pairs in the source model, from where the trash, info, new tab and folder size
// methods take them later, and then sets the menu to match. Those methods therefore see the
// selection as it was at the last call, not the view's live state.
void PanelWidget::applySelection(int kind, const Selection& items)
{
    QAbstractItemModel* source = currentSource();
    if (kind == Core::Operation::SearchResultsModel) {
        if (auto* search = qobject_cast<Models::SearchModel*>(source))
            search->setSelectedItems(items);
    } else if (kind == Core::Operation::CloudAccountModel) {
        if (auto* cloud = qobject_cast<Models::CloudContentModel*>(source))
            cloud->setSelectedItems(items);
    } else if (kind == Core::Operation::LocalVolumeModel) {
        if (auto* local = qobject_cast<Models::MainFileSystemModel*>(source))
            local->setSelectedItems(items);
    }
    OperationMenu* menu = OperationMenu::instance();
    // Renaming edits a single name in place, so it needs exactly one item; the three actions below
    // accept any number above zero.
    menu->setActionEnabled(OperationMenu::Rename, items.size() == 1);
    const bool any = !items.isEmpty();
    menu->setActionEnabled(OperationMenu::GetInfo, any);
    menu->setActionEnabled(OperationMenu::ShowInFinder, any);
    menu->setActionEnabled(OperationMenu::MoveToTrash, any);
    emit meActive();
}

// Pressing a row that is already selected changes nothing, so Qt reports no change and the menu
// could still reflect something else. Re-emitting the signal runs setSelection() again. For a
// newly selected row this is a harmless second pass, because the result is recomputed from
// scratch.
void PanelWidget::singleSelect(const QModelIndex& index)
{
    // The table is found through sender(), so this works only as a slot of a view's signal; a
    // direct call returns without effect.
    auto* table = qobject_cast<QTableView*>(sender());
    QItemSelectionModel* selection = table ? table->selectionModel() : nullptr;
    if (!index.isValid() || !selection || !selection->isSelected(index))
        return;
    emit selection->selectionChanged(selection->selection(), selection->selection());
}

void PanelWidget::changeMenuConfiguration()
{
    SortFilterProxyModel* shown = currentProxy();
    if (!shown)
        return;
    // A search tab is judged by the storage it searched, so results from a local volume get the
    // local file actions and cloud results get the cloud ones. Any other storage value leaves the
    // menu as it was.
    int storage = sourceKind(shown);
    const bool searchTab = storage == Core::Operation::SearchResultsModel;
    if (searchTab) {
        auto* search = qobject_cast<Models::SearchModel*>(shown->sourceModel());
        storage = search ? search->storageType() : 0;
    }
    OperationMenu* menu = OperationMenu::instance();
    if (storage == Core::Operation::CloudAccountModel) {
        menu->setActionVisible(OperationMenu::Refresh, true);
        menu->setActionVisible(OperationMenu::WebUrl, true);
        menu->setActionVisible(OperationMenu::Rename, false);
        menu->setActionVisible(OperationMenu::GetInfo, false);
        menu->setActionVisible(OperationMenu::ShowInFinder, false);
        menu->setActionVisible(OperationMenu::MoveToTrash, false);
        // In a search over a cloud account Refresh stays visible but disabled: onRefresh() acts
        // only on a cloud listing, which a search tab does not show.
        menu->setActionEnabled(OperationMenu::Refresh, !searchTab);
    } else if (storage == Core::Operation::LocalVolumeModel) {
        menu->setActionVisible(OperationMenu::WebUrl, false);
        menu->setActionVisible(OperationMenu::Refresh, false);
        menu->setActionVisible(OperationMenu::Rename, true);
        menu->setActionVisible(OperationMenu::GetInfo, true);
        menu->setActionVisible(OperationMenu::ShowInFinder, true);
        menu->setActionVisible(OperationMenu::MoveToTrash, true);
    }
}

void PanelWidget::createUrlsEanbled(bool enabled)
{
    OperationMenu::instance()->setActionEnabled(OperationMenu::WebUrl, enabled);
}

void PanelWidget::selectActive(int kind, QUuid id)
{
    if (kind == Core::Operation::CloudAccountModel)
        openAccount(id, QString(), currentIndex());
    else if (kind == Core::Operation::LocalVolumeModel)
        openVolume(id, QString(), currentIndex());
}

// Sends the row to the local or cloud handler as a source index. A search result instead turns the
// current tab into the folder that holds the result and then selects the result in it.
void PanelWidget::onActivated(const QModelIndex& index)
{
    SortFilterProxyModel* shown = currentProxy();
    if (!index.isValid() || !shown)
        return;
    const int kind = sourceKind(shown);
    if (kind == Core::Operation::LocalVolumeModel) {
        activateLocalItem(shown->mapToSource(index));
        return;
    }
    if (kind == Core::Operation::CloudAccountModel) {
        activateCloudItem(shown->mapToSource(index));
        return;
    }
    auto* search = qobject_cast<Models::SearchModel*>(shown->sourceModel());
    if (kind != Core::Operation::SearchResultsModel || !search || isEditing(currentView()))
        return;
    emit search->searchStopped();
    const bool cloud = search->storageType() == Core::Operation::CloudAccountModel;
    const QModelIndex row = shown->mapToSource(index);
    // Everything needed from the search model is copied into locals before openAccount() or
    // openVolume() runs, because these change what the tab shows. For the same reason the account
    // model is fetched anew through currentSource() afterwards.
    const QString rootPath = search->index(row.row(), 0).data(Qt::UserRole).toString();
    const QString name = search->index(row.row(), 0).data().toString();
    // With container "box" and root "/docs/" the folder is "/box/docs/", and section() later cuts
    // the leading slash, so openPath() gets "box/docs/". The container comes from the model's
    // configuration, which selectionPairs() set from the selected row.
    const QString prefix =
        cloud ? QLatin1Char('/') + search->config().value(QStringLiteral("ContainerName")).toString() : QString();
    const QString folder = prefix + rootPath;
    // The cloud target leaves the container out, for example "/docs/a.txt", the same form
    // activateCloudItem() uses for the path to select. A local target is the full file path.
    const QString target = cloud ? rootPath + name : joined(rootPath, name);
    const QUuid storage = search->storageId();
    const int storageType = search->storageType();
    if (cloud) {
        openAccount(storage, QString(), currentIndex());
        if (auto* account = qobject_cast<Models::CloudContentModel*>(currentSource()))
            account->openPath(folder.section(QLatin1Char('/'), 1, -1));
    } else {
        openVolume(storage, folder, currentIndex());
    }
    selectRowLater(target, storageType);
    emit meActive();
    emit searchStopped();
}

void PanelWidget::activateLocalItem(const QModelIndex& sourceIndex)
{
    auto* local = qobject_cast<Models::MainFileSystemModel*>(currentSource());
    SortFilterProxyModel* shown = currentProxy();
    QTableView* table = currentView();
    // The index must belong to the model now shown: one taken from an earlier model would address
    // a wrong row. An open name editor also stops the activation.
    if (!local || !shown || !table || sourceIndex.model() != local || isEditing(table))
        return;
    const QFileInfo info = local->fileInfo(sourceIndex);
    // An entry that has vanished from the disk is ignored, but ".." is let through even then, so
    // the user can still leave a folder that was deleted meanwhile.
    if (!info.exists() && local->fileName(sourceIndex) != DotDot)
        return;
    const bool dotDot = local->fileName(sourceIndex) == DotDot;
    QString left;
    if (info.isDir() || dotDot) {
        QString folder;
        if (!dotDot) {
            // With no stored item the row is merely current, not selected; the pane becomes the
            // active one and nothing is opened.
            if (local->selectedItems().isEmpty()) {
                emit meActive();
                return;
            }
            folder = info.absoluteFilePath();
            // A folder below the root gets the filter that includes "..", so the filter is
            // switched before the view moves there; otherwise a user coming from the root would
            // find no way back up.
            local->setFilter(browsingFilter(folder == local->rootPath()));
        } else {
            // The entry is "<folder>/..": its folder is the one being left.
            left = QDir::cleanPath(QFileInfo(local->filePath(sourceIndex)).path());
            // For the entry "/data/docs/.." the folder left is "/data/docs" and the one to open is
            // "/data". The former is remembered so that its row can be selected in the parent.
            folder = QDir::cleanPath(left + QStringLiteral("/.."));
            // Arriving at the root takes ".." away. On any other step up the filter already shows
            // it and can stay.
            if (folder == local->rootPath())
                local->setFilter(browsingFilter(true));
        }
        // Remembered on the model, so connectLocalModel() returns to this folder when it is called
        // without a usable path.
        local->setProperty(CurrentPathProperty, folder);
        // The view shows the proxy, so its root must be a proxy index; the model's own index would
        // not be valid there.
        table->setRootIndex(shown->mapFromSource(local->index(folder)));
        if (PathLineWidget* line = pathLine(currentIndex()))
            line->setPath(folder, local->mountPointName(), -1, local->mountPointId(), local->isNetwork());
        local->setCurrentPath(folder);
        // The stored items still name entries of the folder just left. They are dropped here so
        // that no operation can act on them from the new folder.
        updateView();
    } else {
        if (local->selectedItems().isEmpty()) {
            emit meActive();
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    // Cleared before onSelectRow(), which makes its own row current. If nothing gets selected,
    // Return finds an invalid index and onActivated() ignores it.
    if (table->selectionModel())
        table->selectionModel()->clearCurrentIndex();
    emit meActive();
    // Only a step up fills this, so entering a folder or opening a file selects no row.
    if (!left.isEmpty())
        onSelectRow(left, Core::Operation::LocalVolumeModel);
    m_tabWidget->updateTabText(currentIndex());
}

void PanelWidget::activateCloudItem(const QModelIndex& sourceIndex)
{
    auto* cloud = qobject_cast<Models::CloudContentModel*>(currentSource());
    QTableView* table = currentView();
    if (!cloud || !table || sourceIndex.model() != cloud)
        return;
    if (table->selectionModel())
        table->selectionModel()->clearCurrentIndex();
    const int kind = cloud->index(sourceIndex.row(), 2).data(Qt::UserRole).toInt();
    // A row of this kind is not opened, but its current mark is already gone by then, so a second
    // Return does nothing.
    if (kind == 1)
        return;
    // Read before openPath() changes the model's path.
    QString previous = cloud->path();
    cloud->openPath(cloud->index(sourceIndex.row(), 4).data().toString());
    emit meActive();
    updateView();
    // Drops the container and keeps a leading slash: "box/docs/" gives "/docs/". A path that
    // already starts with a slash is used as it is. If the new listing has no such row,
    // onSelectRow() selects nothing.
    if (!previous.startsWith(QLatin1Char('/')))
        previous = QLatin1Char('/') + previous.section(QLatin1Char('/'), 1, -1);
    selectRowLater(previous, Core::Operation::CloudAccountModel);
}

void PanelWidget::selectRowLater(const QString& path, int kind)
{
    // Only a cloud listing has to be waited for, so a local row is selected before this returns.
    if (kind != Core::Operation::CloudAccountModel) {
        onSelectRow(path, kind);
        return;
    }
    // The wait for the listing runs from the event loop, not inside the view's or the path
    // line's event handler: a tab closed meanwhile may then delete its widgets safely.
    QMetaObject::invokeMethod(
        this, [this, path, kind] { onSelectRow(path, kind); }, Qt::QueuedConnection);
}

// Finds the row by path in the source model, maps it to the proxy, selects it and scrolls to it.
// When the path is not listed or the proxy filters it out, the index is invalid and the selection
// stays as it is.
void PanelWidget::onSelectRow(QString path, int kind)
{
    QPointer<PanelWidget> self(this);
    if (!currentProxy())
        return;
    QModelIndex index;
    if (kind == Core::Operation::LocalVolumeModel) {
        auto* local = qobject_cast<Models::MainFileSystemModel*>(currentSource());
        if (!local)
            return;
        index = currentProxy()->mapFromSource(local->index(path, 0));
    } else if (kind == Core::Operation::CloudAccountModel) {
        QTableView* table = currentView();
        auto* cloud = qobject_cast<Models::CloudContentModel*>(currentSource());
        if (!cloud)
            return;
        // A disabled table is the sign of a running listing: onModelUpdate() disables it, and the
        // handlers for completion and error enable it again. With an enabled table there is
        // nothing to wait for.
        if (table && !table->isEnabled())
            ListingWait::waitFor(cloud);
        // The tab may have closed or changed during the wait: everything is looked up again.
        if (!self)
            return;
        cloud = qobject_cast<Models::CloudContentModel*>(currentSource());
        if (!cloud || !currentProxy())
            return;
        const QModelIndex found = cloud->indexByName(path, 4);
        // A match on the ".." row is dropped, so the way up never becomes the selection by itself.
        if (found.isValid() && cloud->index(found.row(), 0).data().toString() == DotDot)
            return;
        index = currentProxy()->mapFromSource(found);
    } else {
        return;
    }
    QTableView* table = currentView();
    if (!table || !index.isValid())
        return;
    // Selecting the row fires selectionChanged, so setSelection() fills the stored items and the
    // menu just as after a click.
    table->selectRow(index.row());
    table->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void PanelWidget::onNewTabOpen()
{
    SortFilterProxyModel* shown = currentProxy();
    if (!currentViewHasFocus() || !shown)
        return;
    QAbstractItemModel* source = shown->sourceModel();
    const int kind = sourceKind(shown);
    if (kind == Core::Operation::SearchResultsModel) {
        if (auto* search = qobject_cast<Models::SearchModel*>(source)) {
            // The pairs are copied first, because each addTab() below makes another tab current
            // while the loop is still running.
            const Selection items = search->selectedItems();
            const int storage = search->storageType();
            const QUuid id = search->storageId();
            for (const auto& item : items)
                addTab(storage, id, item.second);
        }
    } else if (kind == Core::Operation::CloudAccountModel) {
        auto* cloud = qobject_cast<Models::CloudContentModel*>(source);
        if (!cloud)
            return;
        const QUuid id = cloud->accountId();
        if (!cloud->path().isEmpty() && cloud->path() != QLatin1String("/")) {
            const Selection items = cloud->selectedItems();
            for (const auto& item : items)
                addTab(Core::Operation::CloudAccountModel, id, item.second);
        } else {
            // In the list of containers the paths come from the selected rows rather than the
            // stored items. They are collected before the first addTab(), since afterwards
            // currentView() would be the new tab's table.
            QStringList paths;
            for (const QModelIndex& row : currentView()->selectionModel()->selectedRows(0))
                paths << shown->mapToSource(row).siblingAtColumn(4).data().toString();
            for (const QString& path : qAsConst(paths))
                addTab(Core::Operation::CloudAccountModel, id, path);
        }
    } else if (kind == Core::Operation::LocalVolumeModel) {
        if (auto* local = qobject_cast<Models::MainFileSystemModel*>(source)) {
            const Selection items = local->selectedItems();
            const QUuid id = local->mountPointId();
            for (const auto& item : items)
                addTab(Core::Operation::LocalVolumeModel, id, item.second);
        }
    }
}

void PanelWidget::addTab(int kind, const QUuid& id, const QString& path)
{
    const int position = m_tabWidget->addTab(newPage(), QString());
    // The new page must be current before the rest runs: resizeColumns() works on the current
    // view, not on a given position.
    m_tabWidget->setCurrentIndex(position);
    if (kind == Core::Operation::CloudAccountModel)
        openAccount(id, path, position);
    else if (kind == Core::Operation::LocalVolumeModel)
        openVolume(id, path, position);
    setupTabView();
    resizeColumns();
    emit meActive();
}

void PanelWidget::onRename()
{
    QTableView* table = currentView();
    if (!currentViewHasFocus() || !table->selectionModel())
        return;
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    // The guard above already proved the view exists. The menu enables Rename only for a single
    // item, so the first index belongs to that item.
    if (!selected.isEmpty() && selected.first().isValid())
        table->edit(selected.first());
}

void PanelWidget::onSortAfterRename()
{
    QTableView* table = currentView();
    if (SortFilterProxyModel* shown = currentProxy()) {
        // The stored pair still holds the path from before the rename, so it is discarded first.
        if (auto* local = qobject_cast<Models::MainFileSystemModel*>(shown->sourceModel()))
            local->clearSelectedItems();
        // A proxy that sorts dynamically ignores a request for the column and order it already
        // has. Going through descending first makes the ascending call a real change, so the
        // renamed row moves to its new place.
        shown->sort(0, Qt::DescendingOrder);
        shown->sort(0, Qt::AscendingOrder);
    }
    // The empty ranges do not matter to setSelection(); it reads the rows still selected and
    // stores them again with their new paths.
    if (table && table->selectionModel())
        emit table->selectionModel()->selectionChanged(QItemSelection(), QItemSelection());
    emit meActive();
}

// Gives the stored items only when they lie on a local volume, shown directly or found by a
// search. For cloud content it is empty, so trash, reveal and properties do nothing there.
PanelWidget::Selection PanelWidget::localItems() const
{
    QAbstractItemModel* source = currentSource();
    if (auto* local = qobject_cast<Models::MainFileSystemModel*>(source))
        return local->selectedItems();
    if (auto* search = qobject_cast<Models::SearchModel*>(source)) {
        if (search->storageType() == Core::Operation::LocalVolumeModel)
            return search->selectedItems();
    }
    return Selection();
}

void PanelWidget::moveToTrash()
{
    if (!currentViewHasFocus() || !currentProxy())
        return;
    const Selection items = localItems();
    if (items.isEmpty())
        return;
    Core::Operation::MoveToTrash request(items);
    request.run();
}

// Both menu actions share this loop over the stored items and differ only in the flag passed on
// for each of them.
void PanelWidget::showLocalItems(bool reveal)
{
    if (!currentViewHasFocus() || !currentProxy())
        return;
    const Selection items = localItems();
    for (const auto& item : items) {
        Info::FileInfo info{QFileInfo(item.second)};
        info.show(reveal);
    }
}

void PanelWidget::getInfo()
{
    showLocalItems(false);
}

void PanelWidget::onShowInFinder()
{
    showLocalItems(true);
}

void PanelWidget::onFocusChanged()
{
    emit focusChanged();
}

bool PanelWidget::eventFilter(QObject* watched, QEvent* event)
{
    QTableView* table = currentView();
    // Scrolling would move the row away from its open name editor, so the editor is closed first.
    // This and the focus handling below apply to every watched object, not only to the table.
    if (event->type() == QEvent::Wheel && table) {
        auto* delegate = qobject_cast<QStyledItemDelegate*>(table->itemDelegateForColumn(0));
        if (delegate && isEditing(table))
            table->closePersistentEditor(table->currentIndex());
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::InputMethodQuery) {
        emit meActive();
        // Remembers that the user is working in this pane, so that a cloud listing that ends later
        // may put the focus back on the table. WindowDeactivate below withdraws this.
        m_focusOnUpdate = true;
    }
    if (!table || watched != table)
        return QWidget::eventFilter(watched, event);
    // Widths measured before the view was polished (its style sheet may bring another
    // font) or before a style change would not fit the texts as they are now drawn.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        resizeColumns();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::WindowDeactivate) {
        m_focusOnUpdate = false;
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The path line is cleared before the activation, the same call clearForwardHistory()
        // makes. The key is consumed so that the view does not also handle it and activate the row
        // twice; without a current row onActivated() returns at once.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (PathLineWidget* line = pathLine(currentIndex()))
                line->clear();
            onActivated(table->currentIndex());
            return true;
        }
        // Consumed, so that the view does not use the space bar for its own selection or key
        // search.
        if (key == Qt::Key_Space) {
            requestFolderSize();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PanelWidget::mousePressEvent(QMouseEvent* event)
{
    emit meActive();
    m_tabWidget->setFocus(Qt::OtherFocusReason);
    QWidget::mousePressEvent(event);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
