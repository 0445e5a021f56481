// Buckets of an S3 account: create, remove, list.

#include "S3/cloudamazons3like.h"
#include "S3/cloudamazons3likeprivate.h"
#include "S3/s3records.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Records/containerparams.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QUrlQuery>
#include <QXmlStreamWriter>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

void logInvalidParams(const QJsonObject& params)
{
    NrqDebug("NRC").warning() << "Don't valide input params";
    NrqDebug("NRC").debug() << "params:"
                            << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
}

// A name that would step out of the bucket's place in the request path.
bool unsafeBucketName(const QString& name)
{
    return name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..");
}

} // namespace

namespace S3Xml {

QByteArray createBucketBody(const QString& region)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("CreateBucketConfiguration"));
    writer.writeTextElement(QStringLiteral("LocationConstraint"), region);
    writer.writeEndElement();
    writer.writeEndDocument();
    return body;
}

} // namespace S3Xml

bool CloudAmazonS3Like::createContainers(const QJsonObject& params)
{
    const ContainerParams::AmazonS3Like bucket(params);
    if (bucket.isValid() && unsafeBucketName(bucket.name())) {
        logInvalidParams(params);
        return false;
    }
    CloudAmazonS3LikePrivate::Headers headers;
    const QSharedPointer<Info::AmazonS3Like> record = m_d->cloudInfo();
    if (record && record->supportRegions()) {
        if (!bucket.isValid() || !bucket.useRegion()) {
            logInvalidParams(params);
            return false;
        }
        m_d->setRegion(bucket.region());
        m_d->put(bucket.name(), QStringLiteral("/"), QUrlQuery(), headers, true,
                 S3Xml::createBucketBody(bucket.region()), QUuid());
        return true;
    }
    if (!bucket.isValid()) {
        logInvalidParams(params);
        return false;
    }
    m_d->put(bucket.name(), QStringLiteral("/"), QUrlQuery(), headers, false, QByteArray(), QUuid());
    return true;
}

bool CloudAmazonS3Like::removeContainers(const QString& name)
{
    if (name.isEmpty() || unsafeBucketName(name))
        return false;
    CloudAmazonS3LikePrivate::Headers headers;
    try {
        m_d->delete_(name, QStringLiteral("/"), QUrlQuery(), headers, true);
    } catch (const Exception::NoContent&) {
        // 204 is how S3 confirms a removed bucket.
    }
    return true;
}

QJsonDocument CloudAmazonS3Like::containers()
{
    CloudAmazonS3LikePrivate::Headers headers;
    QByteArray body;
    m_d->get(QString(), QStringLiteral("/"), QUrlQuery(), headers, false, body, QUuid());

    const QDomDocument document =
        S3Xml::requireDocument(body, "error on result content format:", "content:");

    const QDomElement root = document.firstChildElement(QStringLiteral("ListAllMyBucketsResult"));
    if (root.isNull()) {
        // Any other document would pass for an account without buckets.
        NrqDebug("NRC").warning() << "Bucket list reply without ListAllMyBucketsResult:"
                                  << LogMask::body(body);
        throw Exception::InvalidData(body);
    }
    QJsonArray result;
    const QDomElement buckets = root.firstChildElement(QStringLiteral("Buckets"));
    for (QDomElement bucket = buckets.firstChildElement(QStringLiteral("Bucket")); !bucket.isNull();
         bucket = bucket.nextSiblingElement(QStringLiteral("Bucket"))) {
        QJsonObject entry;
        entry.insert(QStringLiteral("Name"), S3Xml::childText(bucket, QStringLiteral("Name")));
        entry.insert(QStringLiteral("CreationDate"),
                     S3Xml::childText(bucket, QStringLiteral("CreationDate")));
        result.append(entry);
    }
    return QJsonDocument(result);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
