// S3 multipart upload: initiate, parts, part listing for resume, complete, abort, and the
// listing of the uploads begun and never completed nor aborted.

#include "S3/cloudamazons3like.h"
#include "S3/cloudamazons3likeprivate.h"
#include "S3/s3records.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Utility/bodydigest.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QUrlQuery>
#include <QXmlStreamWriter>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The quoted hex MD5 of `size` bytes from the device's position (the rest for a negative
// size), the position put back; empty for a null or one-way device.
QByteArray partETag(QIODevice* device, qint64 size)
{
    if (!device)
        return QByteArray();
    Utility::BodyDigest digest(Utility::BodyDigest::Md5);
    if (!digestRequestBody(device, size, digest))
        return QByteArray();
    return '"' + digest.result(Utility::BodyDigest::Md5).toHex() + '"';
}

const QByteArray ContentTypeHeader("Content-Type");

// The upload id as the query value: its text up to the first zero byte.
QString uploadIdText(const QByteArray& uploadId)
{
    const int zero = uploadId.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? uploadId : uploadId.left(zero));
}

QUrlQuery uploadIdQuery(const QByteArray& uploadId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("uploadId"), uploadIdText(uploadId));
    return query;
}

QByteArray completionDocument(const QList<QPair<quint64, QByteArray>>& parts)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("CompleteMultipartUpload"));
    for (const auto& part : parts) {
        writer.writeStartElement(QStringLiteral("Part"));
        writer.writeTextElement(QStringLiteral("PartNumber"), QString::number(part.first));
        writer.writeTextElement(QStringLiteral("ETag"), QString::fromUtf8(part.second));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return body;
}

// One page of the multipart upload listing: the uploads of the key and where the next
// page begins (both markers empty when none follows).
struct UploadsPage
{
    QList<IUnfinishedUploads::Upload> uploads;
    QString nextKey;
    QString nextUploadId;
};

// A time without a zone is UTC as written; invalid when it is missing or unreadable.
QDateTime initiatedTime(const QString& text)
{
    if (text.isEmpty())
        return QDateTime();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        NrqDebug("NRC").warning() << "Unfinished upload with an unreadable Initiated time:" << text;
        return QDateTime();
    }
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

UploadsPage readUploadsPage(const QByteArray& body, const QString& key)
{
    QDomDocument document;
    QString errorMessage;
    if (!S3Xml::parse(body, document, errorMessage)) {
        NrqDebug("NRC").warning() << "Unfinished upload listing is not XML:" << errorMessage;
        NrqDebug("NRC").infoH() << LogMask::body(body);
        throw Exception::InvalidData(
            body, QObject::tr("The list of unfinished uploads of %1 is not XML: %2").arg(key, errorMessage));
    }
    const QDomElement root = document.firstChildElement(QStringLiteral("ListMultipartUploadsResult"));
    if (root.isNull()) {
        // Any other document would pass for "nothing unfinished".
        NrqDebug("NRC").warning() << "Unfinished upload listing without ListMultipartUploadsResult:"
                                  << LogMask::body(body);
        throw Exception::InvalidData(
            body, QObject::tr("The list of unfinished uploads of %1 is not a ListMultipartUploadsResult document")
                      .arg(key));
    }

    UploadsPage page;
    QString lastKey;
    QString lastUploadId;
    for (QDomElement item = root.firstChildElement(QStringLiteral("Upload")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("Upload"))) {
        lastKey = S3Xml::childText(item, QStringLiteral("Key"));
        lastUploadId = S3Xml::childText(item, QStringLiteral("UploadId"));
        if (lastUploadId.isEmpty()) {
            // Such an upload could be neither aborted nor told apart from the others.
            NrqDebug("NRC").warning() << "Unfinished upload listing with an upload without UploadId:"
                                      << LogMask::body(body);
            throw Exception::InvalidData(
                body, QObject::tr("An unfinished upload of %1 in the provider's list has no UploadId").arg(lastKey));
        }
        // The prefix also finds longer keys.
        if (lastKey != key)
            continue;
        const QDateTime initiated = initiatedTime(S3Xml::childText(item, QStringLiteral("Initiated")));
        page.uploads.append({lastUploadId.toUtf8(), initiated});
    }

    const QString truncated = S3Xml::childText(root, QStringLiteral("IsTruncated"));
    if (truncated.compare(QLatin1String("true"), Qt::CaseInsensitive) != 0)
        return page;
    page.nextKey = S3Xml::childText(root, QStringLiteral("NextKeyMarker"));
    page.nextUploadId = S3Xml::childText(root, QStringLiteral("NextUploadIdMarker"));
    // Without the service's markers the next page begins after the last upload listed; a
    // key marker alone would skip the key's further uploads.
    if (page.nextKey.isEmpty())
        page.nextKey = lastKey;
    if (page.nextUploadId.isEmpty() && page.nextKey == lastKey)
        page.nextUploadId = lastUploadId;
    if (page.nextKey.isEmpty())
        throw Exception::InvalidData(
            body, QObject::tr("The list of unfinished uploads of %1 is cut short and names no next page").arg(key));
    return page;
}

} // namespace

