// Single-request transfers of Google objects: upload with metadata, whole and ranged
// download, deletion.

#include "Google/cloudgooglestorage.h"
#include "Google/cloudgooglestorageprivate.h"
#include "Google/googleheaders.h"
#include "Google/googlerecords.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/httpobjectversion.h"
#include "Foundation/Records/listingobject.h"
#include "Log/nrqdebug.h"

#include <QIODevice>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

using Headers = CloudGoogleStoragePrivate::Headers;

Headers downloadHeaders()
{
    Headers headers;
    headers.insert(GoogleHeader::AcceptEncoding, QByteArrayLiteral("gzip"));
    return headers;
}

Headers rangeHeaders(qint64 position, qint64 extent)
{
    if (position < 0 || extent < 0)
        throw Exception::InvalidArgument(QByteArray(), QObject::tr("A download range cannot be negative"),
                                         QStringLiteral("Range"));
    Headers headers = downloadHeaders();
    headers.insert(GoogleHeader::Range, "bytes=" + QByteArray::number(position) + '-'
                                            + QByteArray::number(position + extent));
    return headers;
}

// Reporting success for a download that could not be written would lose the object's bytes.
void requireWritable(const QIODevice& device, const QString& path)
{
    if (!device.isWritable()) {
        NrqDebug("NRC").error() << "Download destination is not writable, path:" << path;
        throw Exception::DataWritingError(QObject::tr("The download destination is not writable"));
    }
}

} // namespace

QJsonObject CloudGoogleStorage::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                       const QByteArray& data, const QUuid& id)
{
    Headers headers = d->header(metadata);
    const CloudGoogleStoragePrivate::Reply reply = d->put(container, path, QUrlQuery(), headers, data, id);
    return uploadResultObject(path, data.size(), reply.second);
}

QJsonObject CloudGoogleStorage::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id)
{
    Headers headers = d->header(metadata);
    const CloudGoogleStoragePrivate::Reply reply = d->put(container, path, QUrlQuery(), headers, device, size, id);
    return uploadResultObject(path, size, reply.second);
}

void CloudGoogleStorage::download(const QString& container, const QString& path, QIODevice& device,
                                  QVariantMap& metadata, const QUuid& id)
{
    requireWritable(device, path);
    Headers headers = downloadHeaders();
    HttpObjectVersion::pin(headers, metadata);
    const CloudGoogleStoragePrivate::Reply reply = d->get(container, path, QUrlQuery(), headers, &device, id);
    metadata = d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
}

QByteArray CloudGoogleStorage::download(const QString& container, const QString& path, qint64 position,
                                        qint64 extent, QVariantMap& metadata, const QUuid& id)
{
    Headers headers = rangeHeaders(position, extent);
    HttpObjectVersion::pin(headers, metadata);
    QByteArray body;
    const CloudGoogleStoragePrivate::Reply reply = d->get(container, path, QUrlQuery(), headers, body, id);
    metadata = d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
    return body;
}

void CloudGoogleStorage::download(const QString& container, const QString& path, qint64 position, qint64 extent,
                                  QIODevice& device, QVariantMap& metadata, const QUuid& id)
{
    requireWritable(device, path);
    Headers headers = rangeHeaders(position, extent);
    HttpObjectVersion::pin(headers, metadata);
    const CloudGoogleStoragePrivate::Reply reply = d->get(container, path, QUrlQuery(), headers, &device, id);
    metadata = d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
}

bool CloudGoogleStorage::delete_(const QString& container, const QJsonObject& object)
{
    QString path = ListingObject(object).name();
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    Headers headers;
    try {
        d->delete_(container, path, QUrlQuery(), headers);
    } catch (const Exception::NoContent&) {
        // 204 is the service's success; a missing object (404 NoSuchKey) is as good as deleted.
    }
    return true;
}

QJsonArray CloudGoogleStorage::delete_(const QString&, const QJsonArray&)
{
    throw Exception::UnsupportedOperation();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
