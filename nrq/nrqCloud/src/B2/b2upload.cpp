// Single-request uploads: b2_upload_file to the bucket's upload address.

#include "B2/cloudbackblaze.h"

#include "B2/b2constants.h"
#include "B2/b2filename.h"
#include "B2/b2metadata.h"
#include "B2/b2records.h"
#include "B2/b2retryloop.h"
#include "B2/b2sha1.h"
#include "B2/cloudbackblazeprivate.h"
#include "Log/nrqdebug.h"

#include <QBuffer>

namespace NRQ {
namespace Cloud {
namespace Api {

using Permission = Exception::PermissionError;

namespace {

// The device must give the body twice (digest, then send) and hold all of it.
QByteArray bodyDigest(QIODevice& device, qint64 size, const char* openError)
{
    // A device that arrives open keeps its position, and the body begins there. A closed one is
    // opened here and starts at its beginning.
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly)) {
        NrqDebug("NRC").error() << openError;
        throw Exception::InvalidData(QByteArray());
    }
    // The digest is read first because its header goes out ahead of the body. b2Sha1Hex puts the
    // device back, so the caller can still take the body's start from pos(). Failing here means
    // that no request has been made yet.
    const QByteArray digest = b2Sha1Hex(device, size);
    if (digest.isEmpty()) {
        NrqDebug("NRC").error() << "B2 upload needs a seekable stream holding the whole body, size:" << size
                                << "sequential:" << device.isSequential();
        throw Exception::InvalidData(QByteArray());
    }
    return digest;
}

} // namespace

QJsonObject CloudBackBlaze::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                   const QByteArray& data, const QUuid& id)
{
    // The shared pointer hands the buffer to the stream overload, which then does all the work.
    // The buffer stands at 0, so data.size() covers exactly the whole array.
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return upload(container, path, metadata, QSharedPointer<QIODevice>(buffer), data.size(), id);
}

QJsonObject CloudBackBlaze::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                   QSharedPointer<QIODevice> device, qint64 size, const QUuid& id)
{
    if (!device) {
        NrqDebug("NRC").error() << "Error on open data stream for upload operation";
        throw Exception::InvalidData(QByteArray());
    }
    // This runs once, outside the retry loop, so every attempt sends the same digest. It must come
    // before start is taken, since a closed device has no useful position until bodyDigest has
    // opened it.
    const QByteArray digest = bodyDigest(*device, size, "Error on open data stream for upload operation");
    const qint64 start = device->pos();

    QJsonObject result;
    B2RetryLoop loop(*d, Permission::Write);
    // Both handlers drop the cached address and its token; otherwise getUploadUrl would give the
    // next attempt the same pair that has just failed.
    loop.onUnavailable([this] { d->resetUploadUrl(); }).onUnauthorized([this] { d->resetUploadUrl(); }).forUpload(id);
    const bool done = loop.run([&] {
        // A failed attempt may have consumed part of the body. With start 100 and size 50, each
        // attempt begins again at byte 100 and sends bytes 100 to 149.
        device->seek(start);
        // Asked for inside the loop, so that an attempt after a reset gets a new address while
        // other attempts reuse the cached one.
        const QPair<QUrl, QByteArray> address = d->getUploadUrl(container);
        CloudBackBlazePrivate::Headers headers = headerFromMetaData(d->header(), metadata);
        // The metadata's own content type wins, and the default only fills a gap. The inserts
        // below replace entries with the same key, so metadata cannot override the file name,
        // token, length or digest.
        if (!headers.contains(B2::ContentTypeHeader))
            headers.insert(B2::ContentTypeHeader, B2::OctetStream);
        headers.insert(B2::FileNameHeader, uriEncodeB2(path, false));
        // This is the token that came with the upload address, not the account token that callApi
        // sends.
        headers.insert(QByteArrayLiteral("Authorization"), address.second);
        headers.insert(QByteArrayLiteral("Content-Length"), QByteArray::number(size));
        if (m_testMode)
            headers.insert(B2::TestModeHeader, B2::TestModeValue);
        headers.insert(B2::ContentSha1Header, digest);

        const auto response = d->post(address.first, headers, device, size, id);
        // A reply that is JSON but not an object becomes an empty object here. Its missing digest
        // then reads as empty text and fails the comparison below.
        const QJsonObject reply = CloudBackBlazePrivate::parseReply(response.first, "On parce content data").object();
        // Only a file B2 holds with exactly these bytes is reported as stored.
        if (reply.value(QStringLiteral("contentSha1")).toString().toLower() != QString::fromLatin1(digest)
            || b2Number(reply.value(QStringLiteral("contentLength"))) != static_cast<quint64>(size)) {
            NrqDebug("NRC").error() << "B2 upload reply does not match the body sent, size:" << size;
            throw Exception::InvalidData(response.first);
        }
        // Set only after the check, so a rejected reply never reaches the caller as a result.
        result = ListingObjectBackBlaze(reply).json();
    });
    // Running out of attempts is reported by an exception here, whereas signUrl logs it and
    // returns an empty text.
    if (!done)
        loop.throwExhausted();
    return result;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
