/*
 * Works out which file actions fit the two panes and announces them by signals. A pane's signal
 * leads through the event loop to checkData(), which reads both models, re-routes navigation, then
 * judges the active pane in evaluateSource() and the other one in evaluateTarget(). The source
 * step may switch copying on; whatever runs after it can only switch it off, so the last
 * isCopyReady of a check is the one that counts. Both steps leave their paths in members for the
 * final comparison.
 */
#include "Core/Operation/controller.h"

#include "Core/Operation/Panes/panecontrol.h"
#include "Core/Operation/Panes/panemodels.h"
#include "Core/Operation/Panes/panesource.h"
#include "Foundation/cloudtype.h"

#include <QAbstractItemModel>
#include <QFileInfo>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// Needs a slash and more than the bare root: "box" and "/" give false, "box/" and "box/a" give
// true.
bool isInsideContainer(const QString& path)
{
    return path.contains(QLatin1Char('/')) && path != QLatin1String("/");
}

} // namespace

Controller* Controller::instance()
{
    static Controller controller;
    return &controller;
}

Controller::Controller()
{
    if (PaneControl* control = PaneControl::instance())
        m_panels = control->panes();
    for (const QPointer<QObject>& pane : qAsConst(m_panels)) {
        if (!pane)
            continue;
        // The panes are held as plain QObject pointers, so signals are named by string and matched
        // at run time: a renamed signal would still compile but no longer connect. Queued delivery
        // runs the check after the emitting code has returned to the event loop.
        connect(pane.data(), SIGNAL(meActive()), this, SLOT(checkData()), Qt::QueuedConnection);
        connect(pane.data(), SIGNAL(isNavigation(bool, int)), this, SIGNAL(isNavigation(bool, int)),
                Qt::QueuedConnection);
    }
}

void Controller::checkData()
{
    PaneControl* control = PaneControl::instance();
    if (!control || m_panels.size() != 2)
        return;
    const PaneSource left = PaneSource::of(control->currentModel(0));
    const PaneSource right = PaneSource::of(control->currentModel(1));
    if (!left.model || !right.model)
        return;
    const int active = control->activePanel();
    // Sent before the range check, so listeners also hear a pane number other than 0 or 1; only
    // the steps below need a valid index.
    emit currentPanelChanged(active);
    if (active != 0 && active != 1)
        return;
    const PaneSource& source = active == 0 ? left : right;
    const PaneSource& target = active == 0 ? right : left;
    QObject* activePane = m_panels.at(active);
    QObject* otherPane = m_panels.at(active == 0 ? 1 : 0);

    // Both routes are cut before one is made. This slot runs many times, and a repeated connect
    // would add a second connection, so one navigation step would reach the pane twice.
    if (otherPane)
        disconnect(this, SIGNAL(onNavigation(int)), otherPane, SIGNAL(onNavigation(int)));
    if (activePane) {
        disconnect(this, SIGNAL(onNavigation(int)), activePane, SIGNAL(onNavigation(int)));
        connect(this, SIGNAL(onNavigation(int)), activePane, SIGNAL(onNavigation(int)));
    }

    // A false result means that copying has already been signalled as not ready, so the target
    // cannot change the outcome.
    if (!evaluateSource(source.model, source.kind, target.kind))
        return;
    if (!evaluateTarget(target.model, target.kind))
        return;
    // Has to come last, because it overrides what the panes allow singly: equal paths, or a cloud
    // pane on both sides, withdraw an earlier true.
    if (m_activePath == m_otherPath || (source.kind == CloudAccountModel && target.kind == CloudAccountModel))
        emit isCopyReady(false);
}

bool Controller::evaluateSource(QObject* model, int kind, int otherKind)
{
    if (kind == SearchResultsModel) {
        auto* search = dynamic_cast<SearchPaneModel*>(model);
        if (!search)
            return true;
        m_activePath = search->rootDir();
        if (!search->searchData().isEmpty())
            emit sendSearchData(search->searchData());
        const bool account = search->storageType() == 2;
        if (search->selectedItems().isEmpty()) {
            emit isDeleteReady(false);
            emit isCopyReady(false);
            if (account)
                emit isCreateUrlReady(false);
        } else {
            emit isCopyReady(true);
            emit isDeleteReady(true);
            emit isCreateUrlReady(account);
        }
        // Placed after the selection branch to withdraw the true sent there: found account items
        // are not offered for copying into a cloud pane.
        if (account && otherKind == CloudAccountModel)
            emit isCopyReady(false);
        emit isNewFolderReady(false);
        return true;
    }
    if (kind == CloudAccountModel) {
        auto* cloud = dynamic_cast<CloudPaneModel*>(model);
        if (!cloud)
            return true;
        emit sendSearchData(QString());
        m_activePath = cloud->path();
        const bool inside = isInsideContainer(cloud->path());
        if (inside) {
            const QString type = cloud->settings().value(QStringLiteral("CloudType")).toString();
            const bool folders = type != NRQ::Cloud::TypeName::AzureBlob && type != NRQ::Cloud::TypeName::Minio
                                 && type != NRQ::Cloud::TypeName::BackBlaze;
            emit isNewFolderReady(folders && cloud->selectedItems().isEmpty());
            emit isSearchEnabled(true);
        } else {
            emit isNewFolderReady(false);
            emit isSearchEnabled(false);
        }
        // At the container list, without settings or without a selection, all three actions go off
        // together and the check ends here.
        const bool ready = inside && !cloud->settings().isEmpty() && !cloud->selectedItems().isEmpty();
        emit isCopyReady(ready);
        emit isDeleteReady(ready);
        emit isCreateUrlReady(ready);
        return ready;
    }
    if (kind == LocalVolumeModel) {
        auto* local = dynamic_cast<LocalPaneModel*>(model);
        if (!local)
            return true;
        emit sendSearchData(QString());
        emit isSearchEnabled(true);
        m_activePath = local->currentPath();
        const bool selected = !local->selectedItems().isEmpty();
        emit isDeleteReady(selected);
        emit isCopyReady(selected);
        emit isNewFolderReady(QFileInfo(m_activePath).isWritable() && !selected);
        return true;
    }
    return true;
}

bool Controller::evaluateTarget(QObject* model, int kind)
{
    if (kind == SearchResultsModel) {
        if (auto* search = dynamic_cast<SearchPaneModel*>(model))
            m_otherPath = search->rootDir();
        // Search results are no destination for a copy, whatever the source step has signalled.
        emit isCopyReady(false);
        return true;
    }
    if (kind == CloudAccountModel) {
        auto* cloud = dynamic_cast<CloudPaneModel*>(model);
        if (!cloud)
            return true;
        m_otherPath = cloud->path();
        if (isInsideContainer(m_otherPath) && !cloud->settings().isEmpty())
            return true;
        emit isCopyReady(false);
        return false;
    }
    if (kind == LocalVolumeModel) {
        auto* local = dynamic_cast<LocalPaneModel*>(model);
        if (!local)
            return true;
        m_otherPath = local->currentPath();
        if (QFileInfo(m_otherPath).isWritable())
            return true;
        emit isCopyReady(false);
        return false;
    }
    return true;
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
