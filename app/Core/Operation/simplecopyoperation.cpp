/*
 * Copies one local file or creates one local folder, and for a move removes the source afterwards.
 * startOperation() hands the work to a pool thread, where run() calls copy() and emits
 * completed(); the queued slot waits for that thread and emits finished. File content goes into a
 * temporary file that takes the target's name only when it is whole. The outcome gathers in
 * m_event, which the destructor sends. m_copied joins the two halves of a move: it is set once the
 * target is in place, and the destructor removes the source only if it is set.
 */
#include "Core/Operation/simplecopyoperation.h"

#include "Core/Operation/failuretext.h"
#include "Core/Operation/filesystemlisting.h"
#include "Core/Operation/localpath.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Streams/placementfile.h"
#include "Core/eventrecord.h"
#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "Local/fileranges.h"
#include "Log/nrqdebug.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// One hook for the whole process, empty until setChunkHook() fills it; copyContent() skips an
// empty one.
SimpleCopyOperation::ChunkHook& chunkHook()
{
    static SimpleCopyOperation::ChunkHook hook;
    return hook;
}

// Writes all of data: a write that comes up short is asked for the rest, so that a failure
// leaves the system's reason in the file's errorString().
bool writeAll(QFile& file, const char* data, qint64 size)
{
    // If 600 of 1000 bytes are taken, the next call offers the remaining 400 from offset 600. A
    // write that takes nothing counts as a failure, or the loop would not end.
    qint64 done = 0;
    while (done < size) {
        const qint64 step = file.write(data + done, size - done);
        if (step <= 0)
            return false;
        done += step;
    }
    return true;
}

} // namespace

// The hook runs on the copying thread and no lock guards it, so set it while no copy runs. An
// empty hook turns it off.
void SimpleCopyOperation::setChunkHook(ChunkHook hook)
{
    chunkHook() = std::move(hook);
}

// The chunk size is read from the settings once, here, so a later change does not touch this copy.
// Operation type 1 is a move; other values are recorded as a copy.
SimpleCopyOperation::SimpleCopyOperation(const QString& sourcePath, const QString& targetPath, const QUuid& id,
                                         int operationType, const QString& rootPath, bool isFile, QObject* parent)
    : Operation(parent)
    , m_chunkSize(static_cast<qint64>(Settings::SettingsManager::instance().currentChunkSize()))
    , m_operationType(operationType)
    , m_sourcePath(sourcePath)
    , m_targetPath(targetPath)
    , m_rootPath(rootPath)
{
    m_id = id;
    m_event.insert(EventRecord::Id, m_id.toString());
    m_event.insert(EventRecord::Path, m_sourcePath);
    m_event.insert(EventRecord::Type, m_operationType == 1 ? EventRecord::TypeMove : EventRecord::TypeCopy);
    // As planned: what stands at the path when the copy runs may be gone or of another kind.
    m_event.insert(EventRecord::IsFile, isFile);
}

// The order matters: completeMove() can still turn a success into an error, and the volumes add
// their names, so the record is sent last. The source of a move is therefore still there when
// finished is emitted.
SimpleCopyOperation::~SimpleCopyOperation()
{
    if (m_operationType == 1 && m_copied)
        completeMove();
    addVolume(m_sourceId, EventRecord::StorageName, EventRecord::Source);
    addVolume(m_targetId, EventRecord::TargetName, EventRecord::Target);
    emit sendEvent(m_event);
}

bool SimpleCopyOperation::isCopied() const
{
    return m_copied;
}

bool SimpleCopyOperation::startOperation()
{
    QueueOperationManager::instance()->setRunning(m_globalId, m_id);
    // completed is emitted on the pool's thread; the queued connection brings the slot back to
    // this object's thread.
    connect(this, &SimpleCopyOperation::completed, this, &SimpleCopyOperation::onOperationFinished,
            Qt::QueuedConnection);
    startPooled();
    return true;
}

void SimpleCopyOperation::onOperationFinished()
{
    waitPooled();
    emit finished(m_id);
}

// Needs m_sourceInfo, which copy() sets before either branch registers its progress.
QString SimpleCopyOperation::progressName() const
{
    return QStringLiteral("%1 | %2").arg(m_globalId.toString(), m_sourceInfo.filePath());
}

