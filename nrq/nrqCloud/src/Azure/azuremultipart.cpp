// Azure block-list multipart upload: every part an uncommitted block named by its part
// number and digest, the blob made by committing the list; resume reads the block list.

#include "Azure/azurenameencoding.h"
#include "Azure/azurerecords.h"
#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrlQuery>
#include <QXmlStreamWriter>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The service wants all block ids of one blob to be equally long, and at most 64 bytes before
// Base64. Padding to the full length meets both, whatever the digits of the part number.
constexpr int BlockNameLength = 64;

// Metadata given at the start of an upload, kept in memory until its commit. Keyed by
// container and path: the upload id is a digest of the path alone, so two containers
// would otherwise share one entry.
struct ParkedMetadata
{
    // Guards the map; hold it for every access, but not across a request.
    QMutex mutex;
    QMap<QPair<QString, QString>, QVariantMap> map;
};

// One store for the whole process, created on first use, so an upload can be begun and committed
// through different CloudAzureBlob objects.
ParkedMetadata& multipartMeta()
{
    static ParkedMetadata parked;
    return parked;
}

// The MD5 of exactly size bytes from the device's position (fewer when it ends
// earlier); the position is put back.
QByteArray partDigest(QIODevice& device, qint64 size)
{
    // The caller sends the same bytes from the same device after hashing them, hence the return to
    // this position at the end.
    const qint64 start = device.pos();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk;
    qint64 left = size;
    while (left > 0) {
        // Reading at most 1 MiB at a time keeps a large part out of memory. An empty chunk means
        // end of data or a read error; either ends the loop, and the digest covers what was read
        // until then.
        chunk = device.read(qMin<qint64>(left, 1 << 20));
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
        left -= chunk.size();
    }
    device.seek(start);
    return hash.result();
}

// For part 7 the text is "7|", 32 hex digits and "|", 35 characters, then 29 zeros to reach 64;
// Base64 makes 88 of them. The longest quint64 has 20 digits, which gives 54 characters, so the
// text never outgrows the fixed length. The id depends on nothing but number and digest, so
// checkUploadPart can rebuild it without asking the service.
QByteArray blockId(const QPair<quint64, QByteArray>& partNumberAndDigest)
{
    QByteArray text = QByteArray::number(partNumberAndDigest.first) + '|' + partNumberAndDigest.second.toHex() + '|';
    if (text.size() < BlockNameLength)
        text.append(QByteArray(BlockNameLength - text.size(), '0'));
    return text.toBase64();
}

// A block of this system's naming ("number|md5 hex|zeros"); false for a block of any
// other shape, which another program may have put on the same blob.
bool readBlock(const QDomElement& block, MultipartListPartObjectAzureBlob& part)
{
    // The listing gives the id in its Base64 form. A name padded with zero bytes instead of "0"
    // characters is cut at the first of them and read like the others.
    QByteArray name = QByteArray::fromBase64(AzureXml::childText(block, QStringLiteral("Name")).toLatin1());
    const int zero = name.indexOf('\0');
    if (zero >= 0)
        name.truncate(zero);
    // value() gives an empty field where the name has too few, so these lines can run before the
    // shape is checked. The padding after the second "|" is not looked at.
    const QList<QByteArray> fields = name.split('|');
    bool numberOk = false;
    bool sizeOk = false;
    const qint64 number = fields.value(0).toLongLong(&numberOk);
    const qint64 size = AzureXml::childText(block, QStringLiteral("Size")).toLongLong(&sizeOk);
    const QByteArray digest = QByteArray::fromHex(fields.value(1));
    // Both digest checks are needed: fromHex skips characters that are not hex digits, so 32
    // characters of other text would yield fewer than 16 bytes. The field count comes first
    // because at(1) needs a second field.
    if (fields.size() < 2 || !numberOk || number <= 0 || !sizeOk || size < 0 || fields.at(1).size() != 32
        || digest.size() != 16) {
        NrqDebug("NRC").debug() << "Block of another naming skipped:" << QString::fromUtf8(name.toHex());
        return false;
    }
    part.setPartNumber(static_cast<quint64>(number));
    part.setEtag(digest.toHex());
    part.setSize(static_cast<quint64>(size));
    return true;
}

