// Buckets of a Google Cloud Storage account: creation with location and storage class,
// removal and the list of the account's (or the project's) buckets.

#include "Google/cloudgooglestorage.h"
#include "Google/cloudgooglestorageprivate.h"
#include "Google/googlexml.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Records/containerparams.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QJsonArray>
#include <QXmlStreamWriter>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The XML body of a bucket creation, without line breaks or indentation: region "EU" and storage
// type "NEARLINE" give CreateBucketConfiguration holding LocationConstraint EU, then StorageClass
// NEARLINE. Both elements are written even when a value is empty, and the writer escapes
// characters that are special in XML.
QByteArray bucketConfiguration(const ContainerParams::GoogleStorage& params)
{
    QByteArray body;
    // The buffer writes straight into body, so body must be declared first and outlive it.
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(false);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("CreateBucketConfiguration"));
    writer.writeTextElement(QStringLiteral("LocationConstraint"), params.region());
    writer.writeTextElement(QStringLiteral("StorageClass"), params.storageType());
    writer.writeEndElement();
    writer.writeEndDocument();
    return body;
}

} // namespace

// False means only that the parameters failed isValid() and no request was sent. The reply of put
// is not looked at, so a refusal by the service has to arrive as an exception from put, and true
// rests on that.
bool CloudGoogleStorage::createContainers(const QJsonObject& params)
{
    const ContainerParams::GoogleStorage bucket(params);
    if (!bucket.isValid()) {
        NrqDebug("NRC").warning() << "Don't valide input params";
        NrqDebug("NRC").debug() << "params:" << QJsonDocument(params).toJson(QJsonDocument::Indented);
        return false;
    }
    CloudGoogleStoragePrivate::Headers headers;
    d->put(bucket.name(), QStringLiteral("/"), QUrlQuery(), headers, bucketConfiguration(bucket), QUuid());
    return true;
}

// True is the only value returned; a failed removal leaves as an exception. NoContent needs its
// code checked because the error mapping also throws it with 404 for a missing key, and that one
// must reach the caller.
bool CloudGoogleStorage::removeContainers(const QString& name)
{
    CloudGoogleStoragePrivate::Headers headers;
    try {
        d->delete_(name, QStringLiteral("/"), QUrlQuery(), headers);
    } catch (const Exception::NoContent& answer) {
        // The service answers a removed bucket with 204, which the engine's DELETE does not count.
        if (answer.code() != 204)
            throw;
    }
    return true;
}

QJsonDocument CloudGoogleStorage::containers()
{
    CloudGoogleStoragePrivate::Headers headers;
    QByteArray body;
    // The empty bucket name makes the resource "/" alone, which addresses the account's bucket
    // list instead of one bucket.
    d->get(QString(), QStringLiteral("/"), QUrlQuery(), headers, body, QUuid());
    const QDomDocument document = GoogleXml::requireDocument(body);

    QJsonArray buckets;
    // A missing element gives a null QDomElement, whose children are null too, so a reply without
    // Buckets skips the loop and yields an empty array.
    const QDomElement list = document.firstChildElement(QStringLiteral("ListAllMyBucketsResult"))
                                 .firstChildElement(QStringLiteral("Buckets"));
    for (QDomElement bucket = list.firstChildElement(QStringLiteral("Bucket")); !bucket.isNull();
         bucket = bucket.nextSiblingElement(QStringLiteral("Bucket"))) {
        QJsonObject entry;
        entry.insert(QStringLiteral("Name"), GoogleXml::childText(bucket, QStringLiteral("Name")));
        // The date stays the text the service sent; it is neither parsed nor converted to local
        // time.
        entry.insert(QStringLiteral("CreationDate"), GoogleXml::childText(bucket, QStringLiteral("CreationDate")));
        buckets.append(entry);
    }
    return QJsonDocument(buckets);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
