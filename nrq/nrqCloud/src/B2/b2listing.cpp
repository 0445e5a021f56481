// File listing: one page of b2_list_file_names.

#include "B2/cloudbackblaze.h"

#include "B2/backblazebucket.h"
#include "B2/b2filename.h"
#include "B2/b2records.h"
#include "B2/b2retryloop.h"
#include "B2/cloudbackblazeprivate.h"

namespace NRQ {
namespace Cloud {
namespace Api {

using Permission = Exception::PermissionError;

// Fetches one page and returns it as an array of listing records. The marker is both input and
// output: the caller passes back what it received to get the next page, and an empty marker after
// the call means there are no more.
QJsonDocument CloudBackBlaze::listing(const QString& container, const QString& prefix, QString& marker,
                                      const QString& delimiter, ushort maxCount)
{
    const BackBlazeBucket bucket(container);
    QJsonArray result;
    QString next;
    B2RetryLoop loop(*d, Permission::List);
    const bool done = loop.run([&] {
        const CloudBackBlazePrivate::Headers headers = d->header();
        QJsonObject body{{QStringLiteral("bucketId"), bucket.bucketId},
                         {QStringLiteral("maxFileCount"), int(maxCount)}};
        if (!delimiter.isEmpty())
            body.insert(QStringLiteral("delimiter"), delimiter);
        if (!prefix.isEmpty())
            body.insert(QStringLiteral("prefix"), b2FileName(prefix));
        // Every pass reads the caller's marker, which stays unchanged until the loop succeeds, so
        // a repeat asks for the same page.
        if (!marker.isEmpty())
            body.insert(QStringLiteral("startFileName"), marker);
        d->ensureAuthorized(bucket.bucketName);
        d->requireCapability(CloudBackBlazePrivate::listFiles, "ListFiles", Permission::List);
        const QJsonObject reply = d->callApi("b2_list_file_names", headers, body).object();

        // Each pass fills a fresh array, so a page never holds records of an earlier pass.
        result = QJsonArray();
        for (const QJsonValue& file : reply.value(QStringLiteral("files")).toArray())
            result.append(ListingObjectBackBlaze(file.toObject()).json());
        const QJsonValue nextName = reply.value(QStringLiteral("nextFileName"));
        // On the last page B2 sends null here, which becomes the empty marker.
        next = nextName.isString() ? nextName.toString() : QString();
    });
    if (!done)
        loop.throwExhausted();
    // Set only after success; when the call throws, the caller still holds the marker of the
    // failed page and can ask again.
    marker = next;
    return QJsonDocument(result);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
