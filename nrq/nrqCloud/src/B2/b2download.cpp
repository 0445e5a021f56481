// Downloads by name, whole or as an inclusive byte range, with the metadata headers; a
// download pinned to a version asks for it by its file id.

#include "B2/cloudbackblaze.h"

#include "B2/backblazebucket.h"
#include "B2/b2constants.h"
#include "B2/b2filename.h"
#include "B2/b2metadata.h"
#include "B2/b2retryloop.h"
#include "B2/cloudbackblazeprivate.h"
#include "Foundation/Http/httpobjectversion.h"
#include "Foundation/Records/objectversion.h"
#include "Foundation/Utility/uriencoding.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

using Permission = Exception::PermissionError;

namespace {

// Fetches a file, or a byte range of it, into a device and returns its metadata and version
// through the caller's map. The public overloads all end in downloadInto, which builds the
// address, sends the request inside a retry loop and hands back the reply headers. The metadata
// map works both ways: a version asked for is read from it before the request, and its contents
// are replaced after success. Range downloads also check that the service honoured the range
// before touching the map.
const QByteArray FileIdHeader = QByteArrayLiteral("x-bz-file-id");

// Both ends are inclusive, so extent is the length minus one: position 100 with extent 49 gives
// "bytes=100-149", which is 50 bytes.
QByteArray rangeHeader(qint64 position, qint64 extent)
{
    return "bytes=" + QByteArray::number(position) + '-' + QByteArray::number(position + extent);
}

// A reply without Content-Range holds the whole file: only right when that is the range.
void requireRange(const QMap<QByteArray, QByteArray>& reply, qint64 position, qint64 extent)
{
    if (reply.contains(QByteArrayLiteral("content-range")))
        return;
    const qint64 length = reply.value(QByteArrayLiteral("content-length")).toLongLong();
    // For position 0 and extent 99, a whole file of 80 or 100 bytes is what the range would have
    // given; one of 101 bytes is not.
    if (position == 0 && length <= extent + 1)
        return;
    NrqDebug("NRC").error() << "B2 download answered a range with the whole file, range:" << position << extent;
    throw Exception::InvalidData(QByteArray());
}

} // namespace

QMap<QByteArray, QByteArray> CloudBackBlaze::downloadInto(const QString& container, const QString& path,
                                                          const QByteArray& range, const QString& fileId,
                                                          QIODevice& device, const QUuid& id)
{
    const BackBlazeBucket bucket(container);
    // The device may already hold data before this point, so repeats return here and not to 0.
    const qint64 start = device.pos();
    QMap<QByteArray, QByteArray> replyHeaders;
    B2RetryLoop loop(*d, Permission::Read);
    // A failed pass may have written part of the body, and the next one would append the file
    // after it. The seek is skipped when nothing moved, so a device that cannot seek is left
    // alone.
    loop.beforeRepeat([&] {
        if (device.pos() != start)
            device.seek(start);
    });
    const bool done = loop.run([&] {
        CloudBackBlazePrivate::Headers headers = d->header();
        d->ensureAuthorized(bucket.bucketName);
        d->requireCapability(CloudBackBlazePrivate::readFiles, "DeleteFiles or ReadFiles", Permission::Read);
        // Read after ensureAuthorized and on each pass, so that a token renewed between passes is
        // the one sent.
        headers.insert(QByteArrayLiteral("Authorization"), d->authorizationToken());
        if (!range.isEmpty())
            headers.insert(QByteArrayLiteral("Range"), range);
        QUrl url = d->downloadUrl();
        if (!fileId.isEmpty()) {
            // The id names one version: a file uploaded again under the name has another.
            url.setPath(B2::callPath("b2_download_file_by_id"));
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("fileId"), fileId);
            url.setQuery(query);
        } else {
            // Set as encoded text: resolving would drop "." and ".." segments of the name.
            url.setPath(QString::fromLatin1("/file/" + Utility::uriEncode(bucket.bucketName, true) + '/'
                                            + uriEncodeB2(path, false)),
                        QUrl::StrictMode);
            url.setQuery(QString());
        }
        try {
            // The body goes straight to the device; only the header half of the response is kept.
            replyHeaders = d->get(url, headers, &device, id).second;
        } catch (const Exception::NoContent& missing) {
            // The version asked for is gone: the name holds another file now, or none.
            if (fileId.isEmpty())
                throw;
            throw Exception::ObjectChanged(missing.code(), missing.data());
        }
    });
    if (!done)
        loop.throwExhausted();
    return replyHeaders;
}

void CloudBackBlaze::download(const QString& container, const QString& path, QIODevice& device,
                              QVariantMap& metadata, const QUuid& id)
{
    // The version asked for has to be read here, because the next statement overwrites the whole
    // map.
    const QMap<QByteArray, QByteArray> reply =
        downloadInto(container, path, QByteArray(), ObjectVersion::asked(metadata), device, id);
    metadata = metaDataFromHeaderB2(reply);
    HttpObjectVersion::record(metadata, reply, FileIdHeader);
}

// Collects the range in memory through the device overload. An exception there passes through, so
// the caller gets no partial bytes.
QByteArray CloudBackBlaze::download(const QString& container, const QString& path, qint64 position, qint64 extent,
                                    QVariantMap& metadata, const QUuid& id)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    download(container, path, position, extent, buffer, metadata, id);
    buffer.close();
    return bytes;
}

void CloudBackBlaze::download(const QString& container, const QString& path, qint64 position, qint64 extent,
                              QIODevice& device, QVariantMap& metadata, const QUuid& id)
{
    const QMap<QByteArray, QByteArray> reply = downloadInto(container, path, rangeHeader(position, extent),
                                                            ObjectVersion::asked(metadata), device, id);
    // This runs once the body has been written: on a mismatch the device already holds the data,
    // but metadata still has its old contents.
    requireRange(reply, position, extent);
    metadata = metaDataFromHeaderB2(reply);
    HttpObjectVersion::record(metadata, reply, FileIdHeader);
}

QMap<QByteArray, QByteArray> CloudBackBlaze::header(const QString& container, const QString& path)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    return QMap<QByteArray, QByteArray>();
}

void CloudBackBlaze::setHeader(const QString& container, const QString& path,
                               const QMap<QByteArray, QByteArray>& headers)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    Q_UNUSED(headers)
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
