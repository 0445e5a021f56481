/*
 * Builds one destination file from parts that may arrive out of order. Parts lie end to end in an
 * assembly file; the next expected one is written straight into it, others wait in files of their
 * own until they fit. Shared state sits in the registry, where an entry's busy flag gives one
 * thread at a time the assembly. Records on disk let the placed parts be taken up again when the
 * registry does not know the upload. An upload runs from begin through addPart to finish or abort;
 * a write error discards it, while a stopped transfer keeps the parts before it.
 */
#include "Local/multipartassembly.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Records/multipartlistpartobject.h"
#include "Local/filemode.h"
#include "Local/fileranges.h"
#include "Local/filesystemerrors.h"
#include "Local/multipartstaging.h"
#include "Local/throttledcopy.h"
#include "Local/uploaddestination.h"
#include "Local/uploadtemporary.h"
#include "Log/nrqdebug.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSet>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

MultipartRegistry& registry()
{
    return MultipartRegistry::instance();
}

// Held while an upload is read back from disk, and while an ending upload leaves the registry
// and the disk: a reader never takes up an upload that is being finished or discarded.
QMutex& stagingMutex()
{
    // The mutex is not recursive: code holding it must not call recall or discard, which lock it
    // themselves.
    static QMutex mutex;
    return mutex;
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
    // The root path is joined without a separator, so it has to end in one: "/r/" with folder
    // "docs" and file "a.bin" gives "/r/docs/a.bin".
    return upload.rootPath + parts.join(QLatin1Char('/'));
}

void removeFile(const FolderHandle& folder, const QString& name)
{
    ::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0);
}

// The order of the list does not matter. Equal counts alone would let a repeat hide a missing
// part: with parts 1 and 2 stored, the list 1, 1 has the right length but fails on the second 1.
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

// Nothing is checked or opened here; the public methods that work on an existing upload call
// checkId first, before the id reaches the registry or the records on disk.
MultipartAssembly::MultipartAssembly(const RootFolder& root, const QByteArray& uploadId, const QUuid& transfer,
                                     const CopyPacing& pacing)
    : m_root(root)
    , m_id(uploadId)
    , m_transfer(transfer)
    , m_pacing(pacing)
{
}

// Creates the empty assembly beside the destination, registers the upload to get its id, then
// writes the record from which it can be read back. The destination file itself is not written
// before finish.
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
    const FolderHandle staging = MultipartStaging::open(root, id, true, error);
    if (!staging.isValid() || !MultipartStaging::writeUpload(staging, upload, error)) {
        // The registry entry and the records are undone here; the assembly file goes with its
        // object, which has not been told to keep it.
        registry().take(root.path(), id, upload);
        MultipartStaging::remove(root, id);
        LocalErrors::throwDestinationFile(root.displayPath(location), error);
    }
    assembly->setKeep(true);
    return id;
}

void MultipartAssembly::checkId() const
{
    if (!MultipartStaging::isValidId(m_id)) {
        NrqDebug("NRC").error() << "Refused multipart upload id:" << m_id;
        throw Exception::InvalidRequest(QByteArray(), QObject::tr("Multipart upload id is not valid"));
    }
}

// Finds the upload in memory or, failing that, rebuilds it from disk. The first look needs no
// staging lock, which keeps the usual case short; false means there is nothing usable to go on
// with.
bool MultipartAssembly::recall(MultipartUpload& upload)
{
    if (registry().find(m_root.path(), m_id, upload))
        return true;
    QMutexLocker lock(&stagingMutex());
    // Another thread may have read it back meanwhile.
    if (registry().find(m_root.path(), m_id, upload))
        return true;
    if (!load(upload))
        return false;
    // Adopted while the lock is held, so two threads cannot rebuild the same upload and both work
    // on its file.
    registry().adopt(m_id, upload);
    return true;
}

