// The delete preparation of the operation manager: one local delete operation per
// selected local item, one cloud delete operation per object under each selected cloud
// item.

#include "Core/Operation/clouddeleteoperation.h"
#include "Core/Operation/cloudselectionlisting.h"
#include "Core/Operation/data.h"
#include "Core/Operation/filesystemlisting.h"
#include "Core/Operation/itemfailure.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/simpledeleteoperation.h"
#include "Core/accountkeys.h"
#include "Core/eventrecord.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// One pass is not enough for longer runs: "a///b" first becomes "a//b" and only then "a/b".
QString withoutDoubleSlashes(QString path)
{
    while (path.contains(QLatin1String("//")))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

} // namespace

// Makes one operation per selected item, holding the item's whole tree as entries. Takes over the
// record and releases it at the end, so it must be allocated with new and not used by the caller
// once the event loop runs again.
void OperationManager::prepareLocalDelete(Data* data)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    for (const QPair<quint64, QString>& item : qAsConst(data->items())) {
        const QUuid globalId = data->globalId(item.second);
        const QUuid operationId = QUuid::createUuid();
        SimpleDeleteOperation::Entries entries;
        quint64 total = 0;

        const QFileInfo itemInfo(item.second);
        // Without a source path, the folder's parent serves as one. cleanPath() drops a trailing
        // slash first, as otherwise path() would return the folder itself: "/home/docs/" gives
        // "/home".
        if (data->sourcePath().isEmpty() && itemInfo.isDir())
            data->setSourcePath(QFileInfo(QDir::cleanPath(item.second)).path());
        // No operation will exist for a stopped item, so its row is closed here.
        if (isItemStopped(globalId)) {
            queue->finishItem(globalId);
            continue;
        }

        if (itemInfo.isSymLink()) {
            // A selected link goes as a link: what it leads to is not part of the selection.
            entries.insert(FileSystemListing::Symlink, itemInfo.absoluteFilePath());
            total = 1;
        } else {
            FileSystemListing walker(QList<QPair<quint64, QString>>{item}, QStringList(), false, false,
                                     FileSystemListing::Report, QStringList(), FileSystemListing::NoFilter);
            while (!walker.atEnd()) {
                if (isItemStopped(globalId))
                    break;
                const FileSystemListing::Entry entry = walker.next();
                entries.insert(entry.type, entry.path);
                if (!entry.path.isEmpty())
                    addEntrySize(total, entry.path);
            }
        }

        auto* operation = new SimpleDeleteOperation(entries, data->sourcePath(), operationId);
        // Registration and the connection below come before enqueueOperation(), so that the row
        // knows the operation and no removal signal is missed once it can run.
        queue->registerOperation(globalId, operationId);
        operation->setGlobalId(globalId);
        operation->setSourceId(data->sourceId());
        operation->setSize(static_cast<qint64>(total));
        connect(operation, &Operation::remove, queue, &QueueOperationManager::removeId);
        enqueueOperation(operation);
    }
    data->deleteLater();
}

// Lists the objects under each selected item and makes one operation per object, all tied to the
// item's row by its global id. Like the local variant, it takes over the record and releases it
// through the event loop.
void OperationManager::prepareCloudDelete(Data* data)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    const QList<QPair<quint64, QString>> items = data->items();
    if (!items.isEmpty())
        emit workStarted();
    const QVariantMap& settings = data->sourceSettings();
    const QString container = settings.value(AccountKey::ContainerName).toString();

    for (int index = 0; index < items.size(); ++index) {
        const QString& selected = items.at(index).second;
        // The row keeps the id of the path as selected (search results have no container).
        const QUuid globalId = data->globalId(selected);
        QString path = selected;
        // Brings the path into the form container/key. With container "box", "/a//b" becomes
        // "box/a/b", while "box/a" stays as it is. A trailing slash survives, and the code below
        // tells folders from files by it.
        if (!path.startsWith(container + QLatin1Char('/'))) {
            path = withoutDoubleSlashes(path);
            if (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            path = container + QLatin1Char('/') + path;
        }
        if (isItemStopped(globalId))
            continue;

        CloudSelectionListing listing(settings);
        // The callback lets a stop end a long listing early. A listing that fails because of a
        // stop records no event, since the user asked for it.
        if (!listing.list(path, [this, globalId] { return isItemStopped(globalId); })) {
            // Part of a folder is not deleted: the user would take it for all of it.
            if (!isItemStopped(globalId))
                setEvent(itemFailure(settings, path, EventRecord::TypeDelete, listing.errorCode(),
                                     listing.errorMessage()));
            queue->finishItem(globalId);
            continue;
        }
        const QJsonArray objects = listing.objects();
        // An empty result has two meanings: for "box/a.txt" the file is missing and a failure is
        // recorded, for "box/a/" there is just nothing to delete. The row is closed in both cases,
        // as no operation will do it.
        if (objects.isEmpty()) {
            if (!path.endsWith(QLatin1Char('/')))
                setEvent(itemFailure(settings, path, EventRecord::TypeDelete, 13,
                                     tr("The specified file does not exist")));
            queue->finishItem(globalId);
        }
        bool made = false;
        for (int at = 0; at < objects.size(); ++at) {
            if (isItemStopped(globalId))
                break;
            const QJsonObject object = objects.at(at).toObject();
            const QUuid operationId = QUuid::createUuid();
            auto* operation = new CloudDeleteOperation(settings, operationId, object);
            operation->setGlobalId(globalId);
            operation->setSourceId(data->sourceId());
            // Each operation carries the total of the whole listing, not the size of its own
            // object.
            operation->setSize(static_cast<qint64>(listing.totalSize()));
            connect(operation, &Operation::fileDeleted, this, &OperationManager::fileDeleted, Qt::QueuedConnection);
            queue->registerOperation(globalId, operationId);
            const bool last = at == objects.size() - 1;
            // completed() is tied to an item's last object only, and then only if that object is a
            // folder or the item is the last one selected. With three single files selected, just
            // the third is connected.
            if (last && (object.value(QStringLiteral("isFolder")).toBool() || index == items.size() - 1))
                connect(operation, &Operation::finished, this, &OperationManager::completed, Qt::QueuedConnection);
            made = true;
            enqueueOperation(operation);
        }
        // A stop before the first operation leaves the row with nothing that could end it. An
        // empty listing has already closed its row above, hence the second condition.
        if (!made && !objects.isEmpty())
            queue->finishItem(globalId);
        // Also sent for a folder that had no objects, but not after a failed listing, which has
        // left this round of the loop earlier.
        if (path.endsWith(QLatin1Char('/')))
            emit folderDeleted(path);
    }
    data->deleteLater();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
