// Deletion of the local-folder storage: one file or one empty folder, removed relative to
// the folder that holds it, then the folders above pruned while they are empty.

#include "Local/cloudfilesystem.h"

#include "Foundation/Exception/exception.h"
#include "Local/filesystemerrors.h"
#include "Local/folderwalk.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QObject>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The class and code of a missing object stay those of every provider; the text names the path.
[[noreturn]] void throwMissing(const QString& path, int error)
{
    throw Exception::NoContent(204, QByteArray(),
                               LocalErrors::pathFailure(path, QObject::tr("No Content"), error != 0 ? error : ENOENT));
}

[[noreturn]] void throwFileMissing(const QString& file, int error = ENOENT)
{
    NrqDebug("NRC").error() << "Removed file not exist path:" << file;
    throwMissing(file, error);
}

[[noreturn]] void throwFolderMissing(const QString& name, const QString& folder, int error = ENOENT)
{
    NrqDebug("NRC").error() << "removed directory not exist:" << "path:" << QUrl::fromLocalFile(name).toString();
    throwMissing(folder, error);
}

[[noreturn]] void throwFolderError(const QString& folder, int error)
{
    NrqDebug("NRC").error() << "Error on remove directory:" << "path:" << folder << "message:"
                            << LocalErrors::systemError(error);
    throw Exception::Operation(0, QByteArray(),
                               error != 0 ? LocalErrors::pathFailure(folder, QObject::tr("Error on remove directory"), error)
                                          : QObject::tr("%1: Unknown error on remove directory").arg(folder),
                               false);
}

} // namespace

bool CloudFileSystem::delete_(const QString& container, const QJsonObject& object)
{
    Q_UNUSED(container)
    const RootFolder root = this->root();
    QString name = object.value(QStringLiteral("Name")).toString();
    if (!name.startsWith(QLatin1Char('/')))
        name.prepend(QLatin1Char('/'));
    const bool isFolder = object.value(QStringLiteral("isFolder")).toBool();

    QStringList parts;
    if (!RootFolder::components(name, parts))
        LocalErrors::throwOutside(name);
    if (isFolder && parts.isEmpty()) {
        NrqDebug("NRC").error() << "Refused to remove the storage folder itself:" << root.folderPath();
        throw Exception::Operation(
            0, QByteArray(), QObject::tr("%1: The storage folder itself cannot be removed").arg(root.folderPath()),
            false);
    }
    // The entry as named, for the texts of an entry that is not there.
    const QString named = root.path() + parts.join(QLatin1Char('/'));

    // The entry itself is never followed: removing a link removes the link only.
    const QString entryPath = isFolder ? QLatin1Char('/') + parts.join(QLatin1Char('/')) : name;
    RootFolder::Location location;
    const RootFolder::Result result = root.file(entryPath, RootFolder::KeepLast, RootFolder::Existing, location);
    const QString display = root.displayPath(location);
    if (result == RootFolder::Outside)
        LocalErrors::throwOutside(name);
    if (!isFolder)
        NrqDebug("NRC").debug() << "Remove file from destination path:" << display;
    if (result != RootFolder::Found) {
        if (isFolder)
            throwFolderMissing(name, named, location.error);
        throwFileMissing(named, location.error);
    }
    const int folder = location.folder().fd();
    const QByteArray entry = QFile::encodeName(location.entry);
    struct stat st;
    if (::fstatat(folder, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (isFolder)
            throwFolderMissing(name, display, error);
        throwFileMissing(display, error);
    }

    if (!isFolder || S_ISLNK(st.st_mode)) {
        if (isFolder) {
            // A link shown as a folder goes as a link, if it leads anywhere inside the root.
            RootFolder::Location target;
            if (root.folder(name, RootFolder::Existing, target) == RootFolder::Outside)
                LocalErrors::throwOutside(name);
        }
        if (::unlinkat(folder, entry.constData(), 0) != 0) {
            const int error = errno;
            if (error == ENOENT)
                throwFileMissing(display);
            NrqDebug("NRC").error() << "Error on remove file from storage/destination:" << "path:" << display
                                    << "message:" << LocalErrors::systemError(error);
            throw Exception::Operation(
                0, QByteArray(),
                error != 0 ? LocalErrors::pathFailure(display, QObject::tr("Error on remove file"), error)
                           : QObject::tr("%1: Unknown error on remove file").arg(display),
                false);
        }
        removePath(location);
        return true;
    }

    if (!S_ISDIR(st.st_mode))
        throwFolderMissing(name, display, ENOTDIR);
    if (!FolderWalk::isEmpty(folder, entry)) {
        NrqDebug("NRC").error() << "removed directory not empty:" << "path:" << display;
        throw Exception::Operation(
            0, QByteArray(),
            LocalErrors::pathFailure(display, QObject::tr("Removed path is directory and not empty"), ENOTEMPTY),
            false);
    }
    if (::unlinkat(folder, entry.constData(), AT_REMOVEDIR) != 0)
        throwFolderError(display, errno);
    removePath(location);
    return true;
}

void CloudFileSystem::removePath(const RootFolder::Location& location) const
{
    // Only folders strictly below the root are pruned, and only while they are empty.
    if (location.folders.empty())
        return;
    for (std::size_t level = location.folders.size() - 1; level >= 1; --level) {
        if (location.throughLink[level - 1])
            return;
        const QByteArray name = QFile::encodeName(location.names.at(static_cast<int>(level - 1)));
        if (::unlinkat(location.folders[level - 1].fd(), name.constData(), AT_REMOVEDIR) != 0)
            return;
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
