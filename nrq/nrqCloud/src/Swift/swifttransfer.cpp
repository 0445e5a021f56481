// Single-request transfers of Swift objects: upload, whole and ranged download.

#include "Swift/cloudopenstack.h"

#include "Swift/cloudopenstackprivate.h"
#include "Swift/swiftpath.h"
#include "Swift/swiftrecords.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/httpobjectversion.h"
#include "Log/nrqdebug.h"

#include <QIODevice>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// A download needs somewhere to put the bytes; silently skipping it would look like success.
void requireWritable(const QIODevice& device, const QString& path)
{
    if (!device.isWritable()) {
        NrqDebug("NRC").warning() << "Download target is not open for writing, object:" << path;
        throw Exception::CreateDestinationFileError(QByteArray(), QObject::tr("The download target is not open for writing"),
                                                    path);
    }
}

// Both ends of an HTTP range are inclusive, so extent is the distance to the last byte and not a
// count: position 100 with extent 49 gives "bytes=100-149", which is 50 bytes, and extent 0 asks
// for a single byte.
CloudOpenStackPrivate::Headers rangeHeader(qint64 position, qint64 extent)
{
    // A negative position would change the meaning of the header, since "bytes=-5" asks for the
    // last five bytes.
    if (position < 0 || extent < 0)
        throw Exception::InvalidArgument(QByteArray(), QObject::tr("A download range cannot be negative"),
                                         QStringLiteral("Range"));
    return {{QByteArrayLiteral("Range"), QStringLiteral("bytes=%1-%2").arg(position).arg(position + extent).toLatin1()}};
}

// Runs first in each transfer, so a bad name throws before a request is sent. The container is
// checked before the path.
void requireObject(const QString& container, const QString& path)
{
    SwiftPath::requireContainerName(container);
    SwiftPath::requireObjectPath(path);
}

} // namespace

// The path is encoded for the request only; the returned record holds it as given, with the size
// of data and the etag from the reply.
QJsonObject CloudOpenStack::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                   const QByteArray& data, const QUuid& id)
{
    requireObject(container, path);
    // Only the metadata keys in the MetaHeaders table become headers; other entries of the map are
    // dropped without an error.
    CloudOpenStackPrivate::Headers headers = m_d->header(metadata);
    const CloudOpenStackPrivate::Reply reply =
        m_d->put(container, SwiftPath::encodeObjectPath(path), QUrlQuery(), headers, data, id);
    return SwiftRecords::uploadResult(path, data.size(), reply.second);
}

// Streams from the device. The size is the caller's statement: it goes to the request and into the
// returned record, and is not compared with the device here.
QJsonObject CloudOpenStack::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                   QSharedPointer<QIODevice> device, qint64 size, const QUuid& id)
{
    requireObject(container, path);
    CloudOpenStackPrivate::Headers headers = m_d->header(metadata);
    const CloudOpenStackPrivate::Reply reply =
        m_d->put(container, SwiftPath::encodeObjectPath(path), QUrlQuery(), headers, device, size, id);
    return SwiftRecords::uploadResult(path, size, reply.second);
}

// metadata works both ways: it is handed to pin before the request and replaced by the reply's
// metadata afterwards. If the request throws, that replacement does not happen.
void CloudOpenStack::download(const QString& container, const QString& path, QIODevice& device,
                              QVariantMap& metadata, const QUuid& id)
{
    requireObject(container, path);
    // Tested before the request, so an unusable target costs no transfer.
    requireWritable(device, path);
    CloudOpenStackPrivate::Headers headers;
    // Has to run while metadata still holds the caller's values, because the assignment after the
    // request discards them.
    HttpObjectVersion::pin(headers, metadata);
    const CloudOpenStackPrivate::Reply reply =
        m_d->get(container, SwiftPath::encodeObjectPath(path), QUrlQuery(), headers, &device, id);
    metadata = m_d->metaDataFromHeader(reply.second);
    // Must follow the assignment, which would otherwise wipe out what record puts into the map.
    HttpObjectVersion::record(metadata, reply.second);
}

// Returns the range in memory, so the caller's extent sets how much is held at once. The version
// handling is the same as for a whole download.
QByteArray CloudOpenStack::download(const QString& container, const QString& path, qint64 position,
                                    qint64 extent, QVariantMap& metadata, const QUuid& id)
{
    requireObject(container, path);
    CloudOpenStackPrivate::Headers headers = rangeHeader(position, extent);
    HttpObjectVersion::pin(headers, metadata);
    QByteArray body;
    const CloudOpenStackPrivate::Reply reply =
        m_d->get(container, SwiftPath::encodeObjectPath(path), QUrlQuery(), headers, body, id);
    metadata = m_d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
    return body;
}

// The position applies to the object only: the device is not moved here, so the caller places it
// before the call. An unwritable device is reported before a negative range.
void CloudOpenStack::download(const QString& container, const QString& path, qint64 position, qint64 extent,
                              QIODevice& device, QVariantMap& metadata, const QUuid& id)
{
    requireObject(container, path);
    requireWritable(device, path);
    CloudOpenStackPrivate::Headers headers = rangeHeader(position, extent);
    HttpObjectVersion::pin(headers, metadata);
    const CloudOpenStackPrivate::Reply reply =
        m_d->get(container, SwiftPath::encodeObjectPath(path), QUrlQuery(), headers, &device, id);
    // The metadata comes from the reply to a range request, so a content-length entry counts the
    // bytes of the range and not those of the whole object.
    metadata = m_d->metaDataFromHeader(reply.second);
    HttpObjectVersion::record(metadata, reply.second);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
