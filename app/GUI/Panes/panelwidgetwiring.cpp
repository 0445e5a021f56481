// The wiring of a tab's source model behind its proxy and view, the feedback of a running
// cloud listing, the refresh rules, the hidden-files setting, folder sizes and the
// accessors the pane controller forwards.

#include "GUI/Panes/panelwidget.h"

#include "Core/Operation/Panes/panemodels.h"
#include "Core/Operation/controller.h"
#include "Core/Operation/localpath.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "GUI/Delegates/sizedelegate.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Panes/columnwidths.h"
#include "GUI/Panes/foldersizejobs.h"
#include "GUI/Panes/panequestions.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Panes/tabwidget.h"
#include "GUI/comboboxwidget.h"
#include "Log/nrqdebug.h"
#include "Models/cloudcontentmodel.h"
#include "Models/mainfilesystemmodel.h"
#include "Models/searchmodel.h"
#include "Models/Sorting/sortfilterproxymodel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace GUI {

using Core::Operation::ModelTypeProperty;
using Menu::OperationMenu;
using Models::Sorting::SortFilterProxyModel;

namespace {

// This must stay letter for letter the key in panelwidgetselection.cpp: activateLocalItem() writes
// the folder there and connectLocalModel() reads it here.
const char* CurrentPathProperty = "FileSystemCurrnetPath";

// Here true keeps the ".." row, whereas browsingFilter() in panelwidgetselection.cpp takes true to
// remove it. Mind the opposite sense when moving code between the two.
QDir::Filters localFilter(bool withDotDot)
{
    QDir::Filters filters = QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDot;
    if (!withDotDot)
        filters |= QDir::NoDotDot;
    if (Core::Settings::SettingsManager::instance().showHidden())
        filters |= QDir::Hidden;
    return filters;
}

void applyViewSettings(QTableView* table, bool local, bool containerList)
{
    // On a local volume, clicking a row that is already selected starts renaming it; cloud tables
    // never open an editor by themselves.
    table->setEditTriggers(local ? QAbstractItemView::SelectedClicked : QAbstractItemView::NoEditTriggers);
    // Local tables ignore the container flag. Only the list of containers is limited to one row;
    // elsewhere a block of adjacent rows can be selected.
    if (local || !containerList)
        table->setSelectionMode(QAbstractItemView::ContiguousSelection);
    else
        table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    table->sortByColumn(0, Qt::AscendingOrder);
    // Column 4 holds the path in cloud models. It is hidden from the user, yet rowOfPath() and the
    // activation and new tab code read it, so it must remain in the model.
    table->setColumnHidden(4, true);
    table->setFocusPolicy(Qt::StrongFocus);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
}

void focusView(QTableView* table)
{
    table->setFocus(Qt::OtherFocusReason);
    // A view that gets the focus without a current row may make the first one current. Clearing it
    // keeps Return from opening a row the user never chose.
    if (table->selectionModel())
        table->selectionModel()->clearCurrentIndex();
    table->setEnabled(true);
}

// The result is a row of the source model, not of the sorted view. The comparison is exact,
// trailing slash included, and -1 means the path is not listed.
int rowOfPath(const Models::CloudContentModel* model, const QString& path)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 4).data().toString() == path)
            return row;
    }
    return -1;
}

QString lineOfCloudPath(const QString& path)
{
    // Drops whatever follows the last slash and puts one in front: "box/docs/" becomes
    // "/box/docs", "box/" becomes "/box", and the empty path of the container list becomes "/".
    return QLatin1Char('/') + path.section(QLatin1Char('/'), 0, -2);
}

} // namespace

