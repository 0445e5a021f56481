/*
 * Moves byte ranges between descriptors at explicit offsets, so the files' own positions are
 * neither used nor changed. copy asks the kernel first and, once that is refused, carries the rest
 * through a buffer with readFull and writeAll. Failures return as system text in error, while a
 * stop leaves through the exception of the pacing check.
 */
#include "Local/fileranges.h"

#include "Local/copypacing.h"
#include "Local/filesystemerrors.h"

#include <QByteArray>
#include <QFileDevice>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace FileRanges {

namespace {
// One step between two looks at the stop.
constexpr qint64 CopyStep = 8 * 1024 * 1024;
constexpr qint64 BufferStep = 1024 * 1024;
} // namespace

int plainFile(QIODevice& device, QIODevice::OpenModeFlag direction)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    // An append descriptor does not honour a write offset, and text mode may translate line ends
    // that raw copying would miss.
    if (!file || !file->isOpen() || file->isSequential() || !file->openMode().testFlag(direction)
        || file->openMode().testFlag(QIODevice::Append) || file->openMode().testFlag(QIODevice::Text))
        return -1;
    return file->handle();
}

qint64 copyInKernel(int in, qint64 fromOffset, int out, qint64 toOffset, qint64 size)
{
    for (;;) {
        // The call advances the offsets it is given, so each attempt starts from fresh copies.
        loff_t from = fromOffset;
        loff_t to = toOffset;
        const ssize_t moved = ::copy_file_range(in, &from, out, &to, static_cast<size_t>(size), 0);
        if (moved >= 0 || errno != EINTR)
            return moved;
    }
}

bool kernelCopyRefused(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

bool writeAll(int fd, const char* data, qint64 size, qint64 offset, QString& error)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = LocalErrors::systemError(errno);
            return false;
        }
        // No progress and no errno: taken as a full disk, since another try could loop forever.
        if (written == 0) {
            error = LocalErrors::systemError(ENOSPC);
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

qint64 readFull(int fd, char* data, qint64 size, qint64 offset, QString& error)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t read = ::pread(fd, data + got, static_cast<size_t>(size - got), static_cast<off_t>(offset + got));
        if (read < 0) {
            if (errno == EINTR)
                continue;
            error = LocalErrors::systemError(errno);
            return -1;
        }
        // End of the file: the short count is returned and the caller decides whether that is an
        // error.
        if (read == 0)
            break;
        got += read;
    }
    return got;
}

bool copy(int from, qint64 fromOffset, int to, qint64 toOffset, qint64 size, const CopyPacing& pacing,
          QString& error)
{
    // Stays false after the first refusal, so the kernel is not asked again for every step.
    bool inKernel = true;
    QByteArray buffer;
    while (size > 0) {
        pacing.checkStop();
        if (inKernel) {
            const qint64 moved = copyInKernel(from, fromOffset, to, toOffset, std::min(size, CopyStep));
            if (moved > 0) {
                fromOffset += moved;
                toOffset += moved;
                size -= moved;
                continue;
            }
            // size is still above zero here, so the source ended too early.
            if (moved == 0) {
                error = LocalErrors::systemError(ENODATA);
                return false;
            }
            // Not offered between these files: copy through memory instead.
            if (!kernelCopyRefused(errno)) {
                error = LocalErrors::systemError(errno);
                return false;
            }
            // The refused call moved nothing, so the buffer takes over at the current offsets; a
            // 20 MiB copy refused at once takes twenty buffer steps.
            inKernel = false;
            buffer.resize(static_cast<int>(BufferStep));
        }
        const qint64 step = std::min(size, BufferStep);
        const qint64 got = readFull(from, buffer.data(), step, fromOffset, error);
        if (got < 0)
            return false;
        // readFull is short only at the end of the source, and nothing of this last piece is
        // written.
        if (got < step) {
            error = LocalErrors::systemError(ENODATA);
            return false;
        }
        if (!writeAll(to, buffer.constData(), step, toOffset, error))
            return false;
        fromOffset += step;
        toOffset += step;
        size -= step;
    }
    return true;
}

} // namespace FileRanges
} // namespace Api
} // namespace Cloud
} // namespace NRQ
