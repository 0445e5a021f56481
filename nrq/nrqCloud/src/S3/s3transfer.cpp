// Single-request transfers of S3 objects: upload, whole and ranged download, signed links.

#include "S3/cloudamazons3like.h"
#include "S3/cloudamazons3likeprivate.h"
#include "S3/s3records.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/httpobjectversion.h"
#include "Log/nrqdebug.h"

#include <QIODevice>
#include <QObject>
#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The checks and the inserts below use one spelling of each name, so a default lands under the
// very key that was looked up.
const QByteArray ContentTypeHeader("Content-Type");
const QByteArray ContentLengthHeader("Content-Length");
const QByteArray DefaultContentType("binary/octet-stream");

// Both upload() overloads end here. The record is put together from what was sent and the headers
// of the reply, so no second request asks the service about the new object.
QJsonObject uploadRecord(const QString& path, qint64 size,
                         const CloudAmazonS3LikePrivate::Headers& responseHeaders)
{
    ListingObjectAmazon record;
    // The name is the path as given: a round trip through URL parsing would turn a "%"
    // of the name into "%25" and decode escapes the name really holds.
    record.setName(path);
    // The size must not be negative: the cast would turn -1 into 18446744073709551615.
    record.setSize(static_cast<quint64>(size));
    // The lookup uses the lower-case name, so it depends on the reply headers being keyed that
    // way; without such a key an empty tag is recorded.
    record.setEtag(responseHeaders.value(QByteArrayLiteral("etag")));
    return record.json();
}

// A download needs somewhere to put the bytes; silently skipping it would look like success.
void requireWritable(const QIODevice& device, const QString& path)
{
    // Both download() overloads that write to a device call this first, so an unusable target
    // raises an exception before a request goes out.
    if (!device.isWritable()) {
        NrqDebug("NRC").warning() << "Download target is not open for writing, object:" << path;
        throw Exception::CreateDestinationFileError(
            QByteArray(), QObject::tr("The download target is not open for writing"), path);
    }
}

CloudAmazonS3LikePrivate::Headers rangeHeader(qint64 position, qint64 extent)
{
    if (position < 0 || extent < 0)
        throw Exception::InvalidArgument(QByteArray(),
                                         QObject::tr("A download range cannot be negative"),
                                         QStringLiteral("Range"));
    CloudAmazonS3LikePrivate::Headers headers;
    // HTTP counts both ends of a range in. Position 100 and extent 49 give "bytes=100-149", which
    // is fifty bytes, so extent is the distance to the last byte. Extent 0 asks for a single byte.
    headers.insert(QByteArrayLiteral("Range"),
                   QStringLiteral("bytes=%1-%2").arg(position).arg(position + extent).toLatin1());
    return headers;
}

} // namespace

QJsonObject CloudAmazonS3Like::upload(const QString& container, const QString& path,
                                      const QVariantMap& metadata, const QByteArray& data,
                                      const QUuid& id)
{
    // Headers from the metadata come first, so the steps below can see what the caller has already
    // settled.
    CloudAmazonS3LikePrivate::Headers headers = m_d->header(metadata);
    // A content type from the metadata wins; the default only fills the gap.
    if (!headers.contains(ContentTypeHeader))
        headers.insert(ContentTypeHeader, DefaultContentType);
    // This comes after the metadata and replaces a length found there, so the announced length is
    // the number of bytes in data.
    headers.insert(ContentLengthHeader, QByteArray::number(data.size()));
    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->put(container, path, QUrlQuery(), headers, true, data, id);
    return uploadRecord(path, data.size(), reply.second);
}

// Unlike the overload for bytes in memory, this one has to be told the length. The caller's size
// goes into the header, into put() and into the returned record, so it must match what the device
// is to deliver.
QJsonObject CloudAmazonS3Like::upload(const QString& container, const QString& path,
                                      const QVariantMap& metadata, QSharedPointer<QIODevice> device,
                                      qint64 size, const QUuid& id)
{
    CloudAmazonS3LikePrivate::Headers headers = m_d->header(metadata);
    if (!headers.contains(ContentTypeHeader))
        headers.insert(ContentTypeHeader, DefaultContentType);
    headers.insert(ContentLengthHeader, QByteArray::number(size));
    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->put(container, path, QUrlQuery(), headers, true, device, size, id);
    return uploadRecord(path, size, reply.second);
}

// metadata works in both directions: pin() takes it into account while the request is being built,
// and the reply then replaces it. If get() throws, that replacement does not happen.
void CloudAmazonS3Like::download(const QString& container, const QString& path, QIODevice& device,
                                 QVariantMap& metadata, const QUuid& id)
{
    requireWritable(device, path);
    CloudAmazonS3LikePrivate::Headers headers;
    HttpObjectVersion::pin(headers, metadata);
    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->get(container, path, QUrlQuery(), headers, true, &device, id);
    metadata = m_d->metaDataFromHeader(reply.second);
    // This has to follow the assignment above, which replaces the whole map and would wipe out
    // anything recorded earlier.
    HttpObjectVersion::record(metadata, reply.second);
}

QByteArray CloudAmazonS3Like::download(const QString& container, const QString& path,
                                       qint64 position, qint64 extent, QVariantMap& metadata,
                                       const QUuid& id)
{
    // The range is checked first, so a negative value ends the call before a request is made and
    // before metadata changes.
    CloudAmazonS3LikePrivate::Headers headers = rangeHeader(position, extent);
    HttpObjectVersion::pin(headers, metadata);
    // get() fills this through a reference; when it throws, bytes received so far go away with the
    // call.
    QByteArray body;
    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->get(container, path, QUrlQuery(), headers, true, body, id);
    metadata = m_d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
    return body;
}

void CloudAmazonS3Like::download(const QString& container, const QString& path, qint64 position,
                                 qint64 extent, QIODevice& device, QVariantMap& metadata,
                                 const QUuid& id)
{
    // The target is checked before the range, so a call with both a closed device and a negative
    // position reports the device.
    requireWritable(device, path);
    CloudAmazonS3LikePrivate::Headers headers = rangeHeader(position, extent);
    HttpObjectVersion::pin(headers, metadata);
    const CloudAmazonS3LikePrivate::Reply reply =
        m_d->get(container, path, QUrlQuery(), headers, true, &device, id);
    metadata = m_d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
}

QMap<QByteArray, QByteArray> CloudAmazonS3Like::header(const QString&, const QString&)
{
    return QMap<QByteArray, QByteArray>();
}

void CloudAmazonS3Like::setHeader(const QString&, const QString&, const QMap<QByteArray, QByteArray>&)
{
}

QString CloudAmazonS3Like::signUrl(const QString& container, const QString& path, bool useSsl,
                                   const QDateTime& expires)
{
    // The values are passed on as given, so a check of the expiry time has to happen in the
    // private class.
    return m_d->signUrl(container, path, useSsl, expires);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