// Puts the volume's model, already kept for this tab, behind the tab's proxy and view, then renews
// the connections, opens a folder and resets the menu. If the model, proxy, view or path line is
// missing, it returns before changing anything.
void PanelWidget::connectLocalModel(const QUuid& id, const QString& path, int index)
{
    const ModelMap models = m_tabModels.value(index);
    SortFilterProxyModel* tabProxy = m_proxies.value(index);
    QTableView* table = view(index);
    PathLineWidget* line = pathLine(index);
    if (!models.contains(id) || !tabProxy || !table || !line)
        return;
    // The kind is kept on the proxy and set before the source changes, so code that reacts to the
    // new rows already finds the new kind.
    tabProxy->setProperty(ModelTypeProperty, Core::Operation::LocalVolumeModel);
    if (tabProxy->sourceModel())
        tabProxy->setSourceModel(nullptr);
    auto* model = qobject_cast<Models::MainFileSystemModel*>(models.value(id).data());
    if (!model)
        return;
    // The model is reused, so it may still hold items from the last time it was shown; the view
    // starts with nothing selected and the two must agree.
    model->clearSelectedItems();
    tabProxy->setSourceModel(model);
    table->setModel(tabProxy);
    m_initial = false;

    // These handles are members of the panel, one set for all its tabs, so wiring one tab releases
    // the connections last made for any other. It also stops a cloud model shown before from
    // enabling, disabling or refreshing this view.
    disconnect(m_updateConnection);
    disconnect(m_refreshConnection);
    disconnect(m_compliteConnection);
    disconnect(m_errorConnection);
    disconnect(m_navigationConnection);
    disconnect(m_isNavigationConnection);
    Core::Operation::Controller* controller = Core::Operation::Controller::instance();
    disconnect(table, &QAbstractItemView::pressed, this, &PanelWidget::singleSelect);
    // The selection model is asked for after setModel(), because a view gets a new one together
    // with a new model. A connection made earlier would stay with the old one and setSelection()
    // would no longer be called.
    disconnect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PanelWidget::setSelection);
    disconnect(controller, &Core::Operation::Controller::isCreateUrlReady, this, &PanelWidget::createUrlsEanbled);
    m_navigationConnection = connect(this, &PanelWidget::onNavigation, line, &PathLineWidget::onNavigation);
    m_isNavigationConnection =
        connect(line, &PathLineWidget::isNavigation, this, &PanelWidget::isNavigation, Qt::DirectConnection);
    // Each of these was disconnected just above. Wiring the same tab twice would otherwise connect
    // the slots twice and run them twice per signal.
    connect(table, &QAbstractItemView::pressed, this, &PanelWidget::singleSelect);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PanelWidget::setSelection);
    connect(controller, &Core::Operation::Controller::isCreateUrlReady, this, &PanelWidget::createUrlsEanbled);

    const QString root = model->rootPath();
    // A path that is empty, gone, outside the volume or the root itself falls back to the folder
    // remembered on the model. For the root "/data", the path "/data/docs/" opens "/data/docs",
    // while "/data/" opens the remembered folder.
    if (path.isEmpty() || !QFileInfo::exists(path) || QDir::cleanPath(path) == QDir::cleanPath(root)
        || !Core::Operation::isAtOrBelow(path, root)) {
        const QString folder = model->property(CurrentPathProperty).toString();
        table->setRootIndex(tabProxy->mapFromSource(model->index(folder)));
        line->setPath(folder, model->mountPointName(), -1, id, model->isNetwork());
        model->setCurrentPath(folder);
    } else {
        const QString folder = QDir::cleanPath(path);
        // The folder is known to lie below the root here, so the ".." row is wanted. The filter is
        // set before the index of the folder is asked for.
        model->setFilter(localFilter(true));
        table->setRootIndex(tabProxy->mapFromSource(model->index(folder)));
        line->setPath(folder, model->mountPointName(), -1, id, model->isNetwork());
        model->setCurrentPath(folder);
    }
    line->setEnabled(true);
    line->setDefaultPath(QDir::homePath(), id);

    applyViewSettings(table, true, false);
    focusView(table);
    // Nothing is selected yet and clearing the model's items does not touch the menu, so the
    // actions are disabled here, as applySelection() does for an empty selection.
    OperationMenu* menu = OperationMenu::instance();
    menu->setActionEnabled(OperationMenu::Rename, false);
    menu->setActionEnabled(OperationMenu::GetInfo, false);
    menu->setActionEnabled(OperationMenu::ShowInFinder, false);
    menu->setActionEnabled(OperationMenu::MoveToTrash, false);
    menu->setActionVisible(OperationMenu::OpenInNewTab, false);
    m_currentId = id;
    resizeColumns();
    m_tabWidget->updateTabText(index);
    emit meActive();
}

