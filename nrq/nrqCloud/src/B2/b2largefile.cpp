// Large files: start, parts sent to per-connection part addresses, finish.

#include "B2/cloudbackblaze.h"

#include "B2/backblazebucket.h"
#include "B2/b2constants.h"
#include "B2/b2filename.h"
#include "B2/b2metadata.h"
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

namespace {

// Turns the stored result of an uploaded part back into an object. These bytes come from the
// caller, as uploadMultipart returned them, so anything but one JSON object ends the finish with
// InvalidData. The content itself goes only to the debug log.
QJsonObject parsePartResult(const QByteArray& partResult)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(partResult, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        NrqDebug("NRC").error() << "On parce content data" << parseError.errorString();
        NrqDebug("NRC").debug() << partResult;
        throw Exception::InvalidData(partResult);
    }
    return document.object();
}

} // namespace

QByteArray CloudBackBlaze::startLargeFile(const QString& container, const QString& path, const QVariantMap& metadata)
{
    const BackBlazeBucket bucket(container);
    // Metadata is given twice: as headers on this request and, below, as fileInfo in the body.
    const CloudBackBlazePrivate::Headers headers = headerFromMetaData(d->header(), metadata);
    const QJsonObject body{{QStringLiteral("bucketId"), bucket.bucketId},
                           {QStringLiteral("fileName"), b2FileName(path)},
                           {QStringLiteral("contentType"), QString::fromLatin1(B2::OctetStream)},
                           {QStringLiteral("fileInfo"), fileInfoFromMetaData(metadata)}};
    d->ensureAuthorized(bucket.bucketName);
    d->requireCapability(CloudBackBlazePrivate::writeFiles, "WriteFiles", Permission::Write);
    const QJsonObject reply = d->callApi("b2_start_large_file", headers, body).object();
    const QByteArray fileId = reply.value(QStringLiteral("fileId")).toString().toUtf8();
    // Without an id no part could be uploaded and nothing could be cancelled, so an empty one
    // counts as a failed start.
    if (fileId.isEmpty()) {
        NrqDebug("NRC").error() << "B2 large file started without a file id";
        throw Exception::InvalidData(QJsonDocument(reply).toJson());
    }
    return fileId;
}

// Cleanup for a failed start. It runs while another error is about to be reported, so standard
// exceptions end here as a warning and cannot replace that error. An empty id means that no large
// file was started.
void CloudBackBlaze::cancelQuietly(const QString& container, const QByteArray& fileId)
{
    if (fileId.isEmpty())
        return;
    try {
        d->ensureAuthorized(BackBlazeBucket(container).bucketName);
        d->callApi("b2_cancel_large_file", d->header(), QJsonObject{{QStringLiteral("fileId"), QString::fromUtf8(fileId)}});
        // Reached only when the cancel call did not throw; after a failed cancel the cached
        // addresses stay.
        B2UploadPartUrlCache::instance().remove(fileId);
    } catch (const std::exception& error) {
        NrqDebug("NRC").warning() << "B2 large file left unfinished, id:" << fileId << "reason:"
                                  << QString::fromUtf8(error.what());
    }
}

// Starts the large file and fetches the first part address as one repeatable unit. If the address
// request fails with a repeatable error, the next pass keeps the id and asks for the address only.
// Every failed exit tries to cancel the large file before the error leaves.
QByteArray CloudBackBlaze::beginMultipartUpload(const QString& container, const QString& path,
                                                const QVariantMap& metadata)
{
    // Kept across passes: starting again would leave the first large file unfinished.
    QByteArray fileId;
    B2RetryLoop loop(*d, Permission::Write);
    bool done = false;
    try {
        done = loop.run([&] {
            if (fileId.isEmpty())
                fileId = startLargeFile(container, path, metadata);
            // Stored under this instance's id, so the first uploadMultipart on the same instance
            // finds an address without another request.
            B2UploadPartUrlCache::instance().store(fileId, m_instanceId, d->getUploadPartInfo(container, fileId));
        });
    } catch (...) {
        cancelQuietly(container, fileId);
        throw;
    }
    if (!done) {
        cancelQuietly(container, fileId);
        loop.throwExhausted();
    }
    return fileId;
}

// Gives the address record this instance uses for the file's parts. It comes from the cache unless
// renew is set or nothing is stored; a fetched record replaces the cached one, so later passes
// pick it up.
QJsonObject CloudBackBlaze::partUploadRecord(const QString& container, const QByteArray& fileId, bool renew)
{
    B2UploadPartUrlCache& cache = B2UploadPartUrlCache::instance();
    QJsonObject record = renew ? QJsonObject() : cache.lookup(fileId, m_instanceId);
    if (record.isEmpty()) {
        record = d->getUploadPartInfo(container, fileId);
        cache.store(fileId, m_instanceId, record);
    }
    return record;
}

QByteArray CloudBackBlaze::uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                                           quint64 partNumber, const QByteArray& data, const QUuid& id)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return uploadMultipart(container, path, uploadId, partNumber, QSharedPointer<QIODevice>(buffer), data.size(), id);
}

