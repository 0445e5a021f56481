// Multipart uploads as one resumable upload of the XML interface: the begin opens it,
// each part appends whole 256 KiB granules at the running offset (the rest is held back
// for the next part), the end sends what is held back with the total size.

#include "Google/cloudgooglestorage.h"
#include "Google/cloudgooglestorageprivate.h"
#include "Google/googlechunkdevice.h"
#include "Google/googleheaders.h"
#include "Google/googlerecords.h"
#include "Google/googleresumablesessions.h"
#include "Google/resumeincomplete.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Utility/bodydigest.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

using Headers = CloudGoogleStoragePrivate::Headers;
using State = GoogleResumableSessions::State;

// Every request before the last must carry a whole number of these.
constexpr qint64 Granule = 262144;

QUrlQuery uploadQuery(const QByteArray& uploadId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("upload_id"), QString::fromLatin1(uploadId.toPercentEncoding()));
    return query;
}

Headers rangeHeader(const QByteArray& range)
{
    Headers headers;
    headers.insert(GoogleHeader::ContentRange, range);
    return headers;
}

QByteArray md5Hex(const QByteArray& data)
{
    return Utility::BodyDigest::hash(data, Utility::BodyDigest::Md5).toHex();
}

// The number of bytes the service holds after a 308: one past the end of its "Range"
// (bytes=0-N); none without a range. -1 for a range that cannot be read.
qint64 heldByService(const QByteArray& range)
{
    if (range.isEmpty())
        return 0;
    const QByteArray prefix = QByteArrayLiteral("bytes=0-");
    if (!range.startsWith(prefix))
        return -1;
    bool ok = false;
    const qint64 last = range.mid(prefix.size()).toLongLong(&ok);
    return ok && last >= 0 ? last + 1 : -1;
}

// How many of the bytes just sent from offset the service kept; -1 when what it reports
// does not fit them (it lost bytes acknowledged before, or holds bytes never sent).
qint64 keptOfSent(const Exception::ResumeIncomplete& answer, quint64 offset, qint64 sent)
{
    const qint64 held = heldByService(answer.range());
    if (held < 0)
        return -1;
    const qint64 kept = held - static_cast<qint64>(offset);
    return kept < 0 || kept > sent ? -1 : kept;
}

[[noreturn]] void throwShort(qint64 size)
{
    NrqDebug("NRC").error() << "Upload source holds fewer bytes than announced:" << size;
    throw Exception::InvalidArgument(QByteArray(), QObject::tr("The upload source holds fewer bytes than announced"),
                                     QStringLiteral("size"));
}

void seekOrThrow(QIODevice& device, qint64 position)
{
    if (!device.seek(position))
        throw Exception::InvalidArgument(QByteArray(), QObject::tr("The upload source cannot be read again"),
                                         QStringLiteral("device"));
}

[[noreturn]] void throwOutOfStep(const Exception::ResumeIncomplete& answer, quint64 offset, qint64 sent)
{
    NrqDebug("NRC").error() << "Resumable upload out of step, range:" << answer.range() << "offset:" << offset
                            << "sent:" << sent;
    throw Exception::MultipartUploadError(
        answer.range(), QObject::tr("The service holds other bytes of this upload than were sent"));
}

// Reads exactly size bytes of a device; throws when it holds fewer.
QByteArray readPart(QIODevice& device, qint64 size)
{
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    qint64 filled = 0;
    // A pipe-like device may hand out its bytes in pieces.
    while (filled < size) {
        const qint64 n = device.read(bytes.data() + filled, size - filled);
        if (n <= 0)
            break;
        filled += n;
    }
    if (filled != size)
        throwShort(size);
    return bytes;
}

} // namespace

QByteArray CloudGoogleStorage::beginMultipartUpload(const QString& container, const QString& path,
                                                    const QVariantMap& metadata)
{
    Headers headers = d->header(metadata);
    headers.insert(GoogleHeader::Resumable, QByteArrayLiteral("start"));
    const CloudGoogleStoragePrivate::Reply reply = d->post(container, path, QUrlQuery(), headers, QByteArray(), QUuid());

    QByteArray uploadId = reply.second.value(GoogleHeader::ReplyUploadId);
    if (uploadId.isEmpty()) {
        // The session address carries the id as well.
        const QUrlQuery location(QUrl(QString::fromUtf8(reply.second.value(GoogleHeader::ReplyLocation))));
        uploadId = location.queryItemValue(QStringLiteral("upload_id"), QUrl::FullyDecoded).toUtf8();
    }
    if (uploadId.isEmpty()) {
        // Parts sent without an id would never reach an upload.
        NrqDebug("NRC").error() << "Resumable upload started without an upload id, path:" << path;
        throw Exception::MultipartUploadError(reply.first, QObject::tr("The service gave no resumable upload id"));
    }
    GoogleResumableSessions::instance().start(uploadId);
    return uploadId;
}

