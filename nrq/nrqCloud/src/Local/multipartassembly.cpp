#include "Local/multipartassembly.h"

#include "Foundation/Exception/exception.h"
#include "Local/filemode.h"
#include "Local/fileranges.h"
#include "Local/filesystemerrors.h"
#include "Local/rootfolder.h"
#include "Local/throttledcopy.h"
#include "Local/uploaddestination.h"
#include "Local/uploadtemporary.h"
#include "Log/nrqdebug.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QSet>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

MultipartRegistry& registry()
{
    return MultipartRegistry::instance();
}

[[noreturn]] void throwNotExist(const QString& destination)
{
    NrqDebug("NRC").error() << "Multipart upload destination file not exist:" << "path" << destination;
    throw Exception::Operation(0, QByteArray(), QObject::tr("Multipart upload destination file not exist"), false);
}

bool openFolder(const MultipartUpload& upload, RootFolder::Location& location)
{
    return RootFolder(upload.rootPath).reopen(upload.folder, location) == RootFolder::Found;
}

QString destinationOf(const MultipartUpload& upload)
{
    QStringList parts = upload.folder;
    parts.append(upload.destination);
    return upload.rootPath + parts.join(QLatin1Char('/'));
}

void removeFile(const FolderHandle& folder, const QString& name)
{
    ::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0);
}

bool sameParts(const QMap<quint64, MultipartUpload::Placed>& placed, const QList<QPair<quint64, QByteArray>>& parts)
{
    if (parts.size() != placed.size())
        return false;
    QSet<quint64> seen;
    for (const auto& part : parts) {
        const auto it = placed.constFind(part.first);
        if (it == placed.constEnd() || it->tag != part.second || seen.contains(part.first))
            return false;
        seen.insert(part.first);
    }
    return true;
}

} // namespace

MultipartAssembly::MultipartAssembly(const QByteArray& uploadId, const QUuid& transfer, const CopyPacing& pacing)
    : m_id(uploadId)
    , m_transfer(transfer)
    , m_pacing(pacing)
{
}

QByteArray MultipartAssembly::begin(const RootFolder& root, const QString& path, const QVariantMap& metadata)
{
    const int mode = FileMode::fromMetadata(metadata);
    const RootFolder::Location location = UploadDestination::resolve(root, path);
    QString error;
    std::unique_ptr<UploadTemporary> assembly = UploadTemporary::create(location.folder(), error);
    if (!assembly)
        LocalErrors::throwDestinationFile(root.displayPath(location), error);

    MultipartUpload upload;
    upload.rootPath = root.path();
    upload.folder = location.names;
    upload.destination = location.entry;
    upload.assembly = assembly->name();
    // Applied when the file is complete: a read-only mode must not lock out the parts.
    upload.mode = mode;
    const QByteArray id = registry().insert(upload);
    assembly->setKeep(true);
    return id;
}

QByteArray MultipartAssembly::addPart(quint64 number, QIODevice& device, qint64 size)
{
    if (number == 0)
        throw Exception::InvalidRequest(QByteArray(), QObject::tr("Multipart upload part numbers start at 1"));
    MultipartUpload upload;
    if (!registry().find(m_id, upload))
        throwNotExist(QString());
    m_destination = destinationOf(upload);
    RootFolder::Location location;
    if (!openFolder(upload, location)) {
        registry().take(m_id, upload);
        throwNotExist(destinationOf(upload));
    }
    // The assembly must still be our own regular file, not a link planted in its place.
    const std::unique_ptr<UploadTemporary> assembly = UploadTemporary::open(location.folder(), upload.assembly);
    if (!assembly) {
        discard(location.folder());
        throwNotExist(destinationOf(upload));
    }

    bool direct = false;
    qint64 offset = 0;
    const bool known = registry().change(m_id, [&](MultipartUpload& entry) {
        if (!entry.busy && number == entry.nextNumber() && !entry.waiting.contains(number)) {
            entry.busy = true;
            direct = true;
            offset = entry.length;
        }
        return false;
    });
    if (!known)
        throwNotExist(m_destination);
    if (direct)
        return addDirectly(location.folder(), assembly->fd(), number, offset, device, size);
    return addWaiting(location.folder(), assembly->fd(), number, device, size);
}

