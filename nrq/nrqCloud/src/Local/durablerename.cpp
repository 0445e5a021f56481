#include "Local/durablerename.h"

#include "Local/filesystemerrors.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace DurableRename {

namespace {

QMutex& hookMutex()
{
    static QMutex mutex;
    return mutex;
}

Hook& hook()
{
    static Hook current;
    return current;
}

// 0, or the error number the sync failed with.
int sync(Sync what, int fd, const QByteArray& destination)
{
    Hook observer;
    {
        QMutexLocker locker(&hookMutex());
        observer = hook();
    }
    if (observer) {
        const int refused = observer(what, destination);
        if (refused != 0)
            return refused;
    }
    // The file's data and size; a folder's entries need the full sync.
    const int result = what == Sync::File ? ::fdatasync(fd) : ::fsync(fd);
    return result == 0 ? 0 : errno;
}

// Another entry already has that name: a link, a folder or a file, or one not looked at.
bool exists(int folder, const QByteArray& name)
{
    struct stat status;
    return ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
           || (errno != ENOENT && errno != ENOTDIR);
}

int openFolder(int folder, const QByteArray& to)
{
    if (folder != AT_FDCWD)
        return ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    const int slash = to.lastIndexOf('/');
    const QByteArray path = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : to.left(slash);
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

void setHook(Hook observer)
{
    QMutexLocker locker(&hookMutex());
    hook() = std::move(observer);
}

Outcome rename(int folder, const QByteArray& from, const QByteArray& to, int file, QString& error, When durable)
{
    const bool replacing = exists(folder, to);
    const bool synced = replacing || durable == When::Always;
    if (synced) {
        const int own = file >= 0 ? -1 : ::openat(folder, from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const int failed = file < 0 && own < 0 ? errno : sync(Sync::File, file >= 0 ? file : own, to);
        if (own >= 0)
            ::close(own);
        if (failed != 0) {
            const QString cause = LocalErrors::systemError(failed);
            if (replacing)
                error = QObject::tr("the new content could not be written to the disk (%1); the old file is kept")
                            .arg(cause);
            else
                error = QObject::tr("the file could not be written to the disk (%1)").arg(cause);
            return Outcome::NotRenamed;
        }
    }
    if (::renameat(folder, from.constData(), folder, to.constData()) != 0) {
        error = LocalErrors::systemError(errno);
        return Outcome::NotRenamed;
    }
    if (!synced)
        return Outcome::Renamed;
    const int held = openFolder(folder, to);
    const int failed = held < 0 ? errno : sync(Sync::Folder, held, to);
    if (held >= 0)
        ::close(held);
    if (failed != 0) {
        const QString cause = LocalErrors::systemError(failed);
        if (replacing)
            error = QObject::tr("the file was replaced, but its folder could not be written to the disk (%1)")
                        .arg(cause);
        else
            error = QObject::tr("the file was put in place, but its folder could not be written to the disk (%1)")
                        .arg(cause);
        return Outcome::FolderNotSynced;
    }
    return Outcome::Renamed;
}

} // namespace DurableRename
} // namespace Api
} // namespace Cloud
} // namespace NRQ
