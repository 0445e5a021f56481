// Static large objects: segments uploaded as objects of their own below a folder of the
// upload, joined by a manifest; resume finds the segments again by listing that folder, or,
// for an upload that kept them directly in the object's segment folder, that one too, and
// abort removes what the upload's own folder holds, except what the stored object's
// manifest names.

#include "Swift/cloudopenstack.h"

#include "Swift/cloudopenstackprivate.h"
#include "Swift/swiftpath.h"
#include "Swift/swiftrecords.h"

#include "Foundation/Exception/exception.h"
#include "Info/openstack.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSet>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Open uploads of this process: the object metadata waits here until the manifest is written.
struct LargeObjectUploads
{
    QMutex mutex;
    QMap<QByteArray, QVariantMap> metadata;

    void insert(const QByteArray& id, const QVariantMap& values)
    {
        QMutexLocker locker(&mutex);
        metadata.insert(id, values);
    }
    bool find(const QByteArray& id, QVariantMap& values)
    {
        QMutexLocker locker(&mutex);
        const auto found = metadata.constFind(id);
        if (found == metadata.constEnd())
            return false;
        values = found.value();
        return true;
    }
    void remove(const QByteArray& id)
    {
        QMutexLocker locker(&mutex);
        metadata.remove(id);
    }
};

LargeObjectUploads& largeObjectUploads()
{
    static LargeObjectUploads uploads;
    return uploads;
}

// The metadata also waits on the service, in the upload's folder, for a process that
// finishes an upload another one began. Segment names end with "_<number>"; this never does.
const QString MetadataObject = QStringLiteral(".metadata");

// The ids of uploads that keep every segment in their own folder say so (the catalogue's
// record of the layout); ids of earlier builds are random uuids and do not say which layout
// the upload has.
bool keepsOwnFolder(const QByteArray& uploadId)
{
    return Info::OpenStack::keepsOwnFolder(uploadId);
}

// Whether a listing of an upload's folder holds the metadata this connection saves at the
// begin. Only asked for an id without the layout mark: without the metadata it may have
// been begun by a build that kept its segments directly in the object's segment folder.
bool holdsSavedMetadata(const QJsonArray& entries)
{
    for (const QJsonValue& value : entries)
        if (ListingObject(value.toObject()).name().endsWith(QLatin1Char('/') + MetadataObject))
            return true;
    return false;
}

void requireObject(const QString& container, const QString& path)
{
    SwiftPath::requireContainerName(container);
    SwiftPath::requireObjectPath(path);
}

QByteArray md5Hex(QIODevice* device, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    const qint64 start = device->pos();
    char buffer[64 * 1024];
    qint64 left = size;
    while (left > 0) {
        const qint64 got = device->read(buffer, qMin<qint64>(left, sizeof buffer));
        if (got <= 0)
            break;
        hash.addData(buffer, static_cast<int>(got));
        left -= got;
    }
    device->seek(start);
    return hash.result().toHex();
}

QSharedPointer<QIODevice> readOnlyBuffer(const QByteArray& data)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// The number that ends a segment name ("name_12"); false for anything else.
bool segmentNumber(const QString& name, quint64& number)
{
    const int underscore = name.lastIndexOf(QLatin1Char('_'));
    bool ok = false;
    number = name.mid(underscore + 1).toULongLong(&ok, 10);
    return ok;
}

// A part record's segment object when it is not in the upload's own folder: segments an
// upload stored directly in the object's segment folder, the layout without upload folders.
const QString SharedSegmentKey = QStringLiteral("Segment");

// Whether name (rooted) is a segment directly in folder (rooted, ending with "/").
bool directlyIn(const QString& folder, const QString& name)
{
    return name.size() > folder.size() && name.startsWith(folder) && name.indexOf(QLatin1Char('/'), folder.size()) < 0;
}

QString rootedName(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
}

} // namespace

QByteArray CloudOpenStack::beginMultipartUpload(const QString& container, const QString& path,
                                                const QVariantMap& metadata)
{
    requireObject(container, path);
    const QByteArray uploadId = Info::OpenStack::newOwnFolderUploadId();
    CloudOpenStackPrivate::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    const QByteArray saved = QJsonDocument(QJsonObject::fromVariantMap(metadata)).toJson(QJsonDocument::Compact);
    m_d->put(container, SwiftPath::encodeObjectPath(m_d->segmentUploadFolder(path, uploadId) + MetadataObject),
             QUrlQuery(), headers, saved, QUuid());
    largeObjectUploads().insert(uploadId, metadata);
    return uploadId;
}

