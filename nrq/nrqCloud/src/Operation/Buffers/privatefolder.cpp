/*
 * Checks a path step by step, from its text to what lies on disk, and creates the folder only when
 * nothing is there. A folder just made goes through the same link, type, owner and mode checks as
 * one found. error is written without a null test, so the caller must pass a string; created may
 * be null.
 */
#include "Operation/Buffers/privatefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool PrivateFolder::ensure(const QString& path, QString* error, bool* created)
{
    if (created)
        *created = false;
    if (path.isEmpty() || QDir::isRelativePath(path)) {
        *error = QObject::tr("The folder for temporary files must be an absolute path: \"%1\"").arg(path);
        return false;
    }
    // Also drops a trailing slash, with which lstat would follow a link instead of reporting the
    // link itself.
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);

    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT) {
            *error = QObject::tr("Cannot examine the folder %1: %2").arg(clean, systemError());
            return false;
        }
        const QString parent = QFileInfo(clean).path();
        if (!QDir().mkpath(parent)) {
            *error = QObject::tr("Cannot create the folder %1").arg(parent);
            return false;
        }
        // EEXIST means that something else made the entry after the first lstat; created stays
        // false and the checks below decide about it.
        const int made = ::mkdir(native.constData(), 0700);
        if (made != 0 && errno != EEXIST) {
            *error = QObject::tr("Cannot create the folder %1: %2").arg(clean, systemError());
            return false;
        }
        if (made == 0 && created)
            *created = true;
        if (::lstat(native.constData(), &info) != 0) {
            *error = QObject::tr("Cannot examine the folder %1: %2").arg(clean, systemError());
            return false;
        }
    }
    if (S_ISLNK(info.st_mode)) {
        *error = QObject::tr("The folder for temporary files is a symbolic link: %1").arg(clean);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = QObject::tr("The path for temporary files is not a folder: %1").arg(clean);
        return false;
    }
    // Comes before chmod, so the mode of another user's folder is left as it is.
    if (info.st_uid != ::geteuid()) {
        *error = QObject::tr("The folder for temporary files belongs to another user: %1").arg(clean);
        return false;
    }
    // The mask 07777 takes in the setuid, setgid and sticky bits, so 02700 is reset to 0700 just
    // as 0755 is.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        *error = QObject::tr("Cannot make the folder %1 private: %2").arg(clean, systemError());
        return false;
    }
    return true;
}

} // namespace Cloud
} // namespace NRQ
