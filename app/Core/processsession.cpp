#include "Core/processsession.h"

#include "Core/Operation/failuretext.h"
#include "Core/apppaths.h"
#include "Core/privatefolder.h"
#include "Log/nrqdebug.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

const char* const FolderName = "sessions";
const QString LockSuffix = QStringLiteral(".lock");
// A lock file is made under such a name and renamed to its own once it is locked, so no
// reader ever finds a running session's file unlocked.
const QString NewSuffix = QStringLiteral(".new");

QByteArray lockPath(const QString& folder, const QUuid& id)
{
    return QFile::encodeName(folder + QLatin1Char('/') + id.toString(QUuid::WithoutBraces) + LockSuffix);
}

// A reader looks with a shared lock: it conflicts with an owner's exclusive one only, so
// two readers looking at once never take each other for an owner. Whether it got it: no
// owner holds the file, and none ever takes it again.
bool lockAsReader(int fd)
{
    return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
}

// Removes the file when no process holds it.
void removeIfUnlocked(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    if (lockAsReader(fd))
        ::unlink(path.constData());
    ::close(fd);
}

struct Own
{
    QUuid id;
    int fd = -1;
    // Why the lock is not held; empty while it is.
    QString failure;
};

// Why the folder cannot hold lock files, or empty once it exists. It is private as the
// application's other folders are: made 0700, narrowed to it when wider, and refused when
// it belongs to another user.
QString folderFailure(const QString& folder)
{
    if (folder.isEmpty())
        return QObject::tr("no folder for the application's records");
    const QFileInfo info(folder);
    QString reason;
    if (!PrivateFolder::ensure(info.path(), {info.fileName()}, PrivateFolder::Links::Follow, &reason).isEmpty())
        return QString();
    if (info.exists() && !info.isDir())
        reason = QObject::tr("it is not a folder");
    else if (info.exists() && info.ownerId() != ::geteuid())
        reason = QObject::tr("it belongs to another user");
    return QObject::tr("the sessions folder %1 could not be made: %2").arg(folder, reason);
}

Own begin()
{
    Own own;
    own.id = QUuid::createUuid();
    const QString folder = ProcessSession::folderPath();
    own.failure = folderFailure(folder);
    if (!own.failure.isEmpty())
        return own;
    const QByteArray path = lockPath(folder, own.id);
    int error = 0;
    for (int attempt = 0; attempt < 8 && own.fd < 0; ++attempt) {
        const QByteArray made = QFile::encodeName(folder + QStringLiteral("/.")
                                                  + QUuid::createUuid().toString(QUuid::WithoutBraces) + NewSuffix);
        const int fd = ::open(made.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = errno;
            break;
        }
        // A reader that removed it meanwhile leaves the rename nothing to move.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::rename(made.constData(), path.constData()) == 0) {
            own.fd = fd;
        } else {
            error = errno;
            ::unlink(made.constData());
            ::close(fd);
        }
    }
    if (own.fd < 0)
        own.failure = QObject::tr("the sessions folder %1 could not be locked: %2")
                          .arg(folder, error != 0 ? Operation::systemReason(error) : QObject::tr("unknown error"));
    return own;
}

const Own& own()
{
    // Held until the process ends.
    static const Own session = begin();
    return session;
}

} // namespace

QString ProcessSession::folderPath()
{
    const QString logs = AppPaths().logPath();
    return logs.isEmpty() ? QString() : logs + QLatin1String(FolderName);
}

QString ProcessSession::currentId()
{
    return own().id.toString();
}

bool ProcessSession::isHeld()
{
    return own().fd >= 0;
}

QString ProcessSession::lockFailure()
{
    return own().failure;
}

bool ProcessSession::isOtherRunning(const QString& id)
{
    const QUuid session(id);
    if (session.isNull() || session == own().id)
        return false;
    const QString folder = folderPath();
    if (folder.isEmpty())
        return false;
    const QByteArray path = lockPath(folder, session);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        // What cannot be told is taken as running: its uploads are left alone.
        NrqDebug("SKV").warning() << "Error on open session lock, path:" << QFile::decodeName(path)
                                  << "message:" << Operation::systemReason(errno);
        return true;
    }
    if (!lockAsReader(fd)) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }
    // Ended: its file is no longer needed.
    ::unlink(path.constData());
    ::close(fd);
    return false;
}

bool ProcessSession::othersRunning()
{
    const QString folder = folderPath();
    if (folder.isEmpty())
        return false;
    // Where no lock file can be, the others' cannot be seen: they may well run.
    const QFileInfo info(folder);
    if (info.exists() && !(info.isDir() && info.isReadable()))
        return true;
    const QStringList names = QDir(folder).entryList({QLatin1Char('*') + LockSuffix}, QDir::Files | QDir::System);
    for (const QString& name : names) {
        if (isOtherRunning(name.left(name.size() - LockSuffix.size())))
            return true;
    }
    return false;
}

void ProcessSession::start()
{
    own();
    const QString folder = folderPath();
    if (folder.isEmpty())
        return;
    const QDir sessions(folder);
    const QStringList names = sessions.entryList({QLatin1Char('*') + LockSuffix, QLatin1Char('*') + NewSuffix},
                                                 QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        removeIfUnlocked(QFile::encodeName(sessions.filePath(name)));
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
