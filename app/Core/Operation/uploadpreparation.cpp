// The upload preparation of the operation manager: one upload operation per file, link
// and empty folder under each selected local item, keyed below the account pane's path.

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/data.h"
#include "Core/Operation/failuretext.h"
#include "Core/Operation/filesystemlisting.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/uploadfileoperation.h"
#include "Core/accountkeys.h"
#include "Core/eventrecord.h"
#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QSharedPointer>

#include <cerrno>
#include <sys/stat.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// One pass of replace() can leave new pairs behind, so it repeats until none is left: "a////b"
// becomes "a//b", then "a/b".
QString withoutDoubleSlashes(QString path)
{
    while (path.contains(QLatin1String("//")))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

// Removes one slash at most, so a listed name and a key cut from a path compare equal.
QString withoutLeadingSlash(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) ? name.mid(1) : name;
}

// The object key of a listed entry below the target path.
QString objectKey(const QString& targetPath, const QString& sourcePath, const QString& itemPath,
                  const FileSystemListing::Entry& entry)
{
    // The key is the target path plus a part taken from the local path. No separator is put
    // between them, so the target path has to bring its own trailing slash.
    const QFileInfo info(entry.path);
    QString rest;
    if (entry.type == FileSystemListing::File || entry.type == FileSystemListing::Symlink) {
        // With the source path "/home/u", the file "/home/u/pics/a.png" gives "pics/a.png". A file
        // outside it, "/home/v/b.txt", gives "../v/b.txt" and then "v/b.txt", which is also what
        // "/home/u/v/b.txt" gives; the caller's plannedKeys catches such pairs.
        if (!sourcePath.isEmpty())
            rest = QDir(sourcePath).relativeFilePath(entry.path).remove(QStringLiteral("../"));
        else if (QFileInfo(itemPath).isFile() || QFileInfo(itemPath).isSymLink())
            rest = info.fileName();
        else
            rest = QFileInfo(info.path()).fileName() + QLatin1Char('/') + info.fileName();
    } else if (entry.type == FileSystemListing::Folder) {
        // relativeFilePath() gives no trailing slash. It is added because a key ending in "/" is
        // what marks an empty folder, here and in the upload operation.
        if (!sourcePath.isEmpty())
            rest = QDir(sourcePath).relativeFilePath(entry.path).remove(QStringLiteral("../")) + QLatin1Char('/');
        else
            rest = info.fileName() + QLatin1Char('/');
    } else {
        // The caller refuses an entry whose key is empty.
        return QString();
    }
    return withoutDoubleSlashes(targetPath + rest);
}

// The objects of the request's target account under the key prefix (container name
// first), without the container name; false when the listing failed.
bool listObjects(Data* data, const QString& prefix, QSet<QString>* names)
{
    // For "box/docs/a" the listing prefix is "docs/a". The leading "box" is only cut off; the
    // container asked is the one in the target settings.
    const int slash = prefix.indexOf(QLatin1Char('/'));
    const QString rest = slash < 0 ? QString() : prefix.mid(slash + 1);
    Cloud::CloudOperation listing(data->targetSettings());
    const QString container = data->targetSettings().value(AccountKey::ContainerName).toString();
    QString marker;
    do {
        listing.listing(container, rest, marker, QString(), 1000);
        // One failed page fails the whole listing. Names from earlier pages stay in the set, so a
        // caller must not use it after false.
        if (listing.resultCode() != Cloud::CloudOperation::Success)
            return false;
        for (const QJsonValue& entry : qAsConst(listing.listingResult()))
            names->insert(withoutLeadingSlash(entry.toObject().value(QStringLiteral("Name")).toString()));
    } while (!marker.isNull() && !marker.isEmpty());
    return true;
}

// Turns "box/docs/a.txt" into "docs/a.txt", the form in which listObjects() stores names. A key
// without a slash gives an empty string.
QString keyInContainer(const QString& key)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : withoutLeadingSlash(key.mid(slash + 1));
}

} // namespace

