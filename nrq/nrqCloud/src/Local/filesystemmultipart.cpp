// Multipart uploads of the local-folder storage; the placing of parts is MultipartAssembly's.

#include "Local/cloudfilesystem.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Records/multipartlistpartobject.h"
#include "Local/listingobjectfilesystem.h"
#include "Local/multipartassembly.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QCryptographicHash>

namespace NRQ {
namespace Cloud {
namespace Api {

QByteArray CloudFileSystem::beginMultipartUpload(const QString& container, const QString& path,
                                                 const QVariantMap& metadata)
{
    Q_UNUSED(container)
    return MultipartAssembly::begin(root(), path, metadata);
}

// Wraps the bytes in a buffer of its own and hands on to the device overload, with the array's
// length as the part size.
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
        // A bad source is refused before the upload is looked up, so the parts already stored stay
        // as they are and the part can be sent again.
        NrqDebug("NRC").error() << "Error open dataStream for uploadMultipart";
        throw Exception::InvalidData(QByteArray());
    }
    return MultipartAssembly(root(), uploadId, id).addPart(partNumber, *device, size);
}

// The destination was fixed when the upload began: path here goes into the returned record alone.
// The size comes from the finished assembly, and the time is the moment of the call, not read back
// from the file.
QJsonObject CloudFileSystem::endMultipartUpload(const QString& container, const QString& path,
                                                const QByteArray& uploadId,
                                                const QList<QPair<quint64, QByteArray>>& parts)
{
    Q_UNUSED(container)
    const qint64 size = MultipartAssembly(root(), uploadId, QUuid()).finish(parts, placement());
    return makeListingObject(path, static_cast<quint64>(size), QDateTime::currentDateTimeUtc(), false).json();
}

void CloudFileSystem::abortMultipartUpload(const QString& container, const QString& path,
                                           const QByteArray& uploadId)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    MultipartAssembly(root(), uploadId, QUuid()).abort();
}

// marker goes in as the last part number already seen and comes out as 0, because one call returns
// the remaining parts together.
QJsonArray CloudFileSystem::listPartsMultipart(const QString& container, const QString& path,
                                               const QByteArray& uploadId, quint64& marker)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    return MultipartAssembly(root(), uploadId, QUuid()).listParts(marker);
}

QPair<bool, QByteArray> CloudFileSystem::checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                         const QByteArray& data)
{
    QSharedPointer<QBuffer> buffer(new QBuffer);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return checkUploadPart(partNumber, parts, buffer.staticCast<QIODevice>(), data.size());
}

// Tells whether a part need not be sent again, by comparing size and MD5 with the first record of
// that number; true comes with the tag to use. The device is read from its current position and
// not rewound, so a caller that sends the part afterwards has to seek back itself.
QPair<bool, QByteArray> CloudFileSystem::checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                         QSharedPointer<QIODevice> device, qint64 size)
{
    const QPair<bool, QByteArray> sendIt(false, QByteArray());
    for (const QJsonValue& value : parts) {
        const MultipartListPartObject part(value.toObject());
        if (part.partNumber() != partNumber)
            continue;
        // A one-way device cannot be read twice: the part is then sent again.
        if (!device || size < 0 || part.size() != static_cast<quint64>(size) || device->isSequential()
            || (!device->isOpen() && !device->open(QIODevice::ReadOnly)) || !device->isReadable())
            return sendIt;
        // Reached after the size matched, so a part of another length costs no reading.
        QCryptographicHash hash(QCryptographicHash::Md5);
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        // Reads stay within size bytes even if the device holds more; with full reads, 150000
        // bytes come as 65536, 65536 and 18928.
        for (qint64 left = size; left > 0;) {
            const qint64 n = device->read(buffer.data(), qMin<qint64>(left, buffer.size()));
            // An early end or a read error leaves the content unproven, so the part is sent.
            if (n <= 0)
                return sendIt;
            hash.addData(buffer.constData(), int(n));
            left -= n;
        }
        // The tag is the one addPart gives: the base64 MD5 of the part's bytes.
        if (hash.result().toBase64() != part.eTag())
            return sendIt;
        return qMakePair(true, part.eTag());
    }
    // No record carried that number, so there is nothing to compare with.
    return sendIt;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
