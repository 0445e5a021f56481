// The download preparation of the operation manager: one download operation per cloud
// object under each selected item, each mapped to a path confined to the target folder.

#include "Core/Operation/cloudlisting.h"
#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/eventrecord.h"
#include "Foundation/cloudtype.h"
#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>

#include <sys/stat.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

QString withoutDoubleSlashes(QString path)
{
    path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

QString withoutLeadingSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    return text;
}

// The object's place below the target folder; empty when it has none.
QString relativePath(const QString& name, const QString& sourcePath, const QString& itemPath)
{
    const QString object = withoutLeadingSlashes(name);
    if (!sourcePath.isEmpty()) {
        // Drops the container and keeps the folder inside it: "box/docs/" gives "docs", while
        // "box" gives an empty text and the object keeps its full name.
        const QString inner = sourcePath.section(QLatin1Char('/'), 1, -1, QString::SectionSkipEmpty);
        if (inner.isEmpty())
            return object;
        // Only a leading folder is cut: the same text deeper down is part of the name.
        const QString lead = inner + QLatin1Char('/');
        // With "docs/" as lead, "docs/a/b.txt" becomes "a/b.txt", but "old/docs/b.txt" gives an
        // empty text, which refusalOf() turns into a refusal.
        return object.startsWith(lead) ? object.mid(lead.size()) : QString();
    }
    const QString itemKey = withoutLeadingSlashes(CloudListing::keyOf(itemPath));
    // Without a source folder, a single file lands directly in the target under its last name
    // part: "docs/a/b.txt" becomes "b.txt".
    if (!itemKey.endsWith(QLatin1Char('/')))
        return object.section(QLatin1Char('/'), -1);
    // A folder found by a search keeps its whole tree below its own name.
    if (!object.startsWith(itemKey))
        return QString();
    // The key ends in a slash, so its last section is empty and the name is the one before it. For
    // the key "docs/2020/", the object "docs/2020/x.txt" becomes "2020/x.txt".
    const QString folderName = itemKey.section(QLatin1Char('/'), -2, -2);
    return folderName + QLatin1Char('/') + object.mid(itemKey.size());
}

// Why a relative path may not be written below the target, or an empty text.
QString refusalOf(const QString& relative)
{
    if (relative.isEmpty() || relative == QLatin1String("/"))
        return QStringLiteral("The object has no place in the target folder");
    for (const QChar c : relative) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("The object name holds control characters");
    }
    // Compares whole segments, so "a/../b" is refused while "a..b" is an ordinary name.
    for (const QString& segment : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QStringLiteral("The object name leaves the target folder");
    }
    return QString();
}

// Whether a folder between the target and the path is a link: writing would follow it.
bool passesLink(const QString& target, const QString& path)
{
    const QString base = QDir::cleanPath(target);
    QString folder = QFileInfo(path).path();
    // Climbs from the path's parent towards the target and stops before the target itself, so a
    // target folder that is a link is accepted. For target "/t" and path "/t/a/b/c" it looks at
    // "/t/a/b" and "/t/a".
    while (folder.size() > base.size() && folder.startsWith(base)) {
        struct stat info;
        // lstat() looks at the link, not at what it leads to. A folder that does not exist yet
        // makes the call fail and so does not count as a link.
        if (::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return true;
        folder = QFileInfo(folder).path();
    }
    return false;
}

} // namespace

// Logs the refusal and stores it as an error event with an id of its own, unrelated to the queue
// row. Kind 1 is recorded as a move, any other value as a copy.
void OperationManager::recordRefusal(const QString& path, int kind, const QString& message, bool isFile)
{
    NrqDebug("SKV").warning() << "Transfer refused:" << path << message;
    QJsonObject record;
    record.insert(EventRecord::Id, QUuid::createUuid().toString());
    record.insert(EventRecord::Path, path);
    record.insert(EventRecord::Type, kind == 1 ? EventRecord::TypeMove : EventRecord::TypeCopy);
    record.insert(EventRecord::IsFile, isFile);
    record.insert(EventRecord::Status, EventRecord::StatusError);
    record.insert(EventRecord::Message, message);
    record.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    setEvent(record);
}

