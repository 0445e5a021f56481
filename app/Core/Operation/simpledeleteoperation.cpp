/*
 * Deletes the planned entries one after another on a pool thread, reusing one event record that is
 * filled, sent and overwritten for each entry. startOperation() connects completed() and hands
 * run() to the pool; run() takes each path through removeEntry(), adds the volume and sends the
 * record. A failed entry is written into its record and the loop goes on, so one locked file does
 * not keep the others from being tried. When the loop ends, completed() crosses back to the
 * object's thread, where finished() is emitted.
 */
#include "Core/Operation/simpledeleteoperation.h"

#include "Core/Operation/failuretext.h"
#include "Core/Operation/localpath.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/eventrecord.h"
#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// Whether a folder between root and the entry became a link since the walk: removing
// through it would reach outside the selection.
bool passesThroughLink(const QString& path, const QString& root)
{
    // Walks upwards from the entry's parent and stops at root, which is not tested itself. With
    // root /a and path /a/b/c/f, it looks at /a/b/c and then /a/b. The entry's own path is left
    // out because a link may be removed as a link.
    for (QString folder = parentOf(path); isInside(folder, root); folder = parentOf(folder)) {
        if (QFileInfo(folder).isSymLink())
            return true;
    }
    return false;
}

} // namespace

SimpleDeleteOperation::SimpleDeleteOperation(const Entries& entries, const QString& rootPath, const QUuid& id,
                                             QObject* parent)
    : Operation(parent)
    , m_entries(entries)
    , m_rootPath(QDir::cleanPath(rootPath))
{
    // An empty root stays empty on purpose: run() reads that as the sign to derive one from the
    // first entry.
    if (rootPath.isEmpty())
        m_rootPath.clear();
    m_id = id;
    m_event.insert(EventRecord::Id, id.toString());
    m_event.insert(EventRecord::Type, EventRecord::TypeDelete);
}

SimpleDeleteOperation::~SimpleDeleteOperation() = default;

bool SimpleDeleteOperation::startOperation()
{
    QueueOperationManager::instance()->setRunning(m_globalId, m_id);
    // Connected before the pool gets the task, so that even a very short run finds its receiver.
    // Queued because completed() is emitted on the pool's thread while the slot belongs on this
    // object's thread.
    connect(this, &SimpleDeleteOperation::completed, this, &SimpleDeleteOperation::onOperationFinished,
            Qt::QueuedConnection);
    startPooled();
    return true;
}

void SimpleDeleteOperation::onOperationFinished()
{
    // completed() is emitted from inside run(), which may not have returned yet. The wait comes
    // before finished(), since whoever receives that may let go of this object.
    waitPooled();
    emit finished(m_id);
}

void SimpleDeleteOperation::run()
{
    // Logged on the pool's thread, not on the one thread that starts every delete.
    NrqDebug("SKV").infoH() << "Start simple delete operation";
    QueueOperationManager::instance()->setRunning(m_globalId, m_id);
    // The map iterates by ascending type value, so the order of the listing's types decides what
    // is removed first.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // A cancel takes effect between entries: what is already removed stays removed, the
        // remaining entries get no record, and completed() is still emitted.
        if (m_cancelled.load())
            break;
        m_currentPath = it.value();
        m_currentType = it.key();
        if (m_currentPath.isEmpty())
            continue;
        // Set once, from the first entry with a path, and kept for the rest: /a/b/f gives /a/b, so
        // nothing above /a/b is pruned.
        if (m_rootPath.isEmpty())
            m_rootPath = parentOf(m_currentPath);
        removeEntry();
        msleep(1);
        addVolume();
        emit sendEvent(m_event);
    }
    // A failure here is only logged, because the records of the entries have gone out already.
    if (!m_rootPath.isEmpty() && !QFileInfo::exists(m_rootPath) && !m_dir.mkpath(m_rootPath))
        NrqDebug("SKV").error() << "Can't create root dir";
    NrqDebug("SKV").infoH() << "Finished simple delete operation!";
    emit completed();
}