// The cloud counterpart of connectLocalModel(): the same order of proxy, view and connections,
// plus the signals of a listing, the refresh action and the account's name and default path.
void PanelWidget::connectCloudModel(const QUuid& id, int index)
{
    const ModelMap models = m_tabModels.value(index);
    SortFilterProxyModel* tabProxy = m_proxies.value(index);
    QTableView* table = view(index);
    PathLineWidget* line = pathLine(index);
    if (!models.contains(id) || !tabProxy || !table || !line)
        return;
    tabProxy->setProperty(ModelTypeProperty, Core::Operation::CloudAccountModel);
    if (tabProxy->sourceModel())
        tabProxy->setSourceModel(nullptr);
    auto* model = qobject_cast<Models::CloudContentModel*>(models.value(id).data());
    if (!model)
        return;
    model->clearSelectedItems();
    tabProxy->setSourceModel(model);
    table->setModel(tabProxy);
    m_initial = false;

    // Released before the new connections are stored in the same members; overwriting a handle
    // does not end its connection, which would then stay active with no way left to cut it.
    disconnect(m_updateConnection);
    disconnect(m_updateModelConnection);
    disconnect(m_nameChangedConnection);
    disconnect(m_compliteConnection);
    disconnect(m_errorConnection);
    disconnect(m_refreshConnection);
    disconnect(m_navigationConnection);
    disconnect(m_isNavigationConnection);
    Core::Operation::Controller* controller = Core::Operation::Controller::instance();
    Core::AccountManager* store = Core::AccountManager::instance();
    disconnect(model, &Models::CloudContentModel::complite, table, &QAbstractItemView::scrollToTop);
    disconnect(table, &QAbstractItemView::pressed, this, &PanelWidget::singleSelect);
    disconnect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PanelWidget::setSelection);
    disconnect(controller, &Core::Operation::Controller::isCreateUrlReady, this, &PanelWidget::createUrlsEanbled);
    if (store)
        disconnect(store, &Core::AccountManager::defaultPathChanged, line, &PathLineWidget::setDefaultPath);

    // These three bracket a listing: update disables the view and the path line, and completion or
    // an error enables them again. Without the last two the pane would stay locked.
    m_updateConnection = connect(model, &Models::CloudContentModel::update, this, &PanelWidget::onModelUpdate);
    m_compliteConnection =
        connect(model, &Models::CloudContentModel::complite, this, &PanelWidget::onModelUpdateComplite);
    m_errorConnection = connect(model, &Models::CloudContentModel::error, this, &PanelWidget::onModelUpdateError);
    // Queued, so a new listing starts from the event loop and not inside the operation that
    // announced the change.
    m_updateModelConnection = connect(Core::Operation::OperationManager::instance(),
                                      &Core::Operation::OperationManager::updateModel, model,
                                      &Models::CloudContentModel::updateModel, Qt::QueuedConnection);
    m_navigationConnection = connect(this, &PanelWidget::onNavigation, line, &PathLineWidget::onNavigation);
    m_isNavigationConnection =
        connect(line, &PathLineWidget::isNavigation, this, &PanelWidget::isNavigation, Qt::DirectConnection);
    if (store)
        m_nameChangedConnection = connect(store, &Core::AccountManager::nameChanged, model,
                                          &Models::CloudContentModel::nameChanged, Qt::QueuedConnection);
    // Every panel that shows an account listens to the one shared menu; onRefresh() then lets only
    // the panel with the focus act.
    m_refreshConnection =
        connect(OperationMenu::instance(), &OperationMenu::refresh, this, &PanelWidget::onRefresh, Qt::QueuedConnection);
    connect(model, &Models::CloudContentModel::complite, table, &QAbstractItemView::scrollToTop);
    connect(table, &QAbstractItemView::pressed, this, &PanelWidget::singleSelect);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PanelWidget::setSelection);
    connect(controller, &Core::Operation::Controller::isCreateUrlReady, this, &PanelWidget::createUrlsEanbled);
    if (store)
        connect(store, &Core::AccountManager::defaultPathChanged, line, &PathLineWidget::setDefaultPath);

    OperationMenu::instance()->setActionVisible(OperationMenu::OpenInNewTab, false);
    line->setPath(lineOfCloudPath(model->path()), model->accountName(), model->cloudType(), id, false);
    line->setEnabled(true);
    // An unknown account, or no account store at all, gives a null pointer here, and the path line
    // then gets an empty default path.
    const QSharedPointer<Core::Account> account = store ? store->accounts().value(model->accountId()) : nullptr;
    line->setDefaultPath(account ? account->defaultPath() : QString(), model->accountId());

    // An empty path means the list of containers, hence single selection. onModelUpdateComplite()
    // repeats the choice after each listing, because the user can move between that list and a
    // container within the same model.
    applyViewSettings(table, false, model->path().isEmpty());
    focusView(table);
    m_currentId = id;
    resizeColumns();
    m_tabWidget->updateTabText(index);
    emit meActive();
}

