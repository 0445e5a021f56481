// Buckets: listing and creation.

#include "B2/cloudbackblaze.h"

#include "B2/backblazebucket.h"
#include "B2/b2retryloop.h"
#include "B2/cloudbackblazeprivate.h"
#include "Foundation/Records/containerparams.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

using Permission = Exception::PermissionError;

// Lists the account's buckets and creates new ones through JSON calls to B2. Both operations run
// in a B2RetryLoop whose body authorizes, checks the key's capability and only then sends the
// call, so a repeated pass goes through all three steps again. Listing leaves out snapshot buckets
// and throws once its attempts are used up, while creation reports that outcome as false.
QJsonDocument CloudBackBlaze::containers()
{
    QJsonArray result;
    B2RetryLoop loop(*d, Permission::Read);
    const bool done = loop.run([&] {
        const CloudBackBlazePrivate::Headers headers = d->header();
        d->ensureAuthorized(QString());
        d->requireCapability(CloudBackBlazePrivate::listBuckets, "ListBuckets", Permission::Read);
        const QJsonObject body{{QStringLiteral("accountId"), QString::fromUtf8(d->accountId())}};
        const QJsonObject reply = d->callApi("b2_list_buckets", headers, body).object();

        // A repeated pass starts from an empty array, so entries of an earlier pass cannot appear
        // twice.
        result = QJsonArray();
        for (const QJsonValue& value : reply.value(QStringLiteral("buckets")).toArray()) {
            const QJsonObject bucket = value.toObject();
            const QString name = bucket.value(QStringLiteral("bucketName")).toString();
            if (bucket.value(QStringLiteral("bucketType")).toString() == QLatin1String("snapshot")) {
                NrqDebug("NRC").infoH() << "B2 Buckets, skipped bucket:" << name << "it's \"snapshot\"";
                continue;
            }
            // Name is the container text built from bucket name and id, not the bare name: delete_
            // gets the bucket id back out of the container string it is given.
            const BackBlazeBucket listed(name, bucket.value(QStringLiteral("bucketId")).toString());
            result.append(QJsonObject{{QStringLiteral("Name"), listed.container()}});
        }
    });
    if (!done)
        loop.throwExhausted();
    return QJsonDocument(result);
}

bool CloudBackBlaze::createContainers(const QJsonObject& params)
{
    const ContainerParams::BackBlaze bucket(params);
    // Invalid parameters end here with false, before any request is sent.
    if (!bucket.isValid())
        return false;
    B2RetryLoop loop(*d, Permission::Write);
    return loop.run([&] {
        const CloudBackBlazePrivate::Headers headers = d->header();
        d->ensureAuthorized(QString());
        d->requireCapability(CloudBackBlazePrivate::writeBuckets, "WriteBuckets", Permission::Write);
        const QJsonObject body{{QStringLiteral("accountId"), QString::fromUtf8(d->accountId())},
                               {QStringLiteral("bucketName"), bucket.name()},
                               {QStringLiteral("bucketType"), bucket.accessType()}};
        // The reply is not read: a call that returns without throwing counts as success.
        d->callApi("b2_create_bucket", headers, body);
    });
}

bool CloudBackBlaze::removeContainers(const QString& name)
{
    Q_UNUSED(name)
    return false;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
