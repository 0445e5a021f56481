#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// An exclusive lock that the user's processes share over one file of the application
/// (the journal, the resume records): flock on a lock file of its own beside it, taken at
/// construction (waiting for the holder) and released at destruction, or by the kernel
/// when a process dies holding it. Threads of one process still need their own mutex.
class FileLock
{
public:
    /// Locks the file "<guarded>.lock"; without a lock file it logs and holds nothing.
    explicit FileLock(const QString& guarded);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isHeld() const;

private:
    int m_fd = -1;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
