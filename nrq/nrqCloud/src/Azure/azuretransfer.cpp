// Single-request transfers of Azure blobs: upload with metadata and access tier, whole
// and ranged download, deletion.

#include "Azure/azurerecords.h"
#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"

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

const QByteArray BlobTypeHeader("x-ms-blob-type");
const QByteArray BlockBlob("BlockBlob");
const QByteArray ContentLengthHeader("Content-Length");

// Starts from the metadata headers that header() recognises, so metadata keys it does not know are
// not sent. The blob type is added after them because the service requires it when a blob is
// created by a single PUT.
CloudAzureBlobPrivate::Headers uploadHeaders(const CloudAzureBlobPrivate& d, const QVariantMap& metadata,
                                             qint64 size)
{
    CloudAzureBlobPrivate::Headers headers = d.header(metadata);
    headers.insert(BlobTypeHeader, BlockBlob);
    // An empty blob gets no Content-Length entry, because for the service version used here the
    // string to sign must show a zero length as an empty line and not as "0". The put() that
    // follows applies the same rule.
    if (size != 0)
        headers.insert(ContentLengthHeader, QByteArray::number(size));
    return headers;
}

// Builds an inclusive range: extent is the distance from the first byte to the last, not a byte
// count. Position 100 with extent 50 gives "bytes=100-150", which is 51 bytes; position 0 with
// extent 0 asks for exactly one byte.
CloudAzureBlobPrivate::Headers rangeHeader(qint64 position, qint64 extent)
{
    // Refused before a request exists, since a minus sign would change the meaning of the range
    // text or make it malformed.
    if (position < 0 || extent < 0)
        throw Exception::InvalidArgument(QByteArray(), QObject::tr("A download range cannot be negative"),
                                         QStringLiteral("x-ms-range"));
    CloudAzureBlobPrivate::Headers headers;
    headers.insert(QByteArrayLiteral("x-ms-range"),
                   QStringLiteral("bytes=%1-%2").arg(position).arg(position + extent).toLatin1());
    return headers;
}

// Default, like a value outside the enumeration, ends in an empty name, which setBlobTier() takes
// as "send no tier request".
QByteArray tierName(CloudAzureBlob::StorageClass tier)
{
    switch (tier) {
    case CloudAzureBlob::Hot: return QByteArrayLiteral("Hot");
    case CloudAzureBlob::Cool: return QByteArrayLiteral("Cool");
    case CloudAzureBlob::Archive: return QByteArrayLiteral("Archive");
    case CloudAzureBlob::Default: break;
    }
    return QByteArray();
}

} // namespace

// Two requests in a fixed order: the blob has to exist before its tier can be set. If the tier
// request throws, the blob is already stored although the caller gets no result object.
QJsonObject CloudAzureBlob::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                   const QByteArray& data, const QUuid& id)
{
    CloudAzureBlobPrivate::Headers headers = uploadHeaders(*d, metadata, data.size());
    const CloudAzureBlobPrivate::Reply reply = d->put(container, path, QUrlQuery(), headers, data, id);
    setBlobTier(container, path, d->storageClass());
    return uploadResultObject(path, static_cast<quint64>(data.size()), reply.second);
}

QJsonObject CloudAzureBlob::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                   QSharedPointer<QIODevice> device, qint64 size, const QUuid& id)
{
    CloudAzureBlobPrivate::Headers headers = uploadHeaders(*d, metadata, size);
    const CloudAzureBlobPrivate::Reply reply = d->put(container, path, QUrlQuery(), headers, device, size, id);
    setBlobTier(container, path, d->storageClass());
    // The cast to unsigned would turn a size of -1 into 18446744073709551615, so a negative size
    // is reported as 0.
    return uploadResultObject(path, static_cast<quint64>(qMax<qint64>(size, 0)), reply.second);
}

// The tier is changed by a PUT on the blob with "comp=tier" and an empty body. Both the query item
// and the x-ms-access-tier header enter the string to sign, so they have to be complete before
// put() is called.
void CloudAzureBlob::setBlobTier(const QString& container, const QString& path, StorageClass tier)
{
    const QByteArray name = tierName(tier);
    if (name.isEmpty()) {
        NrqDebug("NRC").debug() << "Use default blob tier for container:" << container << "path:" << path;
        return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("comp"), QStringLiteral("tier"));
    CloudAzureBlobPrivate::Headers headers;
    headers.insert(QByteArrayLiteral("x-ms-access-tier"), name);
    d->put(container, path, query, headers, QByteArray(), QUuid());
}

// The metadata argument works in both directions: on entry it can name the version to pin, on
// return it holds what the reply said. pin() must run before get(), because If-Match is among the
// signed headers and because the map is overwritten afterwards.
void CloudAzureBlob::download(const QString& container, const QString& path, QIODevice& device,
                              QVariantMap& metadata, const QUuid& id)
{
    CloudAzureBlobPrivate::Headers headers;
    HttpObjectVersion::pin(headers, metadata);
    const CloudAzureBlobPrivate::Reply reply = d->get(container, path, QUrlQuery(), headers, &device, id);
    metadata = d->metaDataFromHeader(reply.second);
    // Has to follow the assignment above, which replaces the whole map and would discard anything
    // recorded earlier.
    HttpObjectVersion::record(metadata, reply.second);
}

QByteArray CloudAzureBlob::download(const QString& container, const QString& path, qint64 position,
                                    qint64 extent, QVariantMap& metadata, const QUuid& id)
{
    CloudAzureBlobPrivate::Headers headers = rangeHeader(position, extent);
    HttpObjectVersion::pin(headers, metadata);
    QByteArray body;
    // The content arrives through the body argument; the reply's own body part stays empty for a
    // GET, so only its headers are used.
    const CloudAzureBlobPrivate::Reply reply = d->get(container, path, QUrlQuery(), headers, body, id);
    metadata = d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
    return body;
}

// Same sequence as the ranged download above, with the content written to the caller's device
// instead of being collected in memory.
void CloudAzureBlob::download(const QString& container, const QString& path, qint64 position, qint64 extent,
                              QIODevice& device, QVariantMap& metadata, const QUuid& id)
{
    CloudAzureBlobPrivate::Headers headers = rangeHeader(position, extent);
    HttpObjectVersion::pin(headers, metadata);
    const CloudAzureBlobPrivate::Reply reply = d->get(container, path, QUrlQuery(), headers, &device, id);
    metadata = d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
}

bool CloudAzureBlob::delete_(const QString& container, const QJsonObject& object)
{
    QString name = ListingObject(object).name();
    // Container and path are joined without a separator when the request is signed. For container
    // "box", the name "a.txt" would otherwise become "/boxa.txt" instead of "/box/a.txt".
    if (!name.startsWith(QLatin1Char('/')))
        name.prepend(QLatin1Char('/'));
    CloudAzureBlobPrivate::Headers headers;
    headers.insert(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html"));
    try {
        d->delete_(container, name, QUrlQuery(), headers);
    } catch (const Exception::Operation& error) {
        // The service accepts a deletion with 202, which is no success of DELETE to the engine.
        if (error.code() != 202)
            throw;
    }
    // Failures leave as exceptions, so the result is never false.
    return true;
}

QJsonArray CloudAzureBlob::delete_(const QString&, const QJsonArray&)
{
    throw Exception::UnsupportedOperation();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