QByteArray CloudAmazonS3Like::beginMultipartUpload(const QString& container, const QString& path,
                                                   const QVariantMap& metadata)
{
    CloudAmazonS3LikePrivate::Headers headers = m_d->header(metadata);
    if (!headers.contains(ContentTypeHeader))
        headers.insert(ContentTypeHeader, QByteArrayLiteral("binary/octet-stream"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("uploads"), QString());

    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->post(container, path, query, headers, true, QByteArray(), QUuid());

    QDomDocument document;
    QString errorMessage;
    if (!S3Xml::parse(reply.first, document, errorMessage))
        throw Exception::InvalidData(reply.first);
    const QByteArray uploadId =
        S3Xml::childText(document.firstChildElement(QStringLiteral("InitiateMultipartUploadResult")),
                         QStringLiteral("UploadId"))
            .toUtf8();
    if (uploadId.isEmpty()) {
        // Every later request of the upload would name no upload at all.
        NrqDebug("NRC").warning() << "Multipart upload reply without UploadId:" << LogMask::body(reply.first);
        throw Exception::InvalidData(reply.first);
    }
    NrqDebug("NRC").debug() << "UploadId:" << uploadId;
    return uploadId;
}

QJsonObject CloudAmazonS3Like::endMultipartUpload(const QString& container, const QString& path,
                                                  const QByteArray& uploadId,
                                                  const QList<QPair<quint64, QByteArray>>& parts)
{
    // The stream writer ends the document with one line feed.
    const QByteArray body = completionDocument(parts);
    CloudAmazonS3LikePrivate::Headers headers;
    headers.insert(ContentTypeHeader, QByteArrayLiteral("application/xml"));

    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->post(container, path, uploadIdQuery(uploadId), headers, true, body, QUuid());

    QDomDocument document;
    QString errorMessage;
    if (!S3Xml::parse(reply.first, document, errorMessage)) {
        NrqDebug("NRC").error() << "Invalid data:" << errorMessage;
        throw Exception::InvalidData(reply.first);
    }
    QDomElement result = document.firstChildElement(QStringLiteral("CompleteMultipartUploadResult"));
    // Some S3-compatible services name the element after the old SOAP response.
    if (result.isNull())
        result = document.firstChildElement(QStringLiteral("CompleteMultipartUploadResponse"));
    if (result.isNull()) {
        // S3 may answer 200 and still fail the completion: the object does not exist then.
        NrqDebug("NRC").error() << "Multipart upload not completed, reply:" << LogMask::body(reply.first);
        throw Exception::MultipartUploadError(
            reply.first, QObject::tr("The storage did not confirm the completion of the upload"));
    }
    return S3Xml::readListingObject(result).json();
}

QByteArray CloudAmazonS3Like::uploadMultipart(const QString& container, const QString& path,
                                              const QByteArray& uploadId, quint64 partNumber,
                                              const QByteArray& data, const QUuid& id)
{
    QSharedPointer<QIODevice> buffer(new QBuffer());
    static_cast<QBuffer*>(buffer.data())->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return uploadMultipart(container, path, uploadId, partNumber, buffer, data.size(), id);
}

QByteArray CloudAmazonS3Like::uploadMultipart(const QString& container, const QString& path,
                                              const QByteArray& uploadId, quint64 partNumber,
                                              QSharedPointer<QIODevice> device, qint64 size,
                                              const QUuid& id)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("partNumber"), QString::number(partNumber));
    query.addQueryItem(QStringLiteral("uploadId"), uploadIdText(uploadId));
    CloudAmazonS3LikePrivate::Headers headers;
    headers.insert(ContentTypeHeader, QByteArrayLiteral("x-application/octet-stream"));

    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->put(container, path, query, headers, true, device, size, id);
    const auto tag = reply.second.constFind(QByteArrayLiteral("etag"));
    if (tag == reply.second.constEnd())
        throw Exception::InvalidData(reply.first);
    return tag.value();
}

void CloudAmazonS3Like::abortMultipartUpload(const QString& container, const QString& path,
                                             const QByteArray& uploadId)
{
    CloudAmazonS3LikePrivate::Headers headers;
    try {
        m_d->delete_(container, path, uploadIdQuery(uploadId), headers, true);
    } catch (const Exception::NoContent&) {
        // 204 is how S3 confirms an abort.
    }
}