QByteArray CloudGoogleStorage::sendChunk(const QString& container, const QString& path, const QByteArray& uploadId,
                                         quint64 offset, QSharedPointer<QIODevice> body, qint64 size,
                                         const QByteArray& remainder, const QUuid& id)
{
    const qint64 start = body->pos();
    Headers headers = rangeHeader("bytes " + QByteArray::number(offset) + '-'
                                  + QByteArray::number(offset + static_cast<quint64>(size) - 1) + "/*");
    QByteArray etag;
    qint64 kept = size;
    try {
        d->put(container, path, uploadQuery(uploadId), headers, body, size, id);
    } catch (const Exception::ResumeIncomplete& answer) {
        etag = answer.hash();
        kept = keptOfSent(answer, offset, size);
        if (kept < 0)
            throwOutOfStep(answer, offset, size);
    }
    // What the service did not keep goes out again in front of the next bytes.
    QByteArray pending;
    if (kept < size) {
        seekOrThrow(*body, start + kept);
        pending = readPart(*body, size - kept);
    }
    GoogleResumableSessions::instance().advance(uploadId, static_cast<quint64>(kept), pending + remainder);
    return etag;
}

QByteArray CloudGoogleStorage::uploadMultipart(const QString& container, const QString& path,
                                               const QByteArray& uploadId, quint64, const QByteArray& data,
                                               const QUuid& id)
{
    const State state = GoogleResumableSessions::instance().state(uploadId);
    const QByteArray bytes = state.pending + data;
    const qint64 size = bytes.size();
    if (size < Granule) {
        GoogleResumableSessions::instance().advance(uploadId, 0, bytes);
        return md5Hex(bytes);
    }
    const qint64 sent = size - size % Granule;
    auto body = QSharedPointer<QBuffer>::create();
    body->setData(bytes.left(static_cast<int>(sent)));
    body->open(QIODevice::ReadOnly);
    return sendChunk(container, path, uploadId, state.offset, body, sent, bytes.mid(static_cast<int>(sent)), id);
}

QByteArray CloudGoogleStorage::uploadMultipart(const QString& container, const QString& path,
                                               const QByteArray& uploadId, quint64 partNumber,
                                               QSharedPointer<QIODevice> device, qint64 size, const QUuid& id)
{
    if (!device || size < 0 || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
        throw Exception::InvalidData(QByteArray());
    const State state = GoogleResumableSessions::instance().state(uploadId);
    const qint64 total = state.pending.size() + size;
    const qint64 sent = total - total % Granule;
    // Small parts, parts the held-back bytes alone fill, and one-way devices go through memory.
    if (total < Granule || sent < state.pending.size() || device->isSequential())
        return uploadMultipart(container, path, uploadId, partNumber, readPart(*device, size), id);

    // The device's bytes after the last whole granule are held back; the rest is read while sent.
    const qint64 start = device->pos();
    if (device->size() - start < size)
        throwShort(size);
    const qint64 fromDevice = sent - state.pending.size();
    seekOrThrow(*device, start + fromDevice);
    const QByteArray remainder = readPart(*device, size - fromDevice);
    seekOrThrow(*device, start);
    auto body = QSharedPointer<GoogleChunkDevice>::create(state.pending, device, start, fromDevice);
    try {
        const QByteArray etag = sendChunk(container, path, uploadId, state.offset, body, sent, remainder, id);
        device->seek(start + size);
        return etag;
    } catch (...) {
        // The same part may be sent again from where it began.
        device->seek(start);
        throw;
    }
}

QJsonObject CloudGoogleStorage::endMultipartUpload(const QString& container, const QString& path,
                                                   const QByteArray& uploadId,
                                                   const QList<QPair<quint64, QByteArray>>&)
{
    GoogleResumableSessions& sessions = GoogleResumableSessions::instance();
    const State state = sessions.state(uploadId);
    const qint64 held = state.pending.size();
    const quint64 total = state.offset + static_cast<quint64>(held);
    const QByteArray range = held > 0 ? "bytes " + QByteArray::number(state.offset) + '-'
                                            + QByteArray::number(total - 1) + '/' + QByteArray::number(total)
                                      : "bytes */" + QByteArray::number(total);
    Headers headers = rangeHeader(range);
    CloudGoogleStoragePrivate::Reply reply;
    try {
        reply = d->put(container, path, uploadQuery(uploadId), headers, state.pending, QUuid());
    } catch (const Exception::ResumeIncomplete& answer) {
        // Not finished: remember what the service kept, so that the same end can be sent again.
        const qint64 kept = keptOfSent(answer, state.offset, held);
        if (kept >= 0)
            sessions.advance(uploadId, static_cast<quint64>(kept), state.pending.mid(static_cast<int>(kept)));
        throw;
    }
    sessions.remove(uploadId);
    return uploadResultObject(path, static_cast<qint64>(total), reply.second);
}

void CloudGoogleStorage::abortMultipartUpload(const QString&, const QString&, const QByteArray& uploadId)
{
    GoogleResumableSessions::instance().remove(uploadId);
}

QJsonArray CloudGoogleStorage::listPartsMultipart(const QString&, const QString&, const QByteArray&,
                                                  quint64& marker)
{
    // No further page: a caller that started from another marker must not loop.
    marker = 0;
    return QJsonArray();
}

QPair<bool, QByteArray> CloudGoogleStorage::checkUploadPart(quint64, const QJsonArray&, const QByteArray&)
{
    return qMakePair(false, QByteArray());
}

QPair<bool, QByteArray> CloudGoogleStorage::checkUploadPart(quint64, const QJsonArray&, QSharedPointer<QIODevice>,
                                                            qint64)
{
    return qMakePair(false, QByteArray());
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
