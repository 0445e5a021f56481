// Uploads, downloads and deletion of the SFTP connection, each on a server path that the
// storage folder confines. A file's version is its size and modification time: a download
// pinned to one reads nothing of a file that is no longer it, and one that changed while it
// was read fails.

#include "Sftp/storagesftp.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Records/listingobject.h"
#include "Foundation/Records/objectversion.h"
#include "Log/nrqdebug.h"
#include "Sftp/ftpdiriterator.h"
#include "Sftp/sftprootpath.h"
#include "Sftp/sftpuploadrefusal.h"
#include "Sftp/storagesftpprivate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDevice>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Slash = QLatin1Char('/');

// Joins both numbers into the text that versions are compared by: size 1200 and time 1700000000
// give "1200:1700000000". A change of this format makes versions recorded earlier compare as
// different.
QString versionOf(qint64 size, qint64 modified)
{
    return QStringLiteral("%1:%2").arg(size).arg(modified);
}

[[noreturn]] void throwChanged(const QString& path)
{
    // The exception carries no path, so the log line is where the file is named.
    NrqDebug("NRC").warning() << "File changed on the server during the download, path:" << path;
    throw Exception::ObjectChanged(0, QByteArray());
}

} // namespace

QJsonObject StorageSftp::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                const QByteArray& data, const QUuid& id)
{
    // The buffer is shared because the device overload takes a QSharedPointer; it is opened here
    // since that overload does not open its device.
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return upload(container, path, metadata, buffer, data.size(), id);
}

QJsonObject StorageSftp::upload(const QString&, const QString& path, const QVariantMap& metadata,
                                QSharedPointer<QIODevice> device, qint64 size, const QUuid& id)
{
    const QString target = serverPath(path);
    const QString relative = SftpRootPath::relative(path);
    // An empty relative path is the storage folder itself and a trailing slash marks a folder:
    // "docs/" only creates directories and leaves the device unread, while "docs/a.txt" sends its
    // content.
    const bool folder = relative.isEmpty() || relative.endsWith(Slash);
    QUrl url = rootUrl();
    try {
        if (folder) {
            m_private->mkpath(url, relative, QStringLiteral("/"));
            NrqDebug("NRC").debug() << "Create empty folder:"
                                    << "destination:" << url.toLocalFile() << "create path:" << relative;
        } else {
            // DecodedMode takes a percent sign in the name literally, so a file called "a%20b"
            // keeps that name and does not become "a b".
            url.setPath(target, QUrl::DecodedMode);
            m_private->upload(url, device, size, metadata, id);
        }
    } catch (const Exception::FileNotFound& e) {
        SftpUploadRefusal::fileNotFound(e.path(), QUrl::fromLocalFile(path).path(QUrl::FullyDecoded));
    } catch (const Exception::ClientRuntimeError& e) {
        SftpUploadRefusal::sshRefusal(e.code(), e.message(), path);
    }

    ListingObject record;
    record.setName(Slash + relative);
    // The record is built from the arguments, not read back from the server: a negative size
    // becomes 0, and the time is this machine's clock after the transfer.
    record.setSize(static_cast<quint64>(qMax<qint64>(size, 0)));
    record.setLastModified(QDateTime::currentDateTimeUtc());
    record.setIsFolder(folder);
    return record.json();
}

void StorageSftp::download(const QString&, const QString& path, QIODevice& device, QVariantMap& metadata,
                           const QUuid& id)
{
    // With ranged false the two zeros are ignored and the whole file is read.
    downloadInto(path, false, 0, 0, device, metadata, id);
}

QByteArray StorageSftp::download(const QString& container, const QString& path, qint64 position, qint64 extent,
                                 QVariantMap& metadata, const QUuid& id)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    download(container, path, position, extent, buffer, metadata, id);
    buffer.close();
    return bytes;
}

void StorageSftp::download(const QString&, const QString& path, qint64 position, qint64 extent, QIODevice& device,
                           QVariantMap& metadata, const QUuid& id)
{
    // Zero is allowed for both values; only negative ones are refused, before anything is
    // requested.
    if (position < 0 || extent < 0)
        throw Exception::InvalidRequest(QByteArray(),
                                        QStringLiteral("Wrong byte range: %1+%2").arg(position).arg(extent));
    downloadInto(path, true, position, extent, device, metadata, id);
}