QByteArray CloudOpenStack::uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                                           quint64 partNumber, const QByteArray& data, const QUuid& id)
{
    return putSegment(container, path, uploadId, partNumber, readOnlyBuffer(data), data.size(), id);
}

QByteArray CloudOpenStack::uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                                           quint64 partNumber, QSharedPointer<QIODevice> device, qint64 size,
                                           const QUuid& id)
{
    return putSegment(container, path, uploadId, partNumber, device, size, id);
}

QByteArray CloudOpenStack::putSegment(const QString& container, const QString& path, const QByteArray& uploadId,
                                      quint64 partNumber, QSharedPointer<QIODevice> device, qint64 size,
                                      const QUuid& id)
{
    requireObject(container, path);
    // Encoded once here; the manifest names the same segment in plain text.
    const QString segment = m_d->segmentUploadPath(path, uploadId, partNumber);
    CloudOpenStackPrivate::Headers headers;
    const CloudOpenStackPrivate::Reply reply =
        m_d->put(container, SwiftPath::encodeObjectPath(segment), QUrlQuery(), headers, device, size, id);
    MultipartListPartObjectOpenStack part;
    part.setEtag(reply.second.value("etag"));
    part.setPartNumber(partNumber);
    part.setSize(static_cast<quint64>(size));
    return part.text();
}