void PanelWidget::resizeColumns()
{
    QTableView* table = currentView();
    if (!table)
        return;
    // A sixth of the rows' width for each of the three small columns, or what their texts
    // need; Name takes the rest, so in a narrow view it gives way first, down to its title.
    const int available = ColumnWidths::available(*table);
    // In 600 pixels the share is 100. If the columns need 80, 130 and 90, they become 100, 130 and
    // 100, which leaves 270 for Name.
    const int unit = available / 6;
    int others = 0;
    for (int column = 1; column <= 3; ++column) {
        const int width = qMax(unit, ColumnWidths::needed(*table, column));
        table->setColumnWidth(column, width);
        others += width;
    }
    // When the others leave less than the Name title needs, Name keeps that title width and the
    // columns together grow wider than the view.
    table->setColumnWidth(0, qMax(ColumnWidths::title(*table, 0), available - others));
}

// The disabled table also serves as a flag: onSelectRow() takes it as the sign that it has to wait
// for the listing.
void PanelWidget::onModelUpdate()
{
    if (QTableView* table = currentView())
        table->setEnabled(false);
    if (PathLineWidget* line = pathLine(currentIndex()))
        line->setEnabled(false);
}

bool PanelWidget::focusIsElsewhereInWindow() const
{
    // A listing that ends after the user went on in the other pane (or the search field)
    // must not pull the focus, and with it the active pane, back.
    QWidget* focus = QApplication::focusWidget();
    // With no focus widget, or one in another window, the answer is false, so the finished listing
    // may still focus its table.
    return focus && focus->window() == window() && !isAncestorOf(focus);
}

// Uses sender() to learn which model finished, so it has to be reached through the signal. A
// direct call enables the view and may focus it, but returns before the path line and the sizes.
void PanelWidget::onModelUpdateComplite()
{
    QTableView* table = currentView();
    PathLineWidget* line = pathLine(currentIndex());
    if (line)
        line->setEnabled(true);
    if (table)
        table->setEnabled(true);
    // The focus moves only if the user was last working in this pane, has not left the window
    // since, and has not gone on to another widget of the same window.
    if (m_focusOnUpdate && table && !focusIsElsewhereInWindow()) {
        OperationMenu::instance()->close();
        table->setFocus(Qt::OtherFocusReason);
        if (table->selectionModel())
            table->selectionModel()->clearCurrentIndex();
    }
    auto* model = qobject_cast<Models::CloudContentModel*>(sender());
    if (!model)
        return;
    // A tab that is not current may finish its listing: only the shown model drives the view.
    if (model == currentSource() && line)
        line->setPath(lineOfCloudPath(model->path()), model->accountName(), model->cloudType(), model->accountId(),
                      false);
    // Measured sizes are attached to row numbers, and a new listing may put other entries in those
    // rows. This applies to the model that finished, whether or not it is shown.
    model->clearFolderSizes();
    // Moving between the container list and a container's content changes the allowed selection:
    // one row there, a contiguous block here.
    if (model == currentSource() && table)
        table->setSelectionMode(model->path().isEmpty() ? QAbstractItemView::SingleSelection
                                                        : QAbstractItemView::ContiguousSelection);
    m_tabWidget->updateTabText(currentIndex());
}

// The listing is over in this case too, so the path line and the table must be enabled again to
// let the user go elsewhere. The path shown stays as it was.
void PanelWidget::onModelUpdateError(QString message)
{
    NrqDebug("SKV").error() << "Error on cloud listing, message:" << message;
    QTableView* table = currentView();
    if (PathLineWidget* line = pathLine(currentIndex()))
        line->setEnabled(true);
    if (!table)
        return;
    table->setEnabled(true);
    if (m_focusOnUpdate && !focusIsElsewhereInWindow()) {
        OperationMenu::instance()->close();
        table->setFocus(Qt::OtherFocusReason);
        if (table->selectionModel())
            table->selectionModel()->clearCurrentIndex();
    }
}

void PanelWidget::updateView()
{
    QTableView* table = currentView();
    if (!table || !table->model())
        return;
    QAbstractItemModel* source = currentSource();
    // The model's items are cleared directly because clearSelection() reports nothing when the
    // view has no selected rows, and setSelection() would then not run to empty them.
    if (auto* cloud = qobject_cast<Models::CloudContentModel*>(source))
        cloud->clearSelectedItems();
    else if (auto* local = qobject_cast<Models::MainFileSystemModel*>(source))
        local->clearSelectedItems();
    table->clearSelection();
}