void appendBlocks(const QDomElement& group, QJsonArray& parts)
{
    for (QDomElement block = group.firstChildElement(QStringLiteral("Block")); !block.isNull();
         block = block.nextSiblingElement(QStringLiteral("Block"))) {
        MultipartListPartObjectAzureBlob part;
        if (readBlock(block, part))
            parts.append(part.json());
    }
}

// Only the second member of each pair, the block id returned by uploadMultipart, is written. The
// service joins the blocks in the order of this list, so the caller has to pass the parts in the
// order of their data; nothing sorts them here.
QByteArray blockListBody(const QList<QPair<quint64, QByteArray>>& parts)
{
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(false);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("BlockList"));
    for (const auto& part : parts)
        writer.writeTextElement(QStringLiteral("Latest"), QString::fromUtf8(part.second));
    writer.writeEndElement();
    writer.writeEndDocument();
    return body;
}

// The id is Base64 and may hold "+", "/" and "=", so it has to be percent-encoded to arrive
// unchanged.
QUrlQuery blockQuery(const QByteArray& id)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("blockid"), queryText(QString::fromLatin1(id)));
    query.addQueryItem(QStringLiteral("comp"), QStringLiteral("block"));
    return query;
}

// The same resource serves both directions: reading asks for committed and uncommitted blocks
// alike, while the commit sends "comp" alone.
QUrlQuery blockListQuery(bool listing)
{
    QUrlQuery query;
    if (listing)
        query.addQueryItem(QStringLiteral("blocklisttype"), QStringLiteral("all"));
    query.addQueryItem(QStringLiteral("comp"), QStringLiteral("blocklist"));
    return query;
}

} // namespace

// Sends no request. The id is the same for every upload to this path, and a second begin for the
// same container and path replaces the metadata parked by the first.
QByteArray CloudAzureBlob::beginMultipartUpload(const QString& container, const QString& path,
                                                const QVariantMap& metadata)
{
    const QByteArray uploadId = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toBase64();
    ParkedMetadata& parked = multipartMeta();
    QMutexLocker locker(&parked.mutex);
    parked.map.insert(qMakePair(container, path), metadata);
    return uploadId;
}

// Keep the returned id: endMultipartUpload needs it to name this part. Sending the same data again
// under the same number yields the same id, so a repeat replaces the block instead of adding one.
QByteArray CloudAzureBlob::uploadMultipart(const QString& container, const QString& path, const QByteArray&,
                                           quint64 partNumber, const QByteArray& data, const QUuid& id)
{
    const QByteArray block =
        blockId(qMakePair(partNumber, QCryptographicHash::hash(data, QCryptographicHash::Md5)));
    CloudAzureBlobPrivate::Headers headers;
    d->put(container, path, blockQuery(block), headers, data, id);
    return block;
}

QByteArray CloudAzureBlob::uploadMultipart(const QString& container, const QString& path, const QByteArray&,
                                           quint64 partNumber, QSharedPointer<QIODevice> device, qint64 size,
                                           const QUuid& id)
{
    // A device that is already open is used from its current position; a null one, or one that
    // can't be opened, ends the call before any request.
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) {
        NrqDebug("NRC").error() << "Error on open data stream... for multipart upload";
        throw Exception::InvalidData(QByteArray());
    }
    // The digest is part of the block's name in the query, so the data is read once for it before
    // the upload reads it again.
    const QByteArray block = blockId(qMakePair(partNumber, partDigest(*device, size)));
    CloudAzureBlobPrivate::Headers headers;
    d->put(container, path, blockQuery(block), headers, device, size, id);
    return block;
}

