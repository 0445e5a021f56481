// Multipart uploads of the local-folder storage; the placing of parts is MultipartAssembly's.

#include "Local/cloudfilesystem.h"

#include "Foundation/Exception/exception.h"
#include "Local/listingobjectfilesystem.h"
#include "Local/multipartassembly.h"
#include "Log/nrqdebug.h"

#include <QBuffer>

namespace NRQ {
namespace Cloud {
namespace Api {

QByteArray CloudFileSystem::beginMultipartUpload(const QString& container, const QString& path,
                                                 const QVariantMap& metadata)
{
    Q_UNUSED(container)
    return MultipartAssembly::begin(root(), path, metadata);
}

QByteArray CloudFileSystem::uploadMultipart(const QString& container, const QString& path,
                                            const QByteArray& uploadId, quint64 partNumber, const QByteArray& data,
                                            const QUuid& id)
{
    QSharedPointer<QBuffer> buffer(new QBuffer);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return uploadMultipart(container, path, uploadId, partNumber, buffer.staticCast<QIODevice>(), data.size(), id);
}

QByteArray CloudFileSystem::uploadMultipart(const QString& container, const QString& path,
                                            const QByteArray& uploadId, quint64 partNumber,
                                            QSharedPointer<QIODevice> device, qint64 size, const QUuid& id)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)) || !device->isReadable() || size < 0) {
        NrqDebug("NRC").error() << "Error open dataStream for uploadMultipart";
        throw Exception::InvalidData(QByteArray());
    }
    return MultipartAssembly(uploadId, id).addPart(partNumber, *device, size);
}

QJsonObject CloudFileSystem::endMultipartUpload(const QString& container, const QString& path,
                                                const QByteArray& uploadId,
                                                const QList<QPair<quint64, QByteArray>>& parts)
{
    Q_UNUSED(container)
    const qint64 size = MultipartAssembly(uploadId, QUuid()).finish(parts);
    return makeListingObject(path, static_cast<quint64>(size), QDateTime::currentDateTimeUtc(), false).json();
}

void CloudFileSystem::abortMultipartUpload(const QString& container, const QString& path,
                                           const QByteArray& uploadId)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    MultipartAssembly(uploadId, QUuid()).abort();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