// Works on each selected item in two rounds: the first decides for every listed object whether and
// where it is written, the second creates the operations. Takes over the record and releases it
// through the event loop at the end.
void OperationManager::prepareDownload(Data* data, int kind)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    // Kept outside the item loop, so an answer meant for all files holds for the rest of the
    // request.
    int answer = NotAsked;
    const QString type = data->sourceSettings().value(QStringLiteral("CloudType")).toString();
    // For these two types the key gets exactly one leading slash, "a/b" becoming "/a/b"; for the
    // others the name is used unchanged.
    const bool keyWithSlash = type == NRQ::Cloud::TypeName::AzureBlob || type == NRQ::Cloud::TypeName::BackBlaze;
    // Cleaned so that it has no trailing slash, on which the prefix test further down relies; "/"
    // is the one exception.
    const QString target = QDir::cleanPath(data->targetPath());
    // Local paths planned in this request: two objects never share one.
    QMap<QString, QString> plannedPaths;

    for (const QPair<quint64, QString>& item : qAsConst(data->items())) {
        const QUuid globalId = data->globalId(item.second);
        if (isItemStopped(globalId)) {
            queue->finishItem(globalId);
            continue;
        }
        if (item.second.endsWith(QLatin1Char('/'))) {
            // For "box/docs/" the last two sections are "docs" and an empty one; removing the
            // slash between them leaves "docs".
            const QString name = item.second.section(QLatin1Char('/'), -2, -1).remove(QLatin1Char('/'));
            queue->setDownloadPath(data->targetPath() + QLatin1Char('/') + name, globalId);
        }

        CloudListing listing(globalId);
        listing.list(data->sourceSettings(), QList<QPair<quint64, QString>>{item}, QString());
        if (listing.failed()) {
            // A part of a folder would be reported as the whole of it.
            recordRefusal(item.second, kind, listing.errorMessage(), !item.second.endsWith(QLatin1Char('/')));
            queue->finishItem(globalId);
            continue;
        }
        quint64 total = listing.totalSize();

        // (cloud key, local path) -> record; cloud key -> operation id.
        QMap<QPair<QString, QString>, QJsonObject> plan;
        QMap<QString, QUuid> ids;
        bool rowClosed = false;
        for (const NRQ::Cloud::Api::ListingObject& object : qAsConst(listing.objects())) {
            // A stop during planning gives back the ids registered so far. If there were any, the
            // row counts as closed by that; if there were none, rowClosed stays false and
            // finishItem() is called below.
            if (isItemStopped(globalId)) {
                for (const QUuid& id : qAsConst(ids))
                    queue->unregisterOperation(globalId, id);
                rowClosed = !ids.isEmpty();
                plan.clear();
                ids.clear();
                break;
            }
            QJsonObject record = object.json();
            const quint64 size = object.size();
            const QString name = withoutDoubleSlashes(record.value(QStringLiteral("Name")).toString());
            record.insert(QStringLiteral("Name"), name);
            const QString key = keyWithSlash ? QLatin1Char('/') + withoutLeadingSlashes(name) : name;

            const QString relative = relativePath(name, data->sourcePath(), item.second);
            // Has to judge the relative path before cleanPath() sees it, because cleaning would
            // resolve "a/../b" to "b" and hide the step upwards.
            QString refusal = refusalOf(relative);
            QString local;
            if (refusal.isEmpty()) {
                local = QDir::cleanPath(target + QLatin1Char('/') + relative);
                // The added slash keeps "/target2/x" from passing as a path below "/target". For
                // the target "/" the prefix would be "//", which no cleaned path has, so there any
                // path longer than the root is accepted.
                if (!local.startsWith(target + QLatin1Char('/')) && !(target == QLatin1String("/") && local.size() > 1))
                    refusal = QStringLiteral("The object name leaves the target folder");
                else if (passesLink(target, local))
                    refusal = QStringLiteral("A folder on the way to the destination is a link");
                else if (name.endsWith(QLatin1Char('/')))
                    local += QLatin1Char('/');
            }
            // The same object reached through two selected items keeps its path; only a different
            // key is refused, since one file would overwrite the other.
            if (refusal.isEmpty() && plannedPaths.contains(local) && plannedPaths.value(local) != key)
                refusal = QStringLiteral("Another object has the same destination");
            if (!refusal.isEmpty()) {
                recordRefusal(name, kind, refusal, !name.endsWith(QLatin1Char('/')));
                // What is not transferred leaves the total, an empty object counting as 1. qMin()
                // keeps the unsigned value from wrapping below zero.
                total -= qMin<quint64>(total, size == 0 ? 1 : size);
                continue;
            }

            const QFileInfo existing(local);
            // exists() follows links and is false for a dangling one, so the link itself is tested
            // as well.
            const bool exists = existing.exists() || existing.isSymLink();
            // Replace and Skip hold for one object, so the question is put again for the next;
            // other answers stay in force. SkipAll passes over only objects that exist locally,
            // and new ones are still planned.
            if (answer == NotAsked || answer == Replace || answer == Skip)
                answer = askIfExists(local, exists);
            if (answer == Skip || (answer == SkipAll && exists)) {
                total -= qMin<quint64>(total, size == 0 ? 1 : size);
                continue;
            }
            plan.insert(qMakePair(key, local), record);
            plannedPaths.insert(local, key);
            const QUuid id = QUuid::createUuid();
            ids.insert(key, id);
            queue->registerOperation(globalId, id);
        }

        if (plan.isEmpty()) {
            if (!rowClosed)
                queue->finishItem(globalId);
            continue;
        }
        // Starts only after planning is complete, because total shrinks with each refused or
        // skipped object and the operations must get its final value.
        for (auto it = plan.cbegin(); it != plan.cend(); ++it) {
            if (isItemStopped(globalId)) {
                // Operations already enqueued keep their ids; those from this entry onwards will
                // not be made, so their ids are given back.
                for (auto rest = it; rest != plan.cend(); ++rest)
                    queue->unregisterOperation(globalId, ids.value(rest.key().first));
                break;
            }
            const QJsonValue sizeValue = it.value().value(QStringLiteral("Size"));
            // The size may come as a number or as text: 12 and "12" both give 12. A missing,
            // negative or unreadable value ends as 0.
            bool ok = sizeValue.isDouble() && sizeValue.toDouble() >= 0;
            quint64 size = ok ? static_cast<quint64>(sizeValue.toDouble()) : 0;
            if (sizeValue.isString())
                size = sizeValue.toString().toULongLong(&ok);
            auto* operation = new RestoreFileOperation(data->sourceSettings(), ids.value(it.key().first),
                                                       it.key().first, it.key().second,
                                                       ok ? static_cast<qint64>(size) : 0, it.value());
            operation->setGlobalId(globalId);
            operation->setSourceId(data->sourceId());
            operation->setTargetId(data->targetId());
            operation->setSize(static_cast<qint64>(total));
            // The source object is deleted only on the download's success signal. Making the
            // manager the context object drops the call if the manager is gone by then.
            if (kind == 1) {
                operation->setMove(true);
                // The download may be gone when the queued call runs: its item goes with the call.
                connect(operation, &Operation::successCloudOperation, this,
                        [this, globalId](QVariantMap config, QJsonObject object) {
                            cloudDeleteForMove(globalId, config, object);
                        },
                        Qt::QueuedConnection);
            }
            enqueueOperation(operation);
        }
    }
    data->deleteLater();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