// Restores the placed parts and their offsets from the records and the assembly's size. Records of
// 5 bytes for parts 1, 2 and 4 with an assembly of 12 bytes give part 1 at 0 and part 2 at 5; the
// record of part 4 is removed and the file cut to 10. Parts that were waiting have no record, so
// they have to be sent again.
bool MultipartAssembly::load(MultipartUpload& upload)
{
    QString error;
    const FolderHandle staging = MultipartStaging::open(m_root, m_id, false, error);
    if (!staging.isValid())
        return false;
    upload = MultipartUpload();
    QMap<quint64, MultipartStaging::Part> parts;
    if (!MultipartStaging::read(staging, upload, parts))
        return false;
    upload.rootPath = m_root.path();
    RootFolder::Location location;
    if (!openFolder(upload, location))
        return false;
    const std::unique_ptr<UploadTemporary> assembly = UploadTemporary::open(location.folder(), upload.assembly);
    struct stat st;
    if (!assembly || ::fstat(assembly->fd(), &st) != 0)
        return false;
    // Parts lie in the assembly from 1 on: they count up to the first gap, and only as far
    // as the assembly holds their bytes.
    qint64 length = 0;
    for (quint64 number = 1; parts.contains(number); ++number) {
        const MultipartStaging::Part& part = parts[number];
        if (part.size > st.st_size - length)
            break;
        upload.placed.insert(number, MultipartUpload::Placed{length, part.size, part.tag});
        length += part.size;
    }
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // Records beyond the gap go too: once the gap is filled, they would claim bytes that were
        // not written for them.
        if (!upload.placed.contains(it.key()) && !MultipartStaging::removePart(staging, it.key(), error))
            return false;
    }
    // Bytes after the last recorded part are of a part that was cut short.
    if (::ftruncate(assembly->fd(), length) != 0)
        return false;
    upload.length = length;
    NrqDebug("NRC").infoH() << "Multipart upload taken up again:" << m_id << "parts:" << upload.placed.size();
    return true;
}

// Called once the bytes are in the assembly, so a record vouches for bytes that exist. Failing to
// record a part ends the upload through failWrite.
void MultipartAssembly::recordPart(const FolderHandle& folder, quint64 number, const MultipartUpload::Placed& part)
{
    QString error;
    const FolderHandle staging = MultipartStaging::open(m_root, m_id, false, error);
    if (!staging.isValid() || !MultipartStaging::writePart(staging, number, {part.size, part.tag}, error))
        failWrite(folder, error);
}

void MultipartAssembly::forgetParts(const FolderHandle& folder, const QList<quint64>& numbers)
{
    QString error;
    if (!removeRecords(numbers, error))
        failWrite(folder, error);
}

bool MultipartAssembly::removeRecords(const QList<quint64>& numbers, QString& error)
{
    const FolderHandle staging = MultipartStaging::open(m_root, m_id, false, error);
    if (!staging.isValid())
        return false;
    for (quint64 number : numbers) {
        if (!MultipartStaging::removePart(staging, number, error))
            return false;
    }
    return true;
}

// Lists the parts above marker in rising order, placed and waiting ones together. With 1, 2 and 3
// placed, 5 waiting and marker 2, it returns 3 and 5. An unknown upload gives an empty list, not
// an error, and marker comes back as 0 in either case.
QJsonArray MultipartAssembly::listParts(quint64& marker)
{
    checkId();
    const quint64 after = marker;
    marker = 0;
    QJsonArray result;
    MultipartUpload upload;
    if (!recall(upload))
        return result;
    QMap<quint64, MultipartUpload::Placed> parts = upload.placed;
    // A waiting part is the newer sending of its number.
    for (auto it = upload.waiting.cbegin(); it != upload.waiting.cend(); ++it)
        parts.insert(it.key(), MultipartUpload::Placed{0, it->size, it->tag});
    for (auto it = parts.upperBound(after); it != parts.cend(); ++it) {
        MultipartListPartObject record;
        record.setPartNumber(it.key());
        record.setSize(static_cast<quint64>(it->size));
        record.setEtag(it->tag);
        result.append(record.json());
    }
    return result;
}