QJsonArray CloudAmazonS3Like::listPartsMultipart(const QString& container, const QString& path,
                                                 const QByteArray& uploadId, quint64& marker)
{
    NrqFullDebug trace("NRC",
                       QStringLiteral("virtual QJsonArray NRQ::Cloud::Api::CloudAmazonS3Like::"
                                      "listPartsMultipart(const QString&, const QString&, const "
                                      "QByteArray&, quint64&)"));
    const quint64 entryMarker = marker;
    // Every way out that does not name a next page ends the caller's paging.
    marker = 0;

    QUrlQuery query;
    if (entryMarker != 0)
        query.addQueryItem(QStringLiteral("part-number-marker"), QString::number(entryMarker));
    query.addQueryItem(QStringLiteral("uploadId"), uploadIdText(uploadId));
    CloudAmazonS3LikePrivate::Headers headers;
    QByteArray body;
    try {
        m_d->get(container, path, query, headers, true, body, QUuid());
    } catch (const Exception::MultipartInvalidUploadId& error) {
        NrqDebug("NRC").warning() << "CloudAmazonS3Like::listPartsMultipart:" << error.message();
        return QJsonArray();
    }

    QDomDocument document;
    QString errorMessage;
    if (!S3Xml::parse(body, document, errorMessage)) {
        NrqDebug("NRC").warning() << "Error parce response:" << errorMessage;
        NrqDebug("NRC").infoH() << LogMask::body(body);
        return QJsonArray();
    }

    QJsonArray page;
    // "ListPartsResult" as S3 names it; some S3 servers answer with "ListPartsResponse".
    const QDomElement root = document.documentElement();
    for (QDomElement part = root.firstChildElement(QStringLiteral("Part")); !part.isNull();
         part = part.nextSiblingElement(QStringLiteral("Part"))) {
        MultipartListPartObjectAmazon record;
        record.setEtag(S3Xml::childText(part, QStringLiteral("ETag")).toUtf8());
        record.setPartNumber(S3Xml::childText(part, QStringLiteral("PartNumber")).toULongLong());
        record.setSize(S3Xml::childText(part, QStringLiteral("Size")).toULongLong());
        page.append(record.json());
    }

    if (S3Xml::childText(root, QStringLiteral("IsTruncated")).toLower() != QLatin1String("false")
        && !root.firstChildElement(QStringLiteral("NextPartNumberMarker")).isNull()) {
        const quint64 next = S3Xml::childText(root, QStringLiteral("NextPartNumberMarker")).toULongLong();
        // Part numbers only grow: a marker that does not would fetch the same page for ever.
        if (next > entryMarker)
            marker = next;
        else if (next != 0)
            NrqDebug("NRC").warning() << "Part listing does not advance, marker:" << next;
    }
    return page;
}

QList<IUnfinishedUploads::Upload> CloudAmazonS3Like::unfinishedUploads(const QString& container,
                                                                     const QString& path)
{
    const QString key = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    QList<Upload> uploads;
    QString keyMarker;
    QString uploadIdMarker;
    for (;;) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("uploads"), QString());
        if (!keyMarker.isEmpty())
            query.addQueryItem(QStringLiteral("key-marker"), CloudAmazonS3LikePrivate::queryText(keyMarker));
        if (!uploadIdMarker.isEmpty())
            query.addQueryItem(QStringLiteral("upload-id-marker"),
                               CloudAmazonS3LikePrivate::queryText(uploadIdMarker));
        query.addQueryItem(QStringLiteral("prefix"), CloudAmazonS3LikePrivate::queryText(key));
        CloudAmazonS3LikePrivate::Headers headers;
        QByteArray body;
        m_d->get(container, QStringLiteral("/"), query, headers, true, body, QUuid());

        const UploadsPage page = readUploadsPage(body, key);
        uploads.append(page.uploads);
        if (page.nextKey.isEmpty())
            return uploads;
        if (page.nextKey == keyMarker && page.nextUploadId == uploadIdMarker) {
            // The same page again would be asked for ever.
            throw Exception::InvalidData(
                body, QObject::tr("The list of unfinished uploads of %1 names the page just read as the next one")
                          .arg(key));
        }
        keyMarker = page.nextKey;
        uploadIdMarker = page.nextUploadId;
    }
}

QPair<bool, QByteArray> CloudAmazonS3Like::checkUploadPart(quint64 partNumber,
                                                           const QJsonArray& parts,
                                                           const QByteArray& data)
{
    QSharedPointer<QIODevice> buffer(new QBuffer());
    static_cast<QBuffer*>(buffer.data())->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return checkUploadPart(partNumber, parts, buffer, data.size());
}

QPair<bool, QByteArray> CloudAmazonS3Like::checkUploadPart(quint64 partNumber,
                                                           const QJsonArray& parts,
                                                           QSharedPointer<QIODevice> device,
                                                           qint64 size)
{
    for (const QJsonValue& value : parts) {
        const MultipartListPartObject part(value.toObject());
        if (part.partNumber() != partNumber)
            continue;
        if (size < 0 || part.size() != static_cast<quint64>(size))
            return qMakePair(false, QByteArray());
        // A one-way device gives no tag: the part is then sent again.
        const QByteArray tag = partETag(device.data(), size);
        if (!tag.isEmpty() && part.eTag().toUpper() == tag.toUpper())
            return qMakePair(true, part.eTag());
        return qMakePair(false, QByteArray());
    }
    return qMakePair(false, QByteArray());
}

QByteArray CloudAmazonS3Like::calculateETag(QSharedPointer<QIODevice> device)
{
    return partETag(device.data(), -1);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