void SimpleCopyOperation::fail(const QString& message)
{
    m_event.insert(EventRecord::Status, EventRecord::StatusError);
    m_event.insert(EventRecord::Message, message);
}

// Unlike fail(), this also stores the error number, under its own key, and picks the wording from
// it.
void SimpleCopyOperation::failWithFileError(const QString& name, int error, const QString& reason)
{
    NrqDebug("SKV").error() << "File is not open! File name: " << name << "Error" << error << reason;
    m_event.insert(EventRecord::Status, EventRecord::StatusError);
    // The path and the cause in words, never the bare error number.
    QString what;
    switch (error) {
    case QFileDevice::ReadError:
        what = tr("the file could not be read");
        break;
    // Qt reports a write that meets a full disk as ResourceError, hence the shared wording.
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
        what = tr("the file could not be written");
        break;
    case QFileDevice::PermissionsError:
        what = tr("permission denied");
        break;
    default:
        what = tr("the file could not be opened");
        break;
    }
    m_event.insert(EventRecord::Message, localFailure(name, what, reason));
    m_event.insert(EventRecord::Code, error);
}

// Source and target are one file system object (also through links or hard links).
bool SimpleCopyOperation::sameEntry() const
{
    const QByteArray source = FileSystemListing::fileId(m_sourcePath);
    return !source.isEmpty() && source == FileSystemListing::fileId(m_targetPath);
}

// completed follows however copy() ends, so a failed copy also reaches finished; only the record
// tells them apart.
void SimpleCopyOperation::run()
{
    // Logged on the pool's thread, not on the one thread that starts every copy.
    NrqDebug("SKV").infoH() << "Start simple copy operation";
    copy();
    NrqDebug("SKV").infoH() << "Finished simple copy operation!";
    emit completed();
}

void SimpleCopyOperation::copy()
{
    m_sourceInfo = QFileInfo(m_sourcePath);
    if (m_sourcePath.isEmpty()) {
        fail(QStringLiteral("Source path is empty"));
        return;
    }
    // exists() follows links, so a link whose target is gone is refused here too.
    if (!m_sourceInfo.exists()) {
        NrqDebug("SKV").error() << "File is not exist!";
        fail(localFailure(m_sourcePath, QStringLiteral("Source file is not exist"), systemReason(ENOENT)));
        return;
    }
    // This must come before any copying: a move onto itself would end by removing the only copy.
    if (sameEntry()) {
        NrqDebug("SKV").error() << "Source and destination are the same file:" << m_sourcePath;
        fail(QStringLiteral("Source and destination are the same file"));
        return;
    }
    const bool done = m_sourceInfo.isDir() ? copyFolder() : copyFile();
    if (done) {
        // A cancelled copyFile() also returns true, so its status must not be overwritten with
        // success.
        if (m_event.value(EventRecord::Status).toString() != EventRecord::StatusCancel)
            m_event.insert(EventRecord::Status, EventRecord::StatusSuccess);
        m_event.insert(EventRecord::Message, QString());
    }
}

// Creates the folder alone, without its content. mkpath() also succeeds when the folder already
// exists, so copying onto an existing folder is no error.
bool SimpleCopyOperation::copyFolder()
{
    m_progressReporter.registrateUpload(m_id, progressName(), static_cast<quint64>(m_size), QUuid());
    m_progressReporter.update(m_id, 0, 1);
    // mkpath() returns only true or false, so the reason is taken from errno; clearing it first
    // keeps an older error out of the message.
    errno = 0;
    if (!QDir().mkpath(m_targetPath)) {
        const QString reason = systemReason(errno);
        NrqDebug("SKV").error() << "Folder is not create!" << m_targetPath << reason;
        fail(localFailure(m_targetPath, QStringLiteral("Destination folder has not been created"), reason));
        return false;
    }
    m_copied = true;
    return true;
}