void SimpleDeleteOperation::removeEntry()
{
    m_progressReporter.registrateUpload(m_id, QStringLiteral("%1 | %2").arg(m_globalId.toString(), m_currentPath),
                                        static_cast<quint64>(m_size), m_globalId);
    const QFileInfo info(m_currentPath);
    m_event.insert(EventRecord::Path, m_currentPath);
    m_event.insert(EventRecord::IsFile, info.isFile());
    // Success is assumed first and each failing branch overwrites it. Resetting both fields also
    // clears what the previous entry left in the shared record.
    m_event.insert(EventRecord::Status, EventRecord::StatusSuccess);
    m_event.insert(EventRecord::Message, QString());

    if (passesThroughLink(m_currentPath, m_rootPath)) {
        m_event.insert(EventRecord::Status, EventRecord::StatusError);
        m_event.insert(EventRecord::Message, localFailure(m_currentPath, QStringLiteral("File has not been deleted"),
                                                          tr("a folder above it is a link")));
        NrqDebug("SKV").error() << "A folder above the entry is a link, not deleted:" << m_currentPath;
        return;
    }

    if (m_currentType == FileSystemListing::File || m_currentType == FileSystemListing::Symlink) {
        // A link counts as there even when what it leads to is gone.
        if (!info.exists() && !info.isSymLink()) {
            m_event.insert(EventRecord::Status, EventRecord::StatusError);
            m_event.insert(EventRecord::Message,
                           localFailure(m_currentPath, QStringLiteral("File is not exist"), systemReason(ENOENT)));
            NrqDebug("SKV").error() << "File is not exist!!!";
            return;
        }
        // Taken before the removal, while the file can still be measured. QFileInfo follows links,
        // so a link to a 5000-byte file would report 5000 though its target stays; it counts as 0.
        const quint64 size = info.isSymLink() ? 0 : static_cast<quint64>(info.size());
        // A link to a folder is unlinked, never entered.
        if (info.isDir() && !info.isSymLink()) {
            // No system call has failed at this point, so errno would say nothing useful and the
            // reason is named directly.
            m_event.insert(EventRecord::Status, EventRecord::StatusError);
            m_event.insert(EventRecord::Message, localFailure(m_currentPath, QStringLiteral("File has not been deleted"),
                                                              systemReason(EISDIR)));
            NrqDebug("SKV").error() << "File has not been deleted!" << m_currentPath;
            return;
        }
        QFile file(m_currentPath);
        if (!file.remove()) {
            m_event.insert(EventRecord::Status, EventRecord::StatusError);
            m_event.insert(EventRecord::Message, localFailure(m_currentPath, QStringLiteral("File has not been deleted"),
                                                              file.errorString()));
            NrqDebug("SKV").error() << "File has not been deleted!" << m_currentPath << file.errorString();
            return;
        }
        pruneEmptyFolders(parentOf(m_currentPath));
        m_progressReporter.update(m_id, 0, size);
        return;
    }

    // rmdir takes empty folders only, so one that gained a file since the walk is reported as
    // failed and keeps its content. errno is read straight after the call, before another call can
    // change it.
    if (m_currentType == FileSystemListing::Folder) {
        // A link to a folder is no folder that rmdir removes.
        const int error =
            info.isSymLink() ? ENOTDIR : ::rmdir(QFile::encodeName(m_currentPath).constData()) == 0 ? 0 : errno;
        if (error != 0) {
            m_event.insert(EventRecord::Status, EventRecord::StatusError);
            m_event.insert(EventRecord::Message, localFailure(m_currentPath, QStringLiteral("Folder has not been deleted"),
                                                              systemReason(error)));
            NrqDebug("SKV").error() << "Folder has not been deleted!" << m_currentPath << systemReason(error);
            return;
        }
        pruneEmptyFolders(parentOf(m_currentPath));
        // A folder has no bytes to count, so it reports one unit.
        m_progressReporter.update(m_id, 0, 1);
    }
}

// With root /a and /a/b/c/f just removed, /a/b/c goes first, then /a/b if that left it empty. The
// first folder that cannot be removed ends the climb, and that is not recorded as an error.
void SimpleDeleteOperation::pruneEmptyFolders(QString folder) const
{
    // Only folders below the selection's folder go; rmdir keeps any that is not empty.
    while (isInside(folder, m_rootPath) && !QFileInfo(folder).isSymLink() && QDir().rmdir(folder))
        folder = parentOf(folder);
}

void SimpleDeleteOperation::addVolume()
{
    // Without a source id, or when its volume is no longer known, the record goes out without new
    // volume fields; the deletion itself is unaffected.
    if (m_sourceId.isNull())
        return;
    QPointer<MountPointManager> volumes = MountPointManager::instance();
    const QSharedPointer<MountPoint> volume = volumes ? volumes->mountPoint(m_sourceId) : QSharedPointer<MountPoint>();
    if (!volume)
        return;
    m_event.insert(EventRecord::StorageName, volume->name());
    // Network is tested first, so a volume that is both network and internal is recorded as
    // network; external is what remains when neither holds.
    m_event.insert(EventRecord::Source, volume->isNetwork()    ? EventRecord::VolumeNetwork
                                        : volume->isInternal() ? EventRecord::VolumeLocal
                                                               : EventRecord::VolumeExternal);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
