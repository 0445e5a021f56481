#pragma once

#include <QIODevice>
#include <QString>
#include <QtGlobal>

namespace NRQ {
namespace Cloud {
namespace Api {

class CopyPacing;

namespace FileRanges {

/// Writes size bytes at offset, repeating short writes; false with the system's text in
/// error when the file takes no more (a full disk: "No space left on device").
bool writeAll(int fd, const char* data, qint64 size, qint64 offset, QString& error);
/// Reads up to size bytes at offset, repeating short reads until the end of the file;
/// the count read, or -1 with the system's text in error.
qint64 readFull(int fd, char* data, qint64 size, qint64 offset, QString& error);
/// The descriptor of a device that is a plain file open for reading (or writing) at its
/// position, so bytes can go to or from it without passing through memory; -1 otherwise
/// (sockets, pipes, buffers, devices opened to append or as text).
int plainFile(QIODevice& device, QIODevice::OpenModeFlag direction);
/// Moves up to size bytes from fd in at fromOffset to fd out at toOffset inside the kernel;
/// the count moved (0 at the end of the source), or -1 with errno set (EXDEV, EINVAL, ENOSYS
/// or EOPNOTSUPP where the two files do not allow it).
qint64 copyInKernel(int in, qint64 fromOffset, int out, qint64 toOffset, qint64 size);
/// Whether an errno of copyInKernel only says that the files do not allow it.
bool kernelCopyRefused(int error);
/// Copies size bytes between two files inside the kernel where it can, in steps that look
/// at the stop between them; false with the system's text in error (also when the source
/// is shorter than size). Throws Exception::Terminated when stopped.
bool copy(int from, qint64 fromOffset, int to, qint64 toOffset, qint64 size, const CopyPacing& pacing,
          QString& error);

} // namespace FileRanges
} // namespace Api
} // namespace Cloud
} // namespace NRQ