bool SimpleCopyOperation::copyFile()
{
    const QString targetFolder = parentOf(m_targetPath);
    errno = 0;
    if (!QDir().mkpath(targetFolder)) {
        fail(localFailure(targetFolder, QStringLiteral("Destination path has not been created"), systemReason(errno)));
        return false;
    }
    const QFileInfo target(m_targetPath);
    // A real folder at the target is refused before any content is copied; a link to a folder
    // passes this test.
    if (target.isDir() && !target.isSymLink()) {
        failWithFileError(m_targetPath, QFileDevice::OpenError, systemReason(EISDIR));
        return false;
    }
    QFile source(m_sourcePath);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        failWithFileError(source.fileName(), source.error(), source.errorString());
        return false;
    }
    Streams::PlacementFile temporary(m_targetPath);
    if (!temporary.open()) {
        failWithFileError(m_targetPath, temporary.error(), temporary.errorString());
        return false;
    }
    m_progressReporter.registrateUpload(m_id, progressName(), static_cast<quint64>(m_size), QUuid());

    bool cancelled = false;
    if (!copyContent(source, temporary, cancelled))
        return false;
    // m_copied stays false here, so a cancelled move keeps its source.
    if (cancelled) {
        // Nothing of an unfinished copy reaches the target.
        m_event.insert(EventRecord::Status, EventRecord::StatusCancel);
        m_event.insert(EventRecord::Message, QString());
        return true;
    }
    // Read off the open source: no second look-up by name, no time zone conversion.
    struct stat status;
    // A failed fstat() does not stop the copy; it only leaves the source's times and mode
    // unapplied.
    const bool known = ::fstat(source.handle(), &status) == 0;
    if (known) {
        // Access and modification time both get the source's modification time in whole seconds:
        // 1700000000.75 becomes 1700000000 for both.
        struct timespec times[2];
        times[0].tv_sec = status.st_mtim.tv_sec;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        ::futimens(temporary.handle(), times);
    }
    // As cp gives a new file: the source's mode under the umask.
    if (known)
        temporary.setNewFileMode(status.st_mode);
    // A move removes the source next: the copy must be on the disk first, new name or not.
    using NRQ::Cloud::Api::DurableRename::When;
    QString reason;
    if (!temporary.putInPlace(&reason, m_operationType == 1 ? When::Always : When::Replacing)) {
        NrqDebug("SKV").error() << "Error on replace file:" << m_targetPath << "from:" << temporary.fileName()
                                << "message:" << reason;
        fail(localFailure(m_targetPath, tr("the copy could not be put in place"), reason));
        return false;
    }
    // A mode that could not be set is only logged; the copy still counts as done.
    if (!known || !temporary.modeApplied())
        NrqDebug("SKV").error() << "Can't set permission on destination file: " << m_targetPath;
    // Set only after the rename has succeeded, because the destructor takes it as leave to remove
    // a move's source.
    m_copied = true;
    return true;
}

// Returns false only on an error, already recorded; a cancel returns true and sets the flag. An
// empty source ends in the first round and leaves an empty target.
bool SimpleCopyOperation::copyContent(QFile& source, QFile& target, bool& cancelled)
{
    // In the kernel where the two files allow it (no pass through memory, a clone on file
    // systems that share blocks), else through one buffer; a file that grows meanwhile is
    // read in more steps.
    const qint64 step = qBound<qint64>(1, m_chunkSize, MaxBufferSize);
    const int in = source.handle();
    const int out = target.handle();
    bool inKernel = true;
    std::vector<char> buffer;
    qint64 written = 0;
    for (;;) {
        qint64 moved = 0;
        if (inKernel) {
            moved = NRQ::Cloud::Api::FileRanges::copyInKernel(in, written, out, written, step);
            // The change to the buffer is allowed only before the first byte: the kernel copy gets
            // explicit offsets, while read and write go on from the files' own positions. A later
            // refusal is an error.
            if (moved < 0 && NRQ::Cloud::Api::FileRanges::kernelCopyRefused(errno) && written == 0) {
                inKernel = false;
                continue;
            }
            if (moved < 0) {
                const QString reason = systemReason(errno);
                NrqDebug("SKV").error() << "Error on copy file:" << m_sourcePath << "to" << target.fileName()
                                        << "destination:" << m_targetPath << "message:" << reason;
                failWithFileError(m_targetPath, QFileDevice::WriteError, reason);
                return false;
            }
        } else {
            // Sized once, by the file but at least 64 KiB and at most one step: with a step of 1
            // MiB, a 10 KiB file gets 64 KiB and a 300 KiB file gets 300 KiB.
            if (buffer.empty())
                buffer.resize(static_cast<size_t>(qMin(step, qMax<qint64>(m_sourceInfo.size(), 64 * 1024))));
            moved = source.read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (moved < 0) {
                NrqDebug("SKV").error() << "Error on read file:" << m_sourcePath << "message:" << source.errorString();
                failWithFileError(m_sourcePath, source.error(), source.errorString());
                return false;
            }
        }
        // Zero is the end of the file on both ways. This test precedes the one for a cancel, so a
        // cancel that comes after the last byte leaves a complete copy.
        if (moved == 0)
            return true;
        if (m_cancelled.load()) {
            cancelled = true;
            return true;
        }
        if (!inKernel && !writeAll(target, buffer.data(), moved)) {
            NrqDebug("SKV").error() << "Error on write file:" << target.fileName() << "destination:" << m_targetPath
                                    << "message:" << target.errorString();
            failWithFileError(m_targetPath, target.error(), target.errorString());
            return false;
        }
        // Progress takes the bytes of this step, the hook below the total so far.
        m_progressReporter.update(m_id, 0, static_cast<quint64>(moved));
        written += moved;
        if (chunkHook())
            chunkHook()(this, written);
    }
}