// Works through the items one by one in two passes. The first lists the item, gives each accepted
// entry a key and an id, and registers the id with the queue; the second decides per key whether
// to upload, and either enqueues an operation or unregisters the id. A planned id must end in one
// of these two ways, or the item's row keeps waiting for it. The method disposes of data itself on
// both ways out, so the caller must not delete it.
void OperationManager::prepareUpload(Data* data, int kind)
{
    if (data->items().isEmpty()) {
        data->deleteLater();
        return;
    }
    emit workStarted();
    QueueOperationManager* queue = QueueOperationManager::instance();
    // Holds a Replace All or Skip All across items; each item works on its own copy, itemAnswer.
    int answer = NotAsked;
    // Keys planned in this request: two sources never share one (the "../" removal of
    // items from several folders could fold them together).
    QMap<QString, QString> plannedKeys;
    const QList<QPair<quint64, QString>> items = data->items();

    for (int index = 0; index < items.size(); ++index) {
        const QPair<quint64, QString>& item = items.at(index);
        const QUuid globalId = data->globalId(item.second);
        quint64 total = 0;
        // Sorted by random id, so operations are enqueued in no particular order, not in that of
        // the listing.
        QMap<QUuid, QPair<QString, QFileInfo>> plan;
        // What each entry added to total, so that a declined one can be taken out again.
        QMap<QUuid, quint64> shares;

        const QFileInfo itemInfo(item.second);
        // The first folder fixes the source path for the items after it too. cleanPath() drops a
        // trailing slash, without which path() would return the folder itself: "/home/u/pics/"
        // must give "/home/u", so that keys begin with "pics/".
        if (data->sourcePath().isEmpty() && itemInfo.isDir())
            data->setSourcePath(QFileInfo(QDir::cleanPath(item.second)).path());
        if (isItemStopped(globalId)) {
            queue->finishItem(globalId);
            continue;
        }
        // What the item was when the request was accepted.
        bool selectedFolder = false;
        // The row can be missing, and the item then counts as no folder. Each folder's row reports
        // to completed(), but a single file's row does so only when it is the last item.
        if (Models::QueueModel::Item* row = queue->findItem(globalId)) {
            selectedFolder = row->isFolder();
            if (selectedFolder || index == items.size() - 1)
                connect(row, &Models::QueueModel::Item::remove, this, &OperationManager::completed,
                        Qt::QueuedConnection);
        }

        // Gone since it was selected (a dangling link too): the listing would skip it unseen.
        struct stat st;
        if (::stat(QFile::encodeName(item.second).constData(), &st) != 0) {
            // errno is read before anything else runs, since logging or another system call could
            // overwrite it.
            const QString reason = systemReason(errno);
            NrqDebug("SKV").error() << "Selected item is gone:" << item.second << reason;
            recordRefusal(item.second, kind,
                          localFailure(item.second, tr("The source is gone or cannot be read"), reason),
                          !selectedFolder);
            queue->finishItem(globalId);
            continue;
        }

        auto walker = QSharedPointer<FileSystemListing>::create(QList<QPair<quint64, QString>>{item}, QStringList(),
                                                                false, false, FileSystemListing::Report,
                                                                QStringList(), FileSystemListing::NoFilter);
        // Set once unregistering has closed the row, so that finishItem() is not called for it as
        // well.
        bool rowClosed = false;
        while (!walker->atEnd()) {
            if (isItemStopped(globalId)) {
                // Unregistering the last planned id finishes the row.
                for (auto it = plan.cbegin(); it != plan.cend(); ++it)
                    queue->unregisterOperation(globalId, it.key());
                // With nothing planned yet there was no id to unregister, so the row is still open
                // and the empty-plan branch below finishes it.
                rowClosed = !plan.isEmpty();
                plan.clear();
                break;
            }
            const FileSystemListing::Entry entry = walker->next();
            if (entry.path.isEmpty() || entry.type == FileSystemListing::Unknown)
                continue;
            const QString key = objectKey(data->targetPath(), data->sourcePath(), item.second, entry);
            const QString earlier = plannedKeys.value(key);
            // The first source planned for a key keeps it. The same path met again passes, as when
            // an item is selected twice; only a different path is refused.
            if (key.isEmpty() || (!earlier.isEmpty() && earlier != entry.path)) {
                NrqDebug("SKV").warning() << "Two sources for one object, skip:" << entry.path << "to" << key;
                recordRefusal(entry.path, kind, tr("Another selected item has the same object key"),
                              entry.type != FileSystemListing::Folder);
                continue;
            }
            const QUuid operationId = QUuid::createUuid();
            // addEntrySize() adds to total in place, so the difference is this entry's share: from
            // 100 to 140 the share is 40.
            const quint64 before = total;
            addEntrySize(total, entry.path);
            shares.insert(operationId, total - before);
            plan.insert(operationId, qMakePair(key, QFileInfo(entry.path)));
            plannedKeys.insert(key, entry.path);
            queue->registerOperation(globalId, operationId);
        }

        if (plan.isEmpty()) {
            if (!rowClosed)
                queue->finishItem(globalId);
            continue;
        }

        // A selected folder is listed once: only the objects found under it are asked
        // about. When the listing fails every entry is asked about, none overwritten unseen.
        bool known = false;
        QSet<QString> existing;
        int itemAnswer = answer;
        if (itemInfo.isDir()) {
            const QString folderKey =
                withoutDoubleSlashes(data->targetPath() + QFileInfo(QDir::cleanPath(item.second)).fileName() + "/");
            // A folder key already among the known names skips this listing, and the entries are
            // then checked one at a time below.
            known = !data->targetKnownNames().contains(folderKey) && listObjects(data, folderKey, &existing);
            // Nothing lies under the folder, so there is nothing to ask about. Only itemAnswer
            // changes; the next item still starts from the user's own answer.
            if (known && existing.isEmpty() && itemAnswer != SkipAll)
                itemAnswer = ReplaceAll;
        }

        bool created = false;
        for (auto it = plan.cbegin(); it != plan.cend(); ++it) {
            // Ids before this point are already enqueued or unregistered, so only those from here
            // on are taken back. Operations already enqueued are left alone.
            if (isItemStopped(globalId)) {
                // Planned but never made: the row must not wait for them.
                for (auto rest = it; rest != plan.cend(); ++rest)
                    queue->unregisterOperation(globalId, rest.key());
                rowClosed = true;
                break;
            }
            const QString& key = it.value().first;
            // Starts as true, so that whatever cannot be checked leads to a question and not to a
            // silent overwrite.
            bool exists = true;
            if (itemInfo.isDir() && known) {
                exists = existing.contains(keyInContainer(key)) || data->targetKnownNames().contains(key);
            } else if (itemAnswer != ReplaceAll) {
                QSet<QString> names;
                // The key serves as a prefix, so looking for "docs/a" also brings "docs/a.txt";
                // the exact name is therefore searched in the result. A known key and a failed
                // listing both leave listed false, which counts as existing.
                const bool listed = !data->targetKnownNames().contains(key) && !key.endsWith(QLatin1Char('/'))
                                    && listObjects(data, key, &names);
                exists = !listed || names.contains(keyInContainer(key));
                // Folder keys are not looked up in the account here; the known names alone decide.
                if (key.endsWith(QLatin1Char('/')))
                    exists = data->targetKnownNames().contains(key);
            }

            bool upload = false;
            if (itemAnswer == ReplaceAll) {
                upload = true;
            } else if (itemAnswer == SkipAll) {
                // Skip All still uploads objects that are not there yet.
                upload = !exists;
            } else if (!exists) {
                upload = true;
            } else {
                itemAnswer = askUser(key);
                // Replace All and Skip All hold for the rest of the request.
                if (itemAnswer == ReplaceAll || itemAnswer == SkipAll)
                    answer = itemAnswer;
                // A plain Replace covers this key only. itemAnswer is then neither of the "all"
                // answers, so the next existing key asks again.
                upload = itemAnswer == Replace || itemAnswer == ReplaceAll;
            }

            if (!upload) {
                total -= shares.value(it.key());
                queue->unregisterOperation(globalId, it.key());
                continue;
            }
            auto* operation = new UploadFileOperation(data->targetSettings(), it.key(), key, it.value().second, kind,
                                                      data->sourcePath());
            operation->setGlobalId(globalId);
            operation->setSourceId(data->sourceId());
            operation->setSize(static_cast<qint64>(total));
            operation->setTargetId(data->targetId());
            created = true;
            enqueueOperation(operation);
        }
        if (!created && !rowClosed)
            queue->finishItem(globalId);
    }
    data->deleteLater();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