QJsonObject CloudAzureBlob::endMultipartUpload(const QString& container, const QString& path, const QByteArray&,
                                               const QList<QPair<quint64, QByteArray>>& parts)
{
    const QByteArray body = blockListBody(parts);
    const QPair<QString, QString> key(container, path);
    QVariantMap metadata;
    {
        // The metadata is copied, not taken, and the lock ends with this scope, so a slow commit
        // does not hold up other uploads. An upload with no parked entry goes on with an empty
        // map.
        ParkedMetadata& parked = multipartMeta();
        QMutexLocker locker(&parked.mutex);
        metadata = parked.map.value(key);
    }
    CloudAzureBlobPrivate::Headers headers = d->header(metadata);
    // Here "Content-Type" would describe the XML list; the blob's own type has a header of its own.
    const QByteArray contentType = headers.take(QByteArrayLiteral("Content-Type"));
    if (!contentType.isEmpty())
        headers.insert(QByteArrayLiteral("x-ms-blob-content-type"), contentType);

    d->put(container, path, blockListQuery(false), headers, body, QUuid());
    {
        // Reached only when the commit went through; after an exception the entry is still there
        // for another try.
        ParkedMetadata& parked = multipartMeta();
        QMutexLocker locker(&parked.mutex);
        parked.map.remove(key);
    }
    // The tier can be set only now, because the blob exists from the commit on.
    setBlobTier(container, path, d->storageClass());
    return uploadResultObject(path, 0, CloudAzureBlobPrivate::Headers());
}

void CloudAzureBlob::abortMultipartUpload(const QString&, const QString&, const QByteArray&)
{
}

QJsonArray CloudAzureBlob::listPartsMultipart(const QString& container, const QString& path, const QByteArray&,
                                              quint64& marker)
{
    // One call gives every block: no page follows.
    marker = 0;
    CloudAzureBlobPrivate::Headers headers;
    QByteArray body;
    try {
        d->get(container, path, blockListQuery(true), headers, body, QUuid());
    } catch (const Exception::NoContent& error) {
        // BlobNotFound: neither blocks nor blob, so nothing to keep; the upload starts over.
        // A missing container stays an error.
        if (error.code() != 404)
            throw;
        NrqDebug("NRC").info() << "No blocks to resume, container:" << container << "path:" << path;
        return QJsonArray();
    }
    const QDomDocument document = AzureXml::requireDocument(body);
    const QDomElement list = document.firstChildElement(QStringLiteral("BlockList"));
    QJsonArray parts;
    // Committed blocks come first, which matters when a part number occurs in both groups:
    // checkUploadPart judges by the first match.
    appendBlocks(list.firstChildElement(QStringLiteral("CommittedBlocks")), parts);
    appendBlocks(list.firstChildElement(QStringLiteral("UncommittedBlocks")), parts);
    return parts;
}

QPair<bool, QByteArray> CloudAzureBlob::checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                        const QByteArray& data)
{
    // The data has to be set before the buffer is opened, since QBuffer ignores setData while
    // open.
    QSharedPointer<QIODevice> buffer(new QBuffer());
    static_cast<QBuffer*>(buffer.data())->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return checkUploadPart(partNumber, parts, buffer, data.size());
}

// Tells whether a part can be skipped on resume, and if so gives the id to put in the commit list.
// The cheap comparison of sizes comes before the digest, which reads the whole part.
QPair<bool, QByteArray> CloudAzureBlob::checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                        QSharedPointer<QIODevice> device, qint64 size)
{
    const QPair<bool, QByteArray> notUploaded(false, QByteArray());
    for (const QJsonValue& value : parts) {
        const MultipartListPartObject part(value.toObject());
        if (part.partNumber() != partNumber)
            continue;
        // The negative case is tested before the cast, which would turn -1 into a huge unsigned
        // size.
        if (size < 0 || part.size() != static_cast<quint64>(size) || !device)
            return notUploaded;
        if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
            return notUploaded;
        const QByteArray digest = partDigest(*device, size);
        // The listed etag is hex, the computed digest raw bytes, so the former is decoded first.
        // The device is back at its old position afterwards, ready for an upload if the part
        // differs.
        if (digest != QByteArray::fromHex(part.eTag()))
            return notUploaded;
        return qMakePair(true, blockId(qMakePair(partNumber, digest)));
    }
    return notUploaded;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