// With the root /a and the folder /a/b/c, this removes c, then b if that leaves it empty, and
// stops at /a. The first refusal ends the climb and is not reported.
void SimpleCopyOperation::pruneEmptyFolders(QString folder) const
{
    // Only folders below the selection's folder go; rmdir keeps any that is not empty.
    while (isInside(folder, m_rootPath) && QDir().rmdir(folder))
        folder = parentOf(folder);
}

// Runs from the destructor after a successful copy. A failure here changes the record to an error,
// although the copy stays at the target.
void SimpleCopyOperation::completeMove()
{
    // Without a root, the source's own folder becomes it, so no parent folder is pruned.
    if (m_rootPath.isEmpty())
        m_rootPath = parentOf(m_sourcePath);
    const QFileInfo info(m_sourcePath);
    // isDir() follows links, so a link to a folder comes here as well and is reported with
    // ENOTDIR. rmdir takes only an empty folder, so a source that still has content fails and
    // stays.
    if (info.isDir()) {
        // A link to a folder is no folder that rmdir removes.
        const int error =
            info.isSymLink() ? ENOTDIR : ::rmdir(QFile::encodeName(m_sourcePath).constData()) == 0 ? 0 : errno;
        if (error != 0) {
            fail(localFailure(m_sourcePath, QStringLiteral("Folder has not been moved"), systemReason(error)));
            NrqDebug("SKV").error() << "Folder is not delete!" << m_sourcePath << systemReason(error);
        } else {
            pruneEmptyFolders(parentOf(m_sourcePath));
        }
    } else if (info.exists() || info.isSymLink()) {
        QFile source(m_sourcePath);
        if (!source.remove()) {
            fail(localFailure(m_sourcePath, QStringLiteral("File has not been moved"), source.errorString()));
            NrqDebug("SKV").error() << "File has not been deleted!" << m_sourcePath << source.errorString();
        } else {
            pruneEmptyFolders(parentOf(m_sourcePath));
        }
    } else {
        fail(localFailure(m_sourcePath, QStringLiteral("File is not exist"), systemReason(ENOENT)));
        NrqDebug("SKV").error() << "File is not exist!!!";
    }
    // The root folder is made again if it is gone by now; a failure is logged and does not change
    // the record.
    if (!QFileInfo::exists(m_rootPath) && !QDir().mkpath(m_rootPath))
        NrqDebug("SKV").error() << "Can't create root dir";
}

// A null id, no manager or an unknown volume leaves the record as it was. Network is asked first,
// so a volume that is both network and internal is recorded as network.
void SimpleCopyOperation::addVolume(const QUuid& id, QLatin1String nameKey, QLatin1String kindKey)
{
    if (id.isNull())
        return;
    QPointer<MountPointManager> volumes = MountPointManager::instance();
    const QSharedPointer<MountPoint> volume = volumes ? volumes->mountPoint(id) : QSharedPointer<MountPoint>();
    if (!volume)
        return;
    m_event.insert(nameKey, volume->name());
    m_event.insert(kindKey, volume->isNetwork()    ? EventRecord::VolumeNetwork
                            : volume->isInternal() ? EventRecord::VolumeLocal
                                                   : EventRecord::VolumeExternal);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
