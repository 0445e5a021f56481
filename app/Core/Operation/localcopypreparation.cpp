// The local copy and move preparation of the operation manager: one local copy
// operation per file, link and empty folder under each selected item.

#include "Core/Operation/data.h"
#include "Core/Operation/filesystemlisting.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/simplecopyoperation.h"
#include "Core/eventrecord.h"
#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSharedPointer>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// One pass may leave new pairs behind, hence the loop: "/a///b" becomes "/a//b", then "/a/b".
QString withoutDoubleSlashes(QString path)
{
    while (path.contains(QLatin1String("//")))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

// The entry's place below the target folder.
QString relativePath(const QString& sourcePath, const QString& itemPath, const QString& entryPath)
{
    // Removing "../" keeps the result below the target folder: from "/u/x", the entry "/u/y/b.txt"
    // gives "../y/b.txt" and ends as "y/b.txt".
    if (!sourcePath.isEmpty())
        return QDir(sourcePath).relativeFilePath(entryPath).remove(QStringLiteral("../"));
    const QFileInfo entry(entryPath);
    const QFileInfo item(itemPath);
    if (item.isFile())
        return entry.fileName();
    // Keeps one folder level: "/src/docs/a.txt" gives "docs/a.txt".
    return QFileInfo(entry.path()).fileName() + QLatin1Char('/') + entry.fileName();
}

// One entry found by the walk, held back until the whole item has been walked.
struct PlannedCopy
{
    QString source;
    QString target;
    bool isFile;
};

} // namespace

// Works on each item in two passes: the walk plans the copies and registers their ids with the
// queue, then the operations are made and enqueued. A kind of 1 moves, any other copies. Takes
// over data and deletes it at the end.
void OperationManager::prepareLocalCopy(Data* data, int kind)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    const int operationType = kind == 1 ? Move : Copy;
    // Lives across all items, so an answer meant for the whole request is not asked for again with
    // the next item.
    int answer = NotAsked;
    // Targets planned in this request: two sources never share one (the "../" removal
    // of items from several folders could fold them together).
    QMap<QString, QString> plannedTargets;

    for (const QPair<quint64, QString>& item : qAsConst(data->items())) {
        const QUuid globalId = data->globalId(item.second);
        quint64 total = 0;
        QMap<QUuid, PlannedCopy> plan;

        // The first folder item sets the base for itself and the items after it: "/u/docs/" gives
        // "/u", so its entries keep "docs/" in their targets. Without cleanPath() the closing
        // slash would make path() return "/u/docs".
        if (data->sourcePath().isEmpty() && QFileInfo(item.second).isDir())
            data->setSourcePath(QFileInfo(QDir::cleanPath(item.second)).path());
        if (isItemStopped(globalId)) {
            queue->finishItem(globalId);
            continue;
        }

        // Nothing is excluded or filtered, hidden and empty folders are kept, and links met in the
        // walk are copied as entries of their own instead of being followed.
        auto walker = QSharedPointer<FileSystemListing>::create(QList<QPair<quint64, QString>>{item}, QStringList(),
                                                                false, false, FileSystemListing::Report,
                                                                QStringList(), FileSystemListing::NoFilter);
        bool rowClosed = false;
        while (!walker->atEnd()) {
            if (isItemStopped(globalId)) {
                // Unregistering the last planned id finishes the row.
                for (auto it = plan.cbegin(); it != plan.cend(); ++it)
                    queue->unregisterOperation(globalId, it.key());
                // Has to be read before the plan is cleared; it keeps finishItem() from being
                // called below for a row that is already finished.
                rowClosed = !plan.isEmpty();
                plan.clear();
                break;
            }
            const FileSystemListing::Entry entry = walker->next();
            if (entry.path.isEmpty())
                continue;
            const QString target = withoutDoubleSlashes(
                data->targetPath() + QLatin1Char('/') + relativePath(data->sourcePath(), item.second, entry.path));
            // A link counts as what it leads to now.
            const bool isFile = entry.type == FileSystemListing::File
                                || (entry.type == FileSystemListing::Symlink && QFileInfo(entry.path).isFile());

            // The same source may come again for its target; only a different one is refused, with
            // an error record in the history. Skipped entries are not in the map and reserve
            // nothing.
            const QString earlier = plannedTargets.value(target);
            if (!earlier.isEmpty() && earlier != entry.path) {
                NrqDebug("SKV").warning() << "Two sources for one destination, skip:" << entry.path << "to" << target;
                QJsonObject record;
                record.insert(EventRecord::Id, QUuid::createUuid().toString());
                record.insert(EventRecord::Path, entry.path);
                record.insert(EventRecord::Type, operationType == Move ? EventRecord::TypeMove : EventRecord::TypeCopy);
                record.insert(EventRecord::IsFile, isFile);
                record.insert(EventRecord::Status, EventRecord::StatusError);
                record.insert(EventRecord::Message, QStringLiteral("Another selected item has the same destination"));
                record.insert(EventRecord::DateTime,
                              QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
                setEvent(record);
                continue;
            }

            // exists() follows links and is false for one that leads nowhere, yet such a link
            // still occupies the target's name.
            const bool exists = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
            // Replace and Skip hold for one entry only, so the question is put again for the next.
            if (answer == NotAsked || answer == Replace || answer == Skip)
                answer = askIfExists(target, exists);
            // Skip drops this entry in any case, SkipAll only where the target is taken.
            if (answer == Skip || (answer == SkipAll && exists))
                continue;

            addEntrySize(total, entry.path);
            const QUuid operationId = QUuid::createUuid();
            plan.insert(operationId, PlannedCopy{entry.path, target, isFile});
            plannedTargets.insert(target, entry.path);
            // All ids are registered before the first operation is enqueued; otherwise an early
            // one that ends could finish the row while others are still to come.
            queue->registerOperation(globalId, operationId);
        }

        // With everything skipped or refused, no operation will ever finish the row, so it is done
        // here.
        if (plan.isEmpty()) {
            if (!rowClosed)
                queue->finishItem(globalId);
            continue;
        }
        // The map is sorted by random ids, so operations are not enqueued in the order of the
        // walk.
        for (auto it = plan.cbegin(); it != plan.cend(); ++it) {
            if (isItemStopped(globalId)) {
                // Planned but never made: the row must not wait for them.
                for (auto rest = it; rest != plan.cend(); ++rest)
                    queue->unregisterOperation(globalId, rest.key());
                break;
            }
            auto* operation = new SimpleCopyOperation(it.value().source, it.value().target, it.key(), operationType,
                                                      data->sourcePath(), it.value().isFile);
            operation->setGlobalId(globalId);
            operation->setSourceId(data->sourceId());
            operation->setTargetId(data->targetId());
            // The total of the whole item, complete only after the walk, and not the size of this
            // one entry.
            operation->setSize(static_cast<qint64>(total));
            enqueueOperation(operation);
        }
    }
    data->deleteLater();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
