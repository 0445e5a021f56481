// Deletion: B2 keeps a version per upload, so deleting a file removes its versions.

#include "B2/cloudbackblaze.h"

#include "B2/backblazebucket.h"
#include "B2/b2filename.h"
#include "B2/b2retryloop.h"
#include "B2/cloudbackblazeprivate.h"
#include "Foundation/Records/listingobject.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

using Permission = Exception::PermissionError;

// Deletes a file by removing first the version the caller named and then, if the key may list
// files, the other versions stored under exactly that name. The listing is read in pages, and each
// match is deleted as its page is walked. The whole sequence runs in a retry loop, with a flag
// kept outside the loop body to remember that the named version is already gone. Folder records
// succeed without a request, and arrays of objects are refused.
void CloudBackBlaze::deleteVersion(const QString& fileName, const QByteArray& fileId)
{
    const QJsonObject body{{QStringLiteral("fileName"), fileName}, {QStringLiteral("fileId"), QString::fromUtf8(fileId)}};
    d->callApi("b2_delete_file_version", d->header(), body);
}

void CloudBackBlaze::deleteEveryVersion(const QString& bucketId, const QString& fileName)
{
    // Name and id together form the page cursor. It is local, so a repeated pass lists from the
    // beginning again.
    QString startName = fileName;
    QString startId;
    for (;;) {
        QJsonObject body{{QStringLiteral("bucketId"), bucketId},
                         {QStringLiteral("startFileName"), startName},
                         {QStringLiteral("prefix"), fileName},
                         {QStringLiteral("maxFileCount"), 100}};
        // The first page has no id to start from; only later pages continue at a given version.
        if (!startId.isEmpty())
            body.insert(QStringLiteral("startFileId"), startId);
        const QJsonObject reply = d->callApi("b2_list_file_versions", d->header(), body).object();
        for (const QJsonValue& value : reply.value(QStringLiteral("files")).toArray()) {
            const QJsonObject version = value.toObject();
            // The prefix also finds longer names ("a.txt.old" for "a.txt").
            if (version.value(QStringLiteral("fileName")).toString() == fileName)
                deleteVersion(fileName, version.value(QStringLiteral("fileId")).toString().toUtf8());
        }
        const QString nextName = reply.value(QStringLiteral("nextFileName")).toString();
        const QString nextId = reply.value(QStringLiteral("nextFileId")).toString();
        // The loop ends when the next page starts at another name, when there is no next page
        // (both fields read as empty), or when the cursor did not move, which would otherwise loop
        // forever. With 250 versions the pages hold 100, 100 and 50, and the third ends it.
        if (nextName != fileName || nextId.isEmpty() || nextId == startId)
            return;
        startName = nextName;
        startId = nextId;
    }
}

bool CloudBackBlaze::delete_(const QString& container, const QJsonObject& object)
{
    const BackBlazeBucket bucket(container);
    const ListingObject record(object);
    if (record.isFolder()) {
        NrqDebug("NRC").debug() << "B2 keeps no folder objects, nothing to delete:" << record.name();
        return true;
    }
    const QString fileName = b2FileName(record.name());
    const QByteArray fileId = record.fileId();
    // A repeated pass must not ask again for the version already gone.
    bool namedGone = fileId.isEmpty();

    B2RetryLoop loop(*d, Permission::Delete);
    return loop.run([&] {
        d->ensureAuthorized(bucket.bucketName);
        d->requireCapability(CloudBackBlazePrivate::deleteFiles, "DeleteFiles", Permission::Delete);
        if (!namedGone) {
            deleteVersion(fileName, fileId);
            // Set only after the call returned, so a pass that failed in it tries the named
            // version again.
            namedGone = true;
        }
        if (d->checkCapabilities(CloudBackBlazePrivate::listFiles))
            deleteEveryVersion(bucket.bucketId, fileName);
        else if (fileId.isEmpty())
            deleteVersion(fileName, QByteArray());
        else
            NrqDebug("NRC").warning() << "B2 key cannot list files: older versions of the file may remain:"
                                      << fileName;
    });
}

// Throws for an empty array too; objects are deleted one at a time through the overload above.
QJsonArray CloudBackBlaze::delete_(const QString& container, const QJsonArray& objects)
{
    Q_UNUSED(container)
    Q_UNUSED(objects)
    throw Exception::UnsupportedOperation();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