QJsonObject CloudOpenStack::endMultipartUpload(const QString& container, const QString& path,
                                               const QByteArray& uploadId,
                                               const QList<QPair<quint64, QByteArray>>& parts)
{
    requireObject(container, path);
    QJsonArray manifest;
    QSet<QString> written;
    bool usesShared = false;
    qint64 total = 0;
    for (const auto& pair : parts) {
        const MultipartListPartObjectOpenStack part = MultipartListPartObjectOpenStack::fromText(pair.second);
        if (part.partNumber() == 0) {
            NrqDebug("NRC").error() << "OpenStack: unreadable part tag of" << path << pair.second;
            throw Exception::MultipartUploadError(pair.second, QObject::tr("A part of the upload has no readable tag"));
        }
        // A verified segment of the object's folder stays where it is; only names directly
        // in that folder are taken from the tag.
        const QString shared = part.json().value(SharedSegmentKey).toString();
        const bool kept = directlyIn(m_d->segmentPath(path), shared);
        usesShared = usesShared || kept;
        const QString segment = QLatin1Char('/') + container
                                + (kept ? shared : m_d->segmentUploadPath(path, uploadId, part.partNumber()));
        written.insert(segment);
        manifest.append(QJsonObject{{QStringLiteral("path"), segment},
                                    {QStringLiteral("etag"), QString::fromUtf8(part.eTag())},
                                    {QStringLiteral("size_bytes"), QString::number(part.size())}});
        total += static_cast<qint64>(part.size());
    }

    const QString metadataObject = m_d->segmentUploadFolder(path, uploadId) + MetadataObject;
    QVariantMap metadata;
    if (!largeObjectUploads().find(uploadId, metadata)) {
        // Begun by another process: its metadata waits on the service.
        try {
            CloudOpenStackPrivate::Headers headers;
            QByteArray saved;
            m_d->get(container, SwiftPath::encodeObjectPath(metadataObject), QUrlQuery(), headers, saved, QUuid());
            metadata = QJsonDocument::fromJson(saved).object().toVariantMap();
        } catch (const Exception::NoContent&) {
            NrqDebug("NRC").warning() << "OpenStack: the metadata of the large object are lost, object:" << path;
        }
    }

    // Segments of the object this manifest replaces, removed once it is in place.
    QStringList replaced;
    try {
        const CloudOpenStackPrivate::Headers stored = storedObjectHeaders(container, path);
        if (stored.contains("x-static-large-object") && !stored.contains("x-object-manifest"))
            replaced = manifestSegments(container, path);
    } catch (const Exception::NoContent&) {
        // Nothing stored under the name yet.
    } catch (const Exception::Operation& error) {
        NrqDebug("NRC").warning() << "OpenStack: the object being replaced cannot be read, its segments stay:"
                                  << path << error.message();
    }

    CloudOpenStackPrivate::Headers headers = m_d->header(metadata);
    headers.insert(QByteArrayLiteral("X-Static-Large-Object"), QByteArrayLiteral("true"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("multipart-manifest"), QStringLiteral("put"));
    const CloudOpenStackPrivate::Reply reply =
        m_d->put(container, SwiftPath::encodeObjectPath(path), query, headers,
                 QJsonDocument(manifest).toJson(QJsonDocument::Indented), QUuid());
    largeObjectUploads().remove(uploadId);

    // The object is stored; what follows only tidies up.
    const QString ownSegments = QLatin1Char('/') + container + m_d->segmentPath(path);
    QStringList leftovers;
    for (const QString& segment : qAsConst(replaced))
        if (!written.contains(segment) && segment.startsWith(ownSegments))
            leftovers.append(segment);
    if (usesShared) {
        // The segments of the object's folder that the manifest does not name belong to no object now.
        try {
            for (const QString& segment : unusedSharedSegments(container, path, written))
                if (!leftovers.contains(segment))
                    leftovers.append(segment);
        } catch (const Exception::Base& error) {
            NrqDebug("NRC").warning() << "OpenStack: unused segments of the large object stay:" << path << error.message();
        }
    }
    // The metadata goes last: whoever finds it knows the upload's folder is one of its own.
    leftovers.append(QLatin1Char('/') + container + metadataObject);
    for (const QString& leftover : qAsConst(leftovers)) {
        try {
            simpleDelete(container, leftover.mid(container.size() + 1));
        } catch (const Exception::Base& error) {
            NrqDebug("NRC").warning() << "OpenStack: a leftover of the large object stays:" << leftover << error.message();
        }
    }
    return SwiftRecords::uploadResult(path, total, reply.second);
}

void CloudOpenStack::abortMultipartUpload(const QString& container, const QString& path, const QByteArray& uploadId)
{
    requireObject(container, path);
    largeObjectUploads().remove(uploadId);
    const QJsonArray own = listFolder(container, m_d->segmentUploadFolder(path, uploadId));
    // Read after the listing, so that a manifest written before the listing's answer is seen.
    const QSet<QString> stored = storedSegments(container, path);
    QStringList metadata;
    for (const QJsonValue& value : own) {
        const QString name = ListingObject(value.toObject()).name();
        if (name.endsWith(QLatin1Char('/') + MetadataObject)) {
            metadata.append(name);
        } else if (stored.contains(QLatin1Char('/') + container + rootedName(name))) {
            // The upload was completed after all (its record outlived the manifest's write).
            NrqDebug("NRC").info() << "OpenStack: a segment of the aborted upload is the stored object's, it stays:"
                                   << name;
        } else {
            simpleDelete(container, name);
        }
    }
    // Last, so that an abort that stops part-way leaves the upload's mark of its layout.
    for (const QString& name : qAsConst(metadata))
        simpleDelete(container, name);
    // An older build may have kept this upload's segments directly in the object's segment
    // folder; their names are those of every such upload of the object and of its stored
    // manifest, so none is provably this upload's own: they stay.
    if (!keepsOwnFolder(uploadId) && !holdsSavedMetadata(own))
        NrqDebug("NRC").info()
            << "OpenStack: any segments directly in the object's segment folder stay after the abort:" << path;
}

CloudOpenStackPrivate::Headers CloudOpenStack::storedObjectHeaders(const QString& container, const QString& path)
{
    CloudOpenStackPrivate::Headers headers;
    QUrlQuery query;
    // The manifest's own headers, not those of the joined segments.
    query.addQueryItem(QStringLiteral("multipart-manifest"), QStringLiteral("get"));
    return m_d->head(container, SwiftPath::encodeObjectPath(path), query, headers).second;
}

QSet<QString> CloudOpenStack::storedSegments(const QString& container, const QString& path)
{
    QSet<QString> named;
    try {
        const CloudOpenStackPrivate::Headers headers = storedObjectHeaders(container, path);
        if (!headers.contains("x-static-large-object") || headers.contains("x-object-manifest"))
            return named;
    } catch (const Exception::NoContent&) {
        // Nothing stored under the name.
        return named;
    }
    for (const QString& segment : manifestSegments(container, path))
        named.insert(rootedName(segment));
    return named;
}

QJsonArray CloudOpenStack::listPartsMultipart(const QString& container, const QString& path,
                                              const QByteArray& uploadId, quint64& marker)
{
    requireObject(container, path);
    QJsonArray parts;
    QSet<quint64> numbers;
    const QJsonArray own = listFolder(container, m_d->segmentUploadFolder(path, uploadId));
    for (const QJsonValue& value : own) {
        const ListingObject entry(value.toObject());
        quint64 number = 0;
        if (!segmentNumber(entry.name(), number))
            continue;
        MultipartListPartObjectOpenStack part;
        part.setEtag(entry.eTag());
        part.setPartNumber(number);
        part.setSize(entry.size());
        parts.append(part.json());
        numbers.insert(number);
    }
    // Maybe begun by a build that kept its segments directly in the object's segment folder:
    // they count too, after the parts sent since into the upload's own folder. Only read
    // here; each is checked against the file before it is used.
    if (!keepsOwnFolder(uploadId) && !holdsSavedMetadata(own)) {
        for (const QJsonValue& value : sharedSegmentParts(container, path)) {
            if (!numbers.contains(MultipartListPartObjectOpenStack(value.toObject()).partNumber()))
                parts.append(value);
        }
    }
    // Every part is in this one answer.
    marker = 0;
    return parts;
}

QJsonArray CloudOpenStack::sharedSegmentParts(const QString& container, const QString& path)
{
    const QString folder = m_d->segmentPath(path);
    const QString leading = path.section(QLatin1Char('/'), -1) + QLatin1Char('_');
    QJsonArray parts;
    QString marker;
    do {
        const QString before = marker;
        // The delimiter keeps the folders of single uploads out of the answer.
        const QJsonArray page = listing(container, folder, marker, QStringLiteral("/"), 1000).array();
        for (const QJsonValue& value : page) {
            const ListingObject entry(value.toObject());
            const QString name = rootedName(entry.name());
            quint64 number = 0;
            if (!directlyIn(folder, name) || !name.mid(folder.size()).startsWith(leading)
                || !segmentNumber(name, number))
                continue;
            MultipartListPartObjectOpenStack part;
            part.setEtag(entry.eTag());
            part.setPartNumber(number);
            part.setSize(entry.size());
            QJsonObject record = part.json();
            record.insert(SharedSegmentKey, name);
            parts.append(record);
        }
        if (!marker.isEmpty() && marker == before)
            break;
    } while (!marker.isEmpty());
    return parts;
}

QStringList CloudOpenStack::unusedSharedSegments(const QString& container, const QString& path,
                                                 const QSet<QString>& used)
{
    QStringList unused;
    for (const QJsonValue& value : sharedSegmentParts(container, path)) {
        const QString segment = QLatin1Char('/') + container + value.toObject().value(SharedSegmentKey).toString();
        if (!used.contains(segment))
            unused.append(segment);
    }
    return unused;
}

QPair<bool, QByteArray> CloudOpenStack::checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                        const QByteArray& data)
{
    return checkUploadPart(partNumber, parts, readOnlyBuffer(data), data.size());
}

QPair<bool, QByteArray> CloudOpenStack::checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                        QSharedPointer<QIODevice> device, qint64 size)
{
    for (const QJsonValue& value : parts) {
        const MultipartListPartObjectOpenStack part(value.toObject());
        if (part.partNumber() != partNumber)
            continue;
        if (!device || part.size() != static_cast<quint64>(size))
            return qMakePair(false, QByteArray());
        // The part is the size bytes from the position, whatever the device holds beyond.
        if (part.eTag().toLower() != md5Hex(device.data(), size))
            return qMakePair(false, QByteArray());
        return qMakePair(true, part.text());
    }
    return qMakePair(false, QByteArray());
}

QByteArray CloudOpenStack::calculateETag(QSharedPointer<QIODevice> device)
{
    if (!device)
        return QByteArray();
    const qint64 start = device->pos();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(device.data());
    device->seek(start);
    return hash.result().toHex();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