// Stores one part and returns its tag, the base64 MD5 of its bytes. The next part in line goes
// straight to the end of the assembly; a part that comes early, is sent again or meets a busy
// assembly goes to a file of its own.
QByteArray MultipartAssembly::addPart(quint64 number, QIODevice& device, qint64 size)
{
    checkId();
    if (number == 0)
        throw Exception::InvalidRequest(QByteArray(), QObject::tr("Multipart upload part numbers start at 1"));
    MultipartUpload upload;
    if (!recall(upload))
        throwNotExist(QString());
    m_destination = destinationOf(upload);
    RootFolder::Location location;
    if (!openFolder(upload, location)) {
        registry().take(m_root.path(), m_id, upload);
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
    // The copy in upload may be out of date by now, so the choice is made on the registry's own
    // entry, where testing and setting busy is one step. Returning false leaves the entry in
    // place; finish returns true to take it out.
    const bool known = registry().change(m_root.path(), m_id, [&](MultipartUpload& entry) {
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

// Writes at the end of the assembly while this thread holds it through busy. The flag is still set
// when placeWaiting is called, which clears it; the failure paths clear it in cutBack or drop the
// upload.
QByteArray MultipartAssembly::addDirectly(const FolderHandle& folder, int assembly, quint64 number, qint64 offset,
                                          QIODevice& device, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QString error;
    ThrottledCopy::Result result = ThrottledCopy::Result::Done;
    try {
        result = ThrottledCopy(m_transfer, m_pacing).copy(device, assembly, offset, size, &hash, error);
    } catch (const Exception::Terminated&) {
        cutBack(folder, assembly, number, offset);
        throw;
    } catch (...) {
        discard(folder);
        throw;
    }
    if (result != ThrottledCopy::Result::Done)
        failWrite(folder, error);
    const QByteArray tag = hash.result().toBase64();
    const MultipartUpload::Placed placed{offset, size, tag};
    const bool known = registry().change(m_root.path(), m_id, [&](MultipartUpload& entry) {
        entry.placed.insert(number, placed);
        entry.length = offset + size;
        return false;
    });
    if (!known)
        throwNotExist(m_destination);
    recordPart(folder, number, placed);
    placeWaiting(folder, assembly);
    return tag;
}

// Receives a part into its own file without holding the assembly, so several parts can arrive at
// once. If the assembly is free and the part fits, this thread places it; otherwise it stays for a
// later call or for the thread now holding the assembly.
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
    } catch (const Exception::Terminated&) {
        // Only this sending is lost, and its file with part: the upload never saw it.
        throw;
    } catch (...) {
        // The upload does not know this file yet, so discard would not remove it.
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
    const bool known = registry().change(m_root.path(), m_id, [&](MultipartUpload& entry) {
        const auto earlier = entry.waiting.constFind(number);
        if (earlier != entry.waiting.constEnd())
            replaced = earlier->file;
        entry.waiting.insert(number, MultipartUpload::Waiting{part->name(), size, tag});
        // Insert and claim are one step: if another thread holds the assembly, its loop in
        // placeWaiting finds this part.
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
    // Takes the lowest waiting part per round: appended if next, overwritten in place if it
    // replaces one of equal size, otherwise the tail is rebuilt. With parts 1 to 3 of 10 bytes and
    // a new part 2 of 4, part 3 moves out, the file is cut to 10, part 2 ends at 14 and the next
    // round puts part 3 there, ending at 24.
    for (;;) {
        quint64 number = 0;
        MultipartUpload::Waiting part;
        bool replace = false;
        bool inPlace = false;
        qint64 offset = 0;
        QMap<quint64, MultipartUpload::Placed> later;
        const bool known = registry().change(m_root.path(), m_id, [&](MultipartUpload& entry) {
            if (!entry.hasPlaceableWaiting()) {
                // The flag drops in the same step that finds nothing to place, so a part arriving
                // at that moment either is seen here or finds the assembly free.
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
                // With an equal size the parts behind keep their offsets and need not move.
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
        if (replace) {
            // The records of bytes about to change go first: none may outlive its bytes.
            QList<quint64> changing{number};
            if (!inPlace)
                changing += later.keys();
            forgetParts(folder, changing);
        }

        if (replace && !inPlace) {
            // The parts after it shift: they wait in files of their own again.
            QMap<quint64, MultipartUpload::Waiting> moved;
            try {
                // The copies are made before the cut, which destroys the bytes they are read from.
                moveOut(folder, assembly, later, moved);
            } catch (const Exception::Terminated&) {
                cutBack(folder, assembly, number, offset);
                throw;
            }
            if (::ftruncate(assembly, offset) != 0)
                failWrite(folder, LocalErrors::systemError(errno));
            QStringList stale;
            const bool still = registry().change(m_root.path(), m_id, [&](MultipartUpload& entry) {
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
                // Whoever ended the upload did not know these files, so they are removed here.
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
        } catch (const Exception::Terminated&) {
            // The part being moved in goes with source: it is sent again.
            cutBack(folder, assembly, number, offset);
            throw;
        } catch (...) {
            discard(folder);
            throw;
        }
        if (!copied)
            failWrite(folder, error);
        const MultipartUpload::Placed placed{offset, part.size, part.tag};
        const bool still = registry().change(m_root.path(), m_id, [&](MultipartUpload& entry) {
            // After an overwrite in place the length stays: parts may follow behind this one, and
            // the length has to cover them.
            entry.placed.insert(number, placed);
            if (!inPlace)
                entry.length = offset + part.size;
            return false;
        });
        if (still)
            recordPart(folder, number, placed);
    }
}

// Copies the given parts out of the assembly into files of their own, keeping their tags since the
// bytes do not change. Either moved holds them all, or the files made so far are removed and an
// exception leaves.
void MultipartAssembly::moveOut(const FolderHandle& folder, int assembly,
                                const QMap<quint64, MultipartUpload::Placed>& parts,
                                QMap<quint64, MultipartUpload::Waiting>& moved)
{
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        QString error;
        std::unique_ptr<UploadTemporary> file = UploadTemporary::create(folder, error);
        const auto dropMoved = [&] {
            file.reset();
            for (const MultipartUpload::Waiting& part : qAsConst(moved))
                removeFile(folder, part.file);
        };
        bool copied = false;
        if (file) {
            try {
                copied = FileRanges::copy(assembly, it->offset, file->fd(), 0, it->size, m_pacing, error);
            } catch (const Exception::Terminated&) {
                // The assembly is as it was: the caller cuts it back.
                dropMoved();
                throw;
            } catch (...) {
                dropMoved();
                discard(folder);
                throw;
            }
        }
        if (!copied) {
            dropMoved();
            failWrite(folder, error);
        }
        file->setKeep(true);
        moved.insert(it.key(), MultipartUpload::Waiting{file->name(), it->size, it->tag});
    }
}

// Checks that the stored parts are complete, takes the upload out of the registry and renames the
// assembly over the destination. A refusal leaves the upload as it was, so missing parts can still
// be sent; an empty parts list skips the comparison. Returns the length of the whole file.
qint64 MultipartAssembly::finish(const QList<QPair<quint64, QByteArray>>& parts, DurableRename::When durable)
{
    checkId();
    MultipartUpload upload;
    if (!recall(upload))
        throwNotExist(QString());
    // Locked after recall, which may take the same mutex. It is declared before forget, so the
    // records are removed while it is still held.
    QMutexLocker lock(&stagingMutex());
    QString refusal;
    const bool known = registry().change(m_root.path(), m_id, [&](MultipartUpload& entry) {
        // Parts still waiting beside an idle assembly mean a gap: with 1 and 2 placed and 4
        // waiting, part 3 is named.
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
    // Out of the registry, the upload ends here whatever happens: its records go as well.
    struct Forget
    {
        RootFolder root;
        QByteArray id;
        ~Forget() { MultipartStaging::remove(root, id); }
    } forget{RootFolder(upload.rootPath), m_id};

    RootFolder::Location location;
    if (!openFolder(upload, location))
        throwNotExist(destinationOf(upload));
    std::unique_ptr<UploadTemporary> assembly = UploadTemporary::open(location.folder(), upload.assembly);
    if (!assembly)
        throwNotExist(destinationOf(upload));
    // If the commit fails, the assembly file goes with this object, since the registry no longer
    // knows it.
    assembly->setKeep(false);
    QString error;
    if (!assembly->commit(upload.destination, upload.mode, error, durable)) {
        NrqDebug("NRC").error() << "Error on finish multipart upload:" << "path:" << destinationOf(upload)
                                << "message:" << error;
        throw Exception::Operation(0, QByteArray(), QStringLiteral("%1: %2").arg(destinationOf(upload), error), false);
    }
    return upload.length;
}

// Ends the upload and removes its files and records. An id without a usable upload is no error, so
// a second abort returns quietly.
void MultipartAssembly::abort()
{
    checkId();
    MultipartUpload upload;
    if (!recall(upload)) {
        // Records that name no usable upload go as well.
        QMutexLocker lock(&stagingMutex());
        MultipartStaging::remove(m_root, m_id);
        return;
    }
    RootFolder::Location location;
    if (!openFolder(upload, location)) {
        QMutexLocker lock(&stagingMutex());
        if (registry().take(m_root.path(), m_id, upload))
            MultipartStaging::remove(RootFolder(upload.rootPath), m_id);
        NrqDebug("NRC").warning() << "Error on remove aborted multipart upload file:" << destinationOf(upload);
        return;
    }
    discard(location.folder());
}

// Returns the assembly to the parts before the given number after a stopped transfer, and lets it
// go. If part 3 stops at offset 20, parts 1 and 2 stay, the file is cut to 20 and part 3 is
// expected again. When the cut fails the upload is discarded, since its file and records may
// disagree.
void MultipartAssembly::cutBack(const FolderHandle& folder, int assembly, quint64 number, qint64 offset)
{
    MultipartUpload upload;
    // Aborted meanwhile: its files went with it.
    if (!registry().find(m_root.path(), m_id, upload))
        return;
    // Nothing to go on from: the upload goes, and a continue begins anew as it would.
    const QMap<quint64, MultipartUpload::Placed>& placed = upload.placed;
    if (placed.lowerBound(number) == placed.cbegin() && upload.waiting.isEmpty()) {
        discard(folder);
        return;
    }
    QList<quint64> dropped;
    for (auto it = placed.lowerBound(number); it != placed.cend(); ++it)
        dropped.append(it.key());
    QString error;
    // The records go before the bytes: none may outlive them.
    bool cut = dropped.isEmpty() || removeRecords(dropped, error);
    if (cut && ::ftruncate(assembly, offset) != 0) {
        error = LocalErrors::systemError(errno);
        cut = false;
    }
    if (!cut) {
        NrqDebug("NRC").error() << "Multipart upload cannot be cut back to its parts before a stop:"
                                << "path:" << m_destination << "message:" << error;
        discard(folder);
        return;
    }
    // Clearing busy comes last, after file and records agree, since another thread may write to
    // the assembly from then on.
    registry().change(m_root.path(), m_id, [&](MultipartUpload& entry) {
        for (auto it = entry.placed.lowerBound(number); it != entry.placed.end();)
            it = entry.placed.erase(it);
        entry.length = offset;
        entry.busy = false;
        return false;
    });
    NrqDebug("NRC").infoH() << "Multipart upload part cut short by a stop:" << m_id << "part:" << number
                            << "parts kept:" << (number - 1);
}

// Removes an upload with its files. take lets a single caller win, so two failing threads do not
// delete twice; whoever comes later returns at once.
void MultipartAssembly::discard(const FolderHandle& folder)
{
    QMutexLocker lock(&stagingMutex());
    MultipartUpload upload;
    if (!registry().take(m_root.path(), m_id, upload))
        return;
    MultipartStaging::remove(RootFolder(upload.rootPath), m_id);
    removeFile(folder, upload.assembly);
    for (const MultipartUpload::Waiting& part : qAsConst(upload.waiting))
        removeFile(folder, part.file);
}

// Does not return, and its callers rely on that. A write error leaves the content of the assembly
// uncertain, so the whole upload goes, not just the part.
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
