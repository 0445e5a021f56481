/*
 * Taking the lock is one blocking flock call on a descriptor that stays open as long as the object
 * lives. A failure only logs and leaves m_fd at -1, so callers must ask isHeld() before they rely
 * on the lock.
 */
#include "Core/filelock.h"

#include "Log/nrqdebug.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {

FileLock::FileLock(const QString& guarded)
{
    if (guarded.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(guarded + QStringLiteral(".lock"));
    // Never deleted: a lock file that goes while another process waits on it locks nothing.
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        NrqDebug("SKV").warning() << "Error on open lock file, path:" << QFile::decodeName(path)
                                  << "message:" << std::strerror(errno);
        return;
    }
    int result;
    // A signal can interrupt the wait before the lock is granted, so EINTR starts it again;
    // another error ends the loop.
    do
        result = ::flock(m_fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        NrqDebug("SKV").warning() << "Error on lock file, path:" << QFile::decodeName(path)
                                  << "message:" << std::strerror(errno);
        ::close(m_fd);
        m_fd = -1;
    }
}

FileLock::~FileLock()
{
    // Closing the descriptor releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileLock::isHeld() const
{
    return m_fd >= 0;
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