QByteArray MultipartAssembly::addDirectly(const FolderHandle& folder, int assembly, quint64 number, qint64 offset,
                                          QIODevice& device, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QString error;
    ThrottledCopy::Result result = ThrottledCopy::Result::Done;
    try {
        result = ThrottledCopy(m_transfer, m_pacing).copy(device, assembly, offset, size, &hash, error);
    } catch (...) {
        discard(folder);
        throw;
    }
    if (result != ThrottledCopy::Result::Done)
        failWrite(folder, error);
    const QByteArray tag = hash.result().toBase64();
    const bool known = registry().change(m_id, [&](MultipartUpload& entry) {
        entry.placed.insert(number, MultipartUpload::Placed{offset, size, tag});
        entry.length = offset + size;
        return false;
    });
    if (!known)
        throwNotExist(m_destination);
    placeWaiting(folder, assembly);
    return tag;
}

QByteArray MultipartAssembly::addWaiting(const FolderHandle& folder, int assembly, quint64 number,
                                         QIODevice& device, qint64 size)
{
    QString error;
    std::unique_ptr<UploadTemporary> part = UploadTemporary::create(folder, error);
    if (!part) {
        NrqDebug("NRC").error() << "Error open destination file data, to append data" << "path:" << m_destination
                                << "message:" << error;
        discard(folder);
        throw Exception::Operation(
            0, QByteArray(),
            LocalErrors::orDefault(error, QObject::tr("Multipart upload destination file, error open")), false);
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    ThrottledCopy::Result result = ThrottledCopy::Result::Done;
    try {
        result = ThrottledCopy(m_transfer, m_pacing).copy(device, part->fd(), 0, size, &hash, error);
    } catch (...) {
        part.reset();
        discard(folder);
        throw;
    }
    if (result != ThrottledCopy::Result::Done) {
        part.reset();
        failWrite(folder, error);
    }
    const QByteArray tag = hash.result().toBase64();

    QString replaced;
    bool claimed = false;
    const bool known = registry().change(m_id, [&](MultipartUpload& entry) {
        const auto earlier = entry.waiting.constFind(number);
        if (earlier != entry.waiting.constEnd())
            replaced = earlier->file;
        entry.waiting.insert(number, MultipartUpload::Waiting{part->name(), size, tag});
        if (!entry.busy && entry.hasPlaceableWaiting()) {
            entry.busy = true;
            claimed = true;
        }
        return false;
    });
    if (!known)
        throwNotExist(m_destination);
    part->setKeep(true);
    if (!replaced.isEmpty())
        removeFile(folder, replaced);
    if (claimed)
        placeWaiting(folder, assembly);
    return tag;
}

// Runs while this thread holds the assembly; lets it go once nothing waiting can be placed.
void MultipartAssembly::placeWaiting(const FolderHandle& folder, int assembly)
{
    for (;;) {
        quint64 number = 0;
        MultipartUpload::Waiting part;
        bool replace = false;
        bool inPlace = false;
        qint64 offset = 0;
        QMap<quint64, MultipartUpload::Placed> later;
        const bool known = registry().change(m_id, [&](MultipartUpload& entry) {
            if (!entry.hasPlaceableWaiting()) {
                entry.busy = false;
                return false;
            }
            number = entry.waiting.firstKey();
            part = entry.waiting.take(number);
            if (number == entry.nextNumber()) {
                offset = entry.length;
                return false;
            }
            replace = true;
            const MultipartUpload::Placed earlier = entry.placed.value(number);
            offset = earlier.offset;
            inPlace = earlier.size == part.size;
            if (!inPlace) {
                for (auto it = entry.placed.upperBound(number); it != entry.placed.end(); ++it)
                    later.insert(it.key(), it.value());
            }
            return false;
        });
        // An upload aborted meanwhile has nothing left to place.
        if (!known || number == 0)
            return;

        std::unique_ptr<UploadTemporary> source = UploadTemporary::open(folder, part.file);
        if (!source)
            failWrite(folder, LocalErrors::systemError(errno));
        // Moved into the assembly, it goes.
        source->setKeep(false);

        if (replace && !inPlace) {
            // The parts after it shift: they wait in files of their own again.
            QMap<quint64, MultipartUpload::Waiting> moved;
            moveOut(folder, assembly, later, moved);
            if (::ftruncate(assembly, offset) != 0)
                failWrite(folder, LocalErrors::systemError(errno));
            QStringList stale;
            const bool still = registry().change(m_id, [&](MultipartUpload& entry) {
                for (auto it = entry.placed.lowerBound(number); it != entry.placed.end();)
                    it = entry.placed.erase(it);
                entry.length = offset;
                for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
                    // A newer sending of that part is waiting already.
                    if (entry.waiting.contains(it.key()))
                        stale.append(it->file);
                    else
                        entry.waiting.insert(it.key(), it.value());
                }
                return false;
            });
            if (!still) {
                for (const MultipartUpload::Waiting& movedPart : qAsConst(moved))
                    removeFile(folder, movedPart.file);
                return;
            }
            for (const QString& name : qAsConst(stale))
                removeFile(folder, name);
        }

        QString error;
        bool copied = false;
        try {
            copied = FileRanges::copy(source->fd(), 0, assembly, offset, part.size, m_pacing, error);
        } catch (...) {
            discard(folder);
            throw;
        }
        if (!copied)
            failWrite(folder, error);
        registry().change(m_id, [&](MultipartUpload& entry) {
            entry.placed.insert(number, MultipartUpload::Placed{offset, part.size, part.tag});
            if (!inPlace)
                entry.length = offset + part.size;
            return false;
        });
    }
}

