// Large files beyond the upload itself: cancel, the listing of stored parts, and the
// check of a part in hand against that listing when an upload resumes.

#include "B2/cloudbackblaze.h"

#include "B2/backblazebucket.h"
#include "B2/b2records.h"
#include "B2/b2retryloop.h"
#include "B2/b2sha1.h"
#include "B2/b2uploadpartcache.h"
#include "B2/cloudbackblazeprivate.h"
#include "Log/nrqdebug.h"

#include <QBuffer>

namespace NRQ {
namespace Cloud {
namespace Api {

using Permission = Exception::PermissionError;

void CloudBackBlaze::abortMultipartUpload(const QString& container, const QString& path, const QByteArray& uploadId)
{
    Q_UNUSED(path)
    B2RetryLoop loop(*d, Permission::Write);
    const bool done = loop.run([&] {
        const CloudBackBlazePrivate::Headers headers = d->header();
        d->ensureAuthorized(BackBlazeBucket(container).bucketName);
        d->callApi("b2_cancel_large_file", headers, QJsonObject{{QStringLiteral("fileId"), QString::fromUtf8(uploadId)}});
    });
    if (!done) {
        // The large file stays at B2, its part addresses stay cached: the caller reports it.
        NrqDebug("NRC").warning() << "B2 large file not cancelled, retries spent, id:" << uploadId << loop.message();
        loop.throwExhausted();
    }
    B2UploadPartUrlCache::instance().remove(uploadId);
}

QJsonArray CloudBackBlaze::listPartsMultipart(const QString& container, const QString& path,
                                              const QByteArray& uploadId, quint64& marker)
{
    Q_UNUSED(path)
    const quint64 first = marker;
    QJsonArray result;
    quint64 next = 0;
    B2RetryLoop loop(*d, Permission::List);
    bool done = false;
    try {
        done = loop.run([&] {
            const CloudBackBlazePrivate::Headers headers = d->header();
            d->ensureAuthorized(BackBlazeBucket(container).bucketName);
            QJsonObject body{{QStringLiteral("fileId"), QString::fromUtf8(uploadId)}};
            if (first != 0)
                body.insert(QStringLiteral("startPartNumber"), static_cast<qint64>(first));
            const QJsonObject reply = d->callApi("b2_list_parts", headers, body).object();

            const qint64 nextPart = reply.value(QStringLiteral("nextPartNumber")).toInt(0);
            next = nextPart > 0 ? static_cast<quint64>(nextPart) : 0;
            // A marker that does not move on would make the caller ask for the same page forever.
            if (next != 0 && next <= first) {
                NrqDebug("NRC").error() << "B2 part listing does not move on, next part:" << next << "from:" << first;
                throw Exception::InvalidData(QJsonDocument(reply).toJson());
            }
            result = QJsonArray();
            for (const QJsonValue& part : reply.value(QStringLiteral("parts")).toArray())
                result.append(MultipartListPartObjectBackBlaze(part.toObject()).json());
        });
    } catch (const Exception::BadRequest& error) {
        NrqDebug("NRC").warning() << "Exception (BadRequest):" << error.message();
        NrqDebug("NRC").debug() << error.data();
        marker = 0;
        // Only the first page may stand for "no parts": a later one would cut the list short.
        if (first != 0)
            throw;
        return QJsonArray();
    } catch (...) {
        marker = 0;
        throw;
    }
    if (!done) {
        marker = 0;
        loop.throwExhausted();
    }
    marker = next;
    return result;
}

QPair<bool, QByteArray> CloudBackBlaze::checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                        const QByteArray& data)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return checkUploadPart(partNumber, parts, QSharedPointer<QIODevice>(buffer), data.size());
}

QPair<bool, QByteArray> CloudBackBlaze::checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                        QSharedPointer<QIODevice> device, qint64 size)
{
    const QPair<bool, QByteArray> missing(false, QByteArray());
    if (parts.isEmpty() || !device)
        return missing;
    for (const QJsonValue& value : parts) {
        const MultipartListPartObject listed(value.toObject());
        if (listed.partNumber() != partNumber)
            continue;
        if (listed.size() != static_cast<quint64>(size) || listed.eTag().isEmpty())
            return missing;
        if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
            return missing;
        // Exactly the bytes the part would send; a short device never matches.
        const QByteArray digest = b2Sha1Hex(*device, size);
        if (digest.isEmpty() || digest != listed.eTag().toLower())
            return missing;
        return qMakePair(true, QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
    }
    return missing;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