// Each panel receives the menu's signal; the focus test picks the one the user means. A local
// volume or a search tab has no cloud model, so nothing happens there.
void PanelWidget::onRefresh()
{
    if (!currentViewHasFocus())
        return;
    if (auto* cloud = qobject_cast<Models::CloudContentModel*>(currentSource()))
        cloud->updateModel();
}

void PanelWidget::setComboBoxVisible(bool visible)
{
    m_comboBox->setVisible(visible);
}

void PanelWidget::updateHiddenFilesFilter()
{
    QTableView* table = currentView();
    if (!table)
        return;
    // The user's column widths are saved now and put back at the end, so reopening the folder
    // below cannot change them.
    int widths[4];
    for (int column = 0; column < 4; ++column)
        widths[column] = table->columnWidth(column);
    auto* local = qobject_cast<Models::MainFileSystemModel*>(currentSource());
    if (local && sourceKind(table->model()) == Core::Operation::LocalVolumeModel) {
        const bool hidden = Core::Settings::SettingsManager::instance().showHidden();
        QDir::Filters filters = local->filter();
        // Only the hidden flag is switched. The rest of the filter stays, including whether "..",
        // which depends on the folder, is shown.
        filters.setFlag(QDir::Hidden, hidden);
        local->setFilter(filters);
        const QUuid id = local->mountPointId();
        // When hidden files are switched off while the current folder is itself hidden, the pane
        // cannot stay there. It goes to "/" and the back history is cleared, so that going back
        // does not lead into the hidden folder again.
        if (!hidden && QFileInfo(local->currentPath()).isHidden()) {
            onActivatedFromLine(QStringLiteral("/"), id);
            if (PathLineWidget* line = pathLine(currentIndex()))
                line->clearBackHistory();
        } else {
            onActivatedFromLine(local->currentPath(), id);
        }
        // The view is looked up again after the folder was reopened instead of relying on the
        // pointer from the start.
        if (QTableView* shown = currentView(); shown && shown->selectionModel())
            shown->selectionModel()->clearSelection();
        emit meActive();
    }
    if (QTableView* shown = currentView()) {
        for (int column = 0; column < 4; ++column)
            shown->setColumnWidth(column, widths[column]);
    }
}

// 0 stands for no model and also for a model on which no kind was set.
int PanelWidget::currentModelType() const
{
    QAbstractItemModel* model = currentModel();
    return model ? model->property(ModelTypeProperty).toInt() : 0;
}

// What this returns depends on the source: the folder a search started from, the path within an
// account, or a local folder. Without a known model it is "/".
QString PanelWidget::currentPath() const
{
    QAbstractItemModel* source = currentSource();
    if (auto* search = qobject_cast<Models::SearchModel*>(source))
        return search->rootDir();
    if (auto* cloud = qobject_cast<Models::CloudContentModel*>(source))
        return cloud->path();
    if (auto* local = qobject_cast<Models::MainFileSystemModel*>(source))
        return local->currentPath();
    return QStringLiteral("/");
}

// Local volumes have no settings and give an empty map. For a search tab the configuration changes
// with the selection, because selectionPairs() sets it from the rows.
QVariantMap PanelWidget::currentSettings() const
{
    QAbstractItemModel* source = currentSource();
    if (auto* search = qobject_cast<Models::SearchModel*>(source))
        return search->config();
    if (auto* cloud = qobject_cast<Models::CloudContentModel*>(source))
        return cloud->settings();
    return QVariantMap();
}

void PanelWidget::clearForwardHistory()
{
    if (PathLineWidget* line = pathLine(currentIndex()))
        line->clear();
}

void PanelWidget::requestFolderSize()
{
    SortFilterProxyModel* shown = currentProxy();
    if (!shown)
        return;
    const int kind = sourceKind(shown);
    if (kind == Core::Operation::LocalVolumeModel) {
        measureLocalFolder();
    } else if (kind == Core::Operation::CloudAccountModel) {
        Core::Settings::SettingsManager& settings = Core::Settings::SettingsManager::instance();
        // Measuring a cloud folder needs the user's consent unless it was given for good.
        // Declining ends here; agreeing without "always" stores false, so the question returns
        // next time.
        if (!settings.requestSize()) {
            bool always = false;
            if (!PaneQuestions::requestFolderSize(QApplication::activeWindow(), always))
                return;
            settings.setRequestSize(always);
        }
        measureCloudFolder();
    }
}

