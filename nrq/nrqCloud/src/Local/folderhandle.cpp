/*
 * Owns one folder descriptor by move: the destructor or a move assignment closes it, unless
 * release or a move has taken it away before.
 */
#include "Local/folderhandle.h"

#include <QByteArray>

#include <fcntl.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

FolderHandle::FolderHandle(int fd)
    : m_fd(fd)
{
}

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : m_fd(other.m_fd)
{
    // Otherwise both handles would close the same number, which may belong to another open file by
    // then.
    other.m_fd = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool FolderHandle::isValid() const
{
    return m_fd >= 0;
}

int FolderHandle::fd() const
{
    return m_fd;
}

int FolderHandle::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

FolderHandle FolderHandle::duplicate() const
{
    // An invalid handle gives an invalid duplicate without a system call.
    return FolderHandle(m_fd < 0 ? -1 : ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0));
}

FolderHandle FolderHandle::openFolder(const QByteArray& name) const
{
    return FolderHandle(::openat(m_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