// Sends one part and returns its checked record as JSON, which the caller keeps and hands to
// endMultipartUpload. The part is the size bytes from the device's current position, not from its
// beginning.
QByteArray CloudBackBlaze::uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                                           quint64 partNumber, QSharedPointer<QIODevice> device, qint64 size,
                                           const QUuid& id)
{
    Q_UNUSED(path)
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) {
        NrqDebug("NRC").error() << "Error on open data stream for multipart upload";
        throw Exception::InvalidData(QByteArray());
    }
    // Hashed once before the loop, since every pass sends the same bytes and the digest travels in
    // a header ahead of the body.
    const QByteArray digest = b2Sha1Hex(*device, size);
    if (digest.isEmpty()) {
        NrqDebug("NRC").error() << "B2 part upload needs a seekable stream holding the whole part, size:" << size;
        throw Exception::InvalidData(QByteArray());
    }
    // b2Sha1Hex has put the device back, so this is the first byte of the part.
    const qint64 start = device->pos();

    QByteArray result;
    // Both a 503 and a 401 replace the cached address. The fresh record is not passed on directly:
    // the next pass finds it through its own lookup.
    auto renew = [&] { partUploadRecord(container, uploadId, true); };
    B2RetryLoop loop(*d, Permission::Write);
    loop.onUnavailable(renew).onUnauthorized(renew).forUpload(id);
    const bool done = loop.run([&] {
        // A failed pass may have read part of the stream; without the rewind the repeat would send
        // the wrong bytes.
        device->seek(start);
        const QJsonObject record = partUploadRecord(container, uploadId, false);
        CloudBackBlazePrivate::Headers headers = d->header();
        headers.insert(B2::PartNumberHeader, QByteArray::number(partNumber));
        if (m_testMode)
            headers.insert(B2::TestModeHeader, B2::TestModeValue);
        // A part upload is authorized by the token that came with its address, so this value takes
        // the place of any account token under the same name.
        headers.insert(QByteArrayLiteral("Authorization"),
                       record.value(QStringLiteral("authorizationToken")).toString().toUtf8());
        headers.insert(QByteArrayLiteral("Content-Length"), QByteArray::number(size));
        headers.insert(B2::ContentSha1Header, digest);
        const QUrl url(record.value(QStringLiteral("uploadUrl")).toString(), QUrl::TolerantMode);

        const auto response = d->post(url, headers, device, size, id);
        const QJsonObject reply = CloudBackBlazePrivate::parseReply(response.first, "On parce content data").object();
        // The tag the finish call sends must be the digest of what B2 holds as this part.
        const MultipartListPartObjectBackBlaze part(reply);
        // Number, size and digest must all agree. The loop does not catch InvalidData, so a
        // mismatch ends the upload of this part instead of repeating it.
        if (part.partNumber() != partNumber || part.size() != static_cast<quint64>(size)
            || part.eTag().toLower() != digest) {
            NrqDebug("NRC").error() << "B2 part reply does not match the part sent, number:" << partNumber;
            throw Exception::InvalidData(response.first);
        }
        result = QJsonDocument(part.json()).toJson(QJsonDocument::Indented);
    });
    if (!done)
        loop.throwExhausted();
    return result;
}

// Joins the uploaded parts into the file. All part results are read and checked before the first
// request, so a damaged one fails without touching B2.
QJsonObject CloudBackBlaze::endMultipartUpload(const QString& container, const QString& path,
                                               const QByteArray& uploadId,
                                               const QList<QPair<quint64, QByteArray>>& parts)
{
    Q_UNUSED(path)
    QJsonArray sha1s;
    quint64 total = 0;
    // Digests are sent in list order and the number in each pair serves only the log, so the list
    // must already be in ascending part order.
    for (const auto& part : parts) {
        const MultipartListPartObject record(parsePartResult(part.second));
        if (record.eTag().isEmpty()) {
            NrqDebug("NRC").error() << "B2 part result without a digest, part:" << part.first;
            throw Exception::InvalidData(part.second);
        }
        sha1s.append(QString::fromUtf8(record.eTag()));
        // The sum is compared with the finished file: parts of 100 and 40 bytes require a reply of
        // 140.
        total += record.size();
    }

    QJsonObject result;
    B2RetryLoop loop(*d, Permission::Write);
    const bool done = loop.run([&] {
        // The file id for the body is read from the address record, which costs a request when
        // this instance has none cached.
        const QJsonObject record = partUploadRecord(container, uploadId, false);
        const QJsonObject body{{QStringLiteral("fileId"), record.value(QStringLiteral("fileId"))},
                               {QStringLiteral("partSha1Array"), sha1s}};
        d->ensureAuthorized(BackBlazeBucket(container).bucketName);
        const QJsonObject reply = d->callApi("b2_finish_large_file", d->header(), body).object();
        // Removed before the size check, because a finished file takes no more parts whatever the
        // check says.
        B2UploadPartUrlCache::instance().remove(uploadId);
        const ListingObjectBackBlaze file(reply);
        if (file.size() != total) {
            NrqDebug("NRC").error() << "B2 finished large file is not the sum of its parts:" << file.size() << "of"
                                    << total;
            throw Exception::InvalidData(QJsonDocument(reply).toJson());
        }
        result = file.json();
    });
    if (!done)
        loop.throwExhausted();
    return result;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