void MultipartAssembly::moveOut(const FolderHandle& folder, int assembly,
                                const QMap<quint64, MultipartUpload::Placed>& parts,
                                QMap<quint64, MultipartUpload::Waiting>& moved)
{
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        QString error;
        std::unique_ptr<UploadTemporary> file = UploadTemporary::create(folder, error);
        bool copied = false;
        if (file) {
            try {
                copied = FileRanges::copy(assembly, it->offset, file->fd(), 0, it->size, m_pacing, error);
            } catch (...) {
                file.reset();
                for (const MultipartUpload::Waiting& part : qAsConst(moved))
                    removeFile(folder, part.file);
                discard(folder);
                throw;
            }
        }
        if (!copied) {
            file.reset();
            for (const MultipartUpload::Waiting& part : qAsConst(moved))
                removeFile(folder, part.file);
            failWrite(folder, error);
        }
        file->setKeep(true);
        moved.insert(it.key(), MultipartUpload::Waiting{file->name(), it->size, it->tag});
    }
}

qint64 MultipartAssembly::finish(const QList<QPair<quint64, QByteArray>>& parts)
{
    MultipartUpload upload;
    QString refusal;
    const bool known = registry().change(m_id, [&](MultipartUpload& entry) {
        if (entry.busy)
            refusal = QObject::tr("Multipart upload parts are still being written");
        else if (!entry.waiting.isEmpty())
            refusal = QObject::tr("Multipart upload misses part %1").arg(QString::number(entry.nextNumber()));
        else if (!parts.isEmpty() && !sameParts(entry.placed, parts))
            refusal = QObject::tr("Multipart upload parts do not match the parts stored");
        if (!refusal.isEmpty())
            return false;
        upload = entry;
        return true;
    });
    if (!known)
        throwNotExist(QString());
    if (!refusal.isEmpty()) {
        NrqDebug("NRC").error() << refusal << "path:" << destinationOf(upload);
        throw Exception::MultipartUploadError(QByteArray(), refusal);
    }

    RootFolder::Location location;
    if (!openFolder(upload, location))
        throwNotExist(destinationOf(upload));
    std::unique_ptr<UploadTemporary> assembly = UploadTemporary::open(location.folder(), upload.assembly);
    if (!assembly)
        throwNotExist(destinationOf(upload));
    assembly->setKeep(false);
    QString error;
    if (!assembly->commit(upload.destination, upload.mode, error)) {
        NrqDebug("NRC").error() << "Error on finish multipart upload:" << "path:" << destinationOf(upload)
                                << "message:" << error;
        throw Exception::Operation(0, QByteArray(), error, false);
    }
    return upload.length;
}

void MultipartAssembly::abort()
{
    MultipartUpload upload;
    if (!registry().find(m_id, upload))
        return;
    RootFolder::Location location;
    if (!openFolder(upload, location)) {
        registry().take(m_id, upload);
        NrqDebug("NRC").warning() << "Error on remove aborted multipart upload file:" << destinationOf(upload);
        return;
    }
    discard(location.folder());
}

void MultipartAssembly::discard(const FolderHandle& folder)
{
    MultipartUpload upload;
    if (!registry().take(m_id, upload))
        return;
    removeFile(folder, upload.assembly);
    for (const MultipartUpload::Waiting& part : qAsConst(upload.waiting))
        removeFile(folder, part.file);
}

void MultipartAssembly::failWrite(const FolderHandle& folder, const QString& error)
{
    NrqDebug("NRC").error() << "Error write part to multipart destination file" << "path:" << m_destination
                            << "message:" << error;
    discard(folder);
    throw Exception::Operation(0, QByteArray(),
                               LocalErrors::orDefault(error, QObject::tr("Multipart upload error write part")), false);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
