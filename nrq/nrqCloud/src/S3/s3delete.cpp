// Deletion of S3 objects: one per request, or many in one multi-object delete.

#include "S3/cloudamazons3like.h"
#include "S3/cloudamazons3likeprivate.h"
#include "S3/s3records.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Utility/bodydigest.h"
#include "Log/nrqdebug.h"

#include <QUrlQuery>
#include <QXmlStreamWriter>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

QString objectKey(const QJsonObject& object)
{
    const ListingObject entry(object);
    QString key = entry.name();
    if (entry.isFolder() && !key.endsWith(QLatin1Char('/')))
        key.append(QLatin1Char('/'));
    return key;
}

QByteArray deleteBody(const QJsonArray& objects)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("Delete"));
    writer.writeTextElement(QStringLiteral("Quiet"), QStringLiteral("true"));
    for (const QJsonValue& value : objects) {
        QString key = objectKey(value.toObject());
        if (key.startsWith(QLatin1Char('/')))
            key.remove(0, 1);
        writer.writeStartElement(QStringLiteral("Object"));
        writer.writeTextElement(QStringLiteral("Key"), key);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return body;
}

MultipleDeleteErrorObject::Code deleteErrorCode(const QString& word)
{
    if (word == QLatin1String("AccessDenied"))
        return MultipleDeleteErrorObject::AccessDenied;
    if (word == QLatin1String("InternalError"))
        return MultipleDeleteErrorObject::InternalError;
    return MultipleDeleteErrorObject::OtherError;
}

} // namespace

bool CloudAmazonS3Like::delete_(const QString& container, const QJsonObject& object)
{
    QString path = objectKey(object);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    CloudAmazonS3LikePrivate::Headers headers;
    try {
        m_d->delete_(container, path, QUrlQuery(), headers, true);
    } catch (const Exception::NoContent&) {
        // 204, or an object that is already gone: either way it is deleted.
    }
    return true;
}

QJsonArray CloudAmazonS3Like::delete_(const QString&, const QJsonArray&)
{
    throw Exception::UnsupportedOperation();
}

QJsonArray CloudAmazonS3Like::deleteMultiple(const QString& container, const QJsonArray& objects)
{
    // S3 refuses a Delete without Object as malformed; deleting nothing needs no request.
    if (objects.isEmpty())
        return QJsonArray();
    const QByteArray body = deleteBody(objects);
    CloudAmazonS3LikePrivate::Headers headers;
    headers.insert(QByteArrayLiteral("Content-MD5"),
                   Utility::BodyDigest::hash(body, Utility::BodyDigest::Md5).toBase64());
    headers.insert(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("plain/text"));
    headers.insert(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("delete"), QString());

    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->post(container, QStringLiteral("/"), query, headers, true, body, QUuid());

    const QDomDocument document = S3Xml::requireDocument(reply.first, "Error parce response:");

    QJsonArray result;
    const QDomElement root = document.firstChildElement(QStringLiteral("DeleteResult"));
    if (root.isNull()) {
        // Without the result nothing says which objects are gone.
        NrqDebug("NRC").warning() << "Batch delete reply without DeleteResult:" << LogMask::body(reply.first);
        throw Exception::InvalidData(reply.first);
    }
    for (QDomElement error = root.firstChildElement(QStringLiteral("Error")); !error.isNull();
         error = error.nextSiblingElement(QStringLiteral("Error"))) {
        AmazonS3MultipleDeleteErrorObject record;
        record.setName(S3Xml::childText(error, QStringLiteral("Key")));
        record.setMessage(S3Xml::childText(error, QStringLiteral("Message")));
        record.setCode(deleteErrorCode(S3Xml::childText(error, QStringLiteral("Code"))));
        result.append(record.json());
    }
    return result;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
