#include "Utility/fileutility.h"

#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Utility {

namespace {

QString systemError(int code)
{
    char buffer[256];
    // GNU strerror_r: thread-safe, returns the text (not always in buffer).
    return QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer));
}

bool ownerOf(const QString& path, uid_t& uid, gid_t& gid)
{
    struct stat st;
    if (::lstat(path.toUtf8().constData(), &st) != 0)
        return false;
    uid = st.st_uid;
    gid = st.st_gid;
    return true;
}

// Lexical parent, also for a folder given with a trailing slash.
QString parentFolder(const QString& path)
{
    return QFileInfo(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).absolutePath();
}

} // namespace

bool preallocateFile(int fd, quint64 size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if (size == 0)
        return true;

    const off_t offset = st.st_size;
    if (size > static_cast<quint64>(std::numeric_limits<off_t>::max() - offset)) {
        errno = EFBIG;
        return false;
    }

    int rc;
    do {
        rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return true;

    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        NrqDebug("NRQ").warning() << "Operation file prealocate not supported for this filesystem";
        return true;
    }
    return false;
}

bool changeOwnershipForPath(const QString& path)
{
    const QFileInfo info(path);
    NrqDebug("NRQ").debug() << "Ownere for path:" << path << "owner:" << info.owner() << "group:" << info.group();

    // lstat and lchown throughout: a symbolic link among the entries is
    // handed over itself, its target is never touched.
    uid_t ownerId;
    gid_t unusedGroup;
    if (!ownerOf(path, ownerId, unusedGroup)) {
        NrqDebug("NRQ").warning() << "Error on change owner for path:" << path << "message:" << systemError(errno);
        return false;
    }

    QStringList entries{path};
    uid_t uid;
    gid_t gid;
    QString folder = parentFolder(path);
    for (;;) {
        if (!ownerOf(folder, uid, gid)) {
            NrqDebug("NRQ").warning() << "Error on change owner for path:" << folder << "message:" << systemError(errno);
            return false;
        }
        if (uid != ownerId)
            break;
        entries.append(folder);
        const QString up = parentFolder(folder);
        if (up == folder)
            return true;
        folder = up;
    }

    NrqDebug("NRQ").debug() << "Change owner for full path:" << path << "owner:" << uid << "group:" << gid;
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QString& entry = entries.at(i);
        NrqDebug("NRQ").debug() << "Change owner for path:" << entry << "owner:" << uid << "group:" << gid;
        if (::lchown(entry.toUtf8().constData(), uid, gid) != 0) {
            NrqDebug("NRQ").warning() << "Error on change owner for path:" << entry << "message:" << systemError(errno);
            return false;
        }
    }
    return true;
}

int validateFileType(const QString& path, QString& error)
{
    struct stat st;
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) {
        error = systemError(errno);
        NrqDebug("NRQ").error() << "on init file stat:" << path << "message:" << error;
        return 0;
    }

    const mode_t type = st.st_mode & S_IFMT;
    switch (type) {
    case S_IFREG:
    case S_IFDIR:
        return 2;
    case S_IFIFO:
        error = QCoreApplication::translate("QObject", "File is not intended for backup because it's a FIFO/pipe.");
        return 1;
    case S_IFCHR:
        error = QCoreApplication::translate("QObject", "File is not intended for backup because it's a character device.");
        return 1;
    case S_IFBLK:
        error = QCoreApplication::translate("QObject", "File is not intended for backup because it's a block device.");
        return 1;
    case S_IFSOCK:
        error = QCoreApplication::translate("QObject", "File is not intended for backup because it's a socket.");
        return 1;
    default:
        error = QCoreApplication::translate("QObject", "file is unknown type");
        return 1;
    }
}

QDateTime lastModified(const QFileInfo& info, bool noFollow)
{
    const QString path = info.isSymLink() ? info.filePath() : info.absoluteFilePath();
    const QByteArray name = path.toUtf8();
    struct stat st;
    const int rc = noFollow ? ::lstat(name.constData(), &st) : ::stat(name.constData(), &st);
    if (rc != 0) {
        const QString message = systemError(errno);
        NrqDebug("NRQ").error() << "on init file stat:" << path;
        NrqDebug("NRQ").error() << "Error message:" << message;
        return QDateTime();
    }
    // Signed seconds: times before 1970 stay before 1970.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(st.st_mtime), Qt::LocalTime);
}

QDateTime symlincLastModified(const QFileInfo& info)
{
    if (!info.isSymLink()) {
        NrqDebug("NRQ").error() << "file is not symlinc, path:" << info.filePath();
        return QDateTime();
    }
    return lastModified(info, true);
}

} // namespace Utility
} // namespace NRQ