void StorageSftp::downloadInto(const QString& path, bool ranged, qint64 position, qint64 extent, QIODevice& device,
                               QVariantMap& metadata, const QUuid& id)
{
    // Returning with nothing written would read as an empty file downloaded.
    if (!device.isWritable()) {
        NrqDebug("NRC").error() << "Error on download: the destination stream is not writable, path:" << path;
        throw Exception::DataWritingError(
            QCoreApplication::translate("QObject", "The destination stream is not open for writing"));
    }
    const QString relative = SftpRootPath::relative(path);
    // An empty but non-null relative path is the storage folder itself and is refused like a
    // folder. A null one means that the path leaves the folder; it passes this test and is left to
    // serverPath below.
    if (path.endsWith(Slash) || relative.endsWith(Slash) || (!relative.isNull() && relative.isEmpty())) {
        NrqDebug("NRC").warning() << "Error on check path:"
                                  << "Wrong path to file."
                                  << "Path:" << path;
        throw Exception::InvalidRequest(QByteArray(), QStringLiteral("Wrong path to file."));
    }

    QUrl url = rootUrl();
    url.setPath(serverPath(path), QUrl::DecodedMode);
    qint64 modified = -1;
    // The end handed over lies one past the last byte asked for: position 100 and extent 50 give
    // 100 and 150. The modification time comes back from the read itself and becomes half of the
    // version.
    if (ranged)
        m_private->get(url, position, position + extent, &device, id, &modified);
    else
        m_private->get(url, &device, id, &modified);

    // Splits the decoded path for the lookup: "/data/a/b.txt" gives the name "b.txt" and the
    // parent "/data/a/". It must be decoded, because it is compared with the plain entry names of
    // the listing.
    const QString serverFile = url.path(QUrl::FullyDecoded);
    const QString fileName = serverFile.mid(serverFile.lastIndexOf(Slash) + 1);
    QUrl parent = url;
    parent.setPath(serverFile.left(serverFile.lastIndexOf(Slash) + 1), QUrl::DecodedMode);

    // The pinned version has to be read before metadata is replaced further down.
    const QString asked = ObjectVersion::asked(metadata);
    CloudFileMetaData fileMetaData(metadata);
    qint64 size = -1;
    // The "/" delimiter keeps the walk to the parent folder instead of its whole tree. It supplies
    // the permissions and size of the file; size stays -1 if no entry matches.
    FTPDirIterator iterator(m_private, parent, QString(), QStringLiteral("/"), QString());
    while (iterator.hasNext()) {
        const FSFtpInfo entry = iterator.next();
        if (entry.isValid() && entry.name() == fileName) {
            fileMetaData.setPermission(QFileDevice::Permissions(entry.permissions()));
            size = static_cast<qint64>(entry.size());
        }
    }
    // Where the listing does not name the file, the server's own stat tells its size.
    const bool pinned = !asked.isEmpty();
    // A pinned download always needs this second look at the file, taken after the read; an
    // unpinned one only when the size is still unknown.
    const StorageFtpPrivate::FileState now = pinned || size < 0 ? m_private->stat(url, id) : StorageFtpPrivate::FileState();
    if (size < 0)
        size = now.size;
    // Two comparisons for a pinned file: the version read must be the one asked for, and the stat
    // afterwards must still agree. If "10:500" was asked for and read but stat now gives 12 and
    // 505, the download fails. This runs after the transfer, so the device may already hold bytes
    // that the caller must discard on ObjectChanged.
    const QString version = versionOf(size, modified);
    // The read found another file, or the file was written while it was read.
    if (pinned && (asked != version || versionOf(now.size, now.modified) != version))
        throwChanged(path);
    // The caller's map is assigned only once the checks have passed, and the version is recorded
    // after that, since the assignment would overwrite it.
    metadata = fileMetaData.metaData();
    ObjectVersion::record(metadata, version, size);
}

bool StorageSftp::delete_(const QString&, const QJsonObject& object)
{
    const ListingObject record(object);
    QString name = record.name();
    // The trailing slash tells a folder from a file in the relative path: a folder record "docs"
    // is deleted as "docs/".
    if (record.isFolder() && !name.endsWith(Slash))
        name.append(Slash);
    // The result is dropped; the call is here for its refusal of a path outside the storage
    // folder, which relative() reports only as a null string.
    serverPath(name);
    const QString relative = SftpRootPath::relative(name);
    m_private->delete_(rootUrl(), relative);
    return true;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
