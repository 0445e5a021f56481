#include "Local/uploaddestination.h"

#include "Local/filesystemerrors.h"
#include "Log/nrqdebug.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace UploadDestination {

namespace {
// Walks repeated because the destination became a link meanwhile.
constexpr int Attempts = 16;
} // namespace

RootFolder::Location resolve(const RootFolder& root, const QString& path)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        RootFolder::Location location;
        if (root.file(path, RootFolder::FollowLast, RootFolder::CreateFolders, location) != RootFolder::Found
            || location.entry.isEmpty())
            LocalErrors::throwDestinationPath(root.folderPath(), path);
        const QString display = root.displayPath(location);
        NrqDebug("NRC").debug() << "Uploaded destination file path:" << display;
        const int fd = ::openat(location.folder().fd(), QFile::encodeName(location.entry).constData(),
                                O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return location;
        }
        if (errno == ENOENT)
            return location;
        if (errno != ELOOP)
            LocalErrors::throwDestinationFile(display, LocalErrors::systemError(errno));
    }
    LocalErrors::throwDestinationPath(root.folderPath(), path);
}

} // namespace UploadDestination
} // namespace Api
} // namespace Cloud
} // namespace NRQ