void PanelWidget::measureLocalFolder()
{
    // Everything the job needs is read here, on the GUI thread; the job only walks the disk.
    auto* local = qobject_cast<Models::MainFileSystemModel*>(currentSource());
    QTableView* table = currentView();
    if (!local || !table || local->selectedItems().isEmpty())
        return;
    // Only the first selected item is measured, however many are selected, and a file needs no
    // walk.
    const FolderSizeJobs::Item item = local->selectedItems().first();
    if (QFileInfo(item.second).isFile())
        return;
    const QString folder = local->currentPath();
    // The text goes to the row that is measured (the first selected item), keyed by path.
    local->setSizeText(item.second, tr("calculate"));
    table->viewport()->update();

    // The shared pointer keeps the job object alive even if the panel is destroyed during the
    // walk. The model and the panel are held weakly and are only looked at back on the GUI thread.
    const std::shared_ptr<FolderSizeJobs> jobs = m_sizeJobs;
    const QPointer<Models::MainFileSystemModel> model(local);
    const QPointer<PanelWidget> self(this);
    QtConcurrent::run([jobs, item, folder, model, self] {
        const std::optional<quint64> total = jobs->measureLocal(item);
        if (!total)
            return;
        const QString text = Delegates::SizeDelegate::sizeText(1, static_cast<double>(*total));
        // Models and widgets may be touched only on the GUI thread, so the result is posted there.
        // The receiver is the application object because the panel may be gone by then, while the
        // model can still take the text.
        QMetaObject::invokeMethod(
            qApp,
            [model, self, item, folder, text] {
                // The result is dropped if the model was deleted or now shows another folder.
                if (!model || model->currentPath() != folder)
                    return;
                model->setSizeText(item.second, text);
                // A missing panel only skips the repaint; the text is already stored in the model.
                if (self && self->currentView())
                    self->currentView()->viewport()->update();
            },
            Qt::QueuedConnection);
    });
}

void PanelWidget::measureCloudFolder()
{
    auto* cloud = qobject_cast<Models::CloudContentModel*>(currentSource());
    QTableView* table = currentView();
    if (!cloud || !table || cloud->selectedItems().isEmpty())
        return;
    const FolderSizeJobs::Item item = cloud->selectedItems().first();
    const QString folder = cloud->path();
    // Only folders, marked by the trailing slash, can be measured, and only inside a container: in
    // the list of containers the path is empty or "/".
    if (!item.second.endsWith(QLatin1Char('/')) || folder.isEmpty() || folder == QLatin1String("/"))
        return;
    // The stored item knows its path but not its row, and setFolderSize() works by row of the
    // source model. An item no longer listed is not measured.
    const int row = rowOfPath(cloud, item.second);
    if (row < 0)
        return;
    cloud->setFolderSize(row, tr("calculate"));
    table->viewport()->update();
    // The walk hears of cancelled queue rows; made here so it lives on the GUI thread.
    Core::Operation::QueueOperationManager::instance();

    const std::shared_ptr<FolderSizeJobs> jobs = m_sizeJobs;
    const QPointer<Models::CloudContentModel> model(cloud);
    const QPointer<PanelWidget> self(this);
    // Copied on the GUI thread, so the job works with its own settings and never reads the model
    // from the worker thread.
    const QVariantMap settings = cloud->settings();
    QtConcurrent::run([jobs, item, folder, model, self, settings] {
        const std::optional<quint64> total = jobs->measureCloud(settings, item);
        // After a stop nothing is posted any more. A walk that merely failed goes on with an empty
        // text, which replaces "calculate" in the row.
        if (jobs->isStopped())
            return;
        const QString text = total ? Delegates::SizeDelegate::sizeText(1, static_cast<double>(*total)) : QString();
        QMetaObject::invokeMethod(
            qApp,
            [model, self, item, folder, text] {
                // A result for a folder the user has left is dropped, even if a row with the same
                // number exists in the new listing.
                if (!model || model->path() != folder)
                    return;
                // Looked up again: the folder may have been listed anew meanwhile.
                const int row = rowOfPath(model, item.second);
                if (row < 0)
                    return;
                model->setFolderSize(row, text);
                if (self && self->currentView())
                    self->currentView()->viewport()->update();
            },
            Qt::QueuedConnection);
    });
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
