// Downloads of the local-folder storage: whole files and ranges copied into the caller's
// device in large windows, with progress after each and a look at the stop before each. A
// file's version is its size and modification time; a download pinned to one reads nothing
// of a file that is no longer it, and one that changed while it was read fails.

#include "Local/cloudfilesystem.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Records/objectversion.h"
#include "Local/copypacing.h"
#include "Local/filemode.h"
#include "Local/fileranges.h"
#include "Local/filesystemerrors.h"
#include "Local/progresssender.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QFileDevice>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The unit of copying: large, so a mebibyte costs one read, one write and two progress messages.
constexpr qint64 DownloadWindow = 1024 * 1024;

// last + 1 without overflow: 99 gives 100, a negative last gives 0, and the largest qint64, which
// the whole-file download passes, stays as it is.
qint64 rangeCount(qint64 last)
{
    if (last < 0)
        return 0;
    return last == std::numeric_limits<qint64>::max() ? last : last + 1;
}

// Closes the descriptor when the download ends, also when an exception passes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        // A failed open leaves -1, which must not reach close.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice, perhaps after its number was given to another
    // file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// expected is the end offset the copy was to reach, not a count of bytes.
[[noreturn]] void throwShorter(const QString& file, qint64 position, qint64 expected)
{
    const QString message =
        QObject::tr("Source file became shorter while reading: path: %1 position: %2 expected size: %3")
            .arg(file, QString::number(position), QString::number(expected));
    NrqDebug("NRC").error() << message;
    throw Exception::DownloadDataError(message);
}

// The nanoseconds are padded to nine digits, so 10 bytes changed at second 1700000000 plus 5 ns
// give "10:1700000000.000000005". Versions are compared as text, so a change of this format makes
// versions that callers already hold stop matching.
QString versionOf(const struct stat& st)
{
    return QStringLiteral("%1:%2.%3")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

// Raised both before the copy, when the file is not the version asked for, and after it, when the
// file changed meanwhile.
[[noreturn]] void throwChanged(const QString& file)
{
    NrqDebug("NRC").warning() << "File changed in destination/storage during the download, path:" << file;
    throw Exception::ObjectChanged(0, QByteArray());
}

// Also raised for an entry that exists but is not a regular file, such as a folder or a pipe.
[[noreturn]] void throwMissing(const QString& file)
{
    NrqDebug("NRC").error() << "Error, file not exist in destination/storage:" << "path:" << file;
    throw Exception::NoContent();
}

} // namespace

void CloudFileSystem::download(const QString& container, const QString& path, QIODevice& device,
                               QVariantMap& metadata, const QUuid& id)
{
    // The open end is cut to the file's size in copyFileRangeToStream.
    download(container, path, 0, std::numeric_limits<qint64>::max(), device, metadata, id);
}

QByteArray CloudFileSystem::download(const QString& container, const QString& path, qint64 from, qint64 last,
                                     QVariantMap& metadata, const QUuid& id)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // An exception passes straight through, so the caller gets no partial array.
    download(container, path, from, last, buffer, metadata, id);
    buffer.close();
    return data;
}

// The checks run before the first byte is copied: open, file type, version, range, device. The
// version is compared again after the copy, and metadata is assigned only when that holds, so a
// failed download does not replace the caller's map.
void CloudFileSystem::download(const QString& container, const QString& path, qint64 from, qint64 last,
                               QIODevice& device, QVariantMap& metadata, const QUuid& id)
{
    Q_UNUSED(container)
    const RootFolder root = this->root();
    RootFolder::Location location;
    int opened = -1;
    // Non-blocking, so a pipe planted under the name cannot hold the download.
    const RootFolder::Result result = root.openFile(path, O_RDONLY | O_NONBLOCK, location, opened);
    // Takes the descriptor before the result is looked at, so each throw below closes it.
    const FileDescriptor source(opened);
    const QString file = root.displayPath(location);
    NrqDebug("NRC").debug() << "Downloaded file from destination path:" << file;
    // The cases without a break end in a throw, so none falls through to the next.
    switch (result) {
    case RootFolder::Found:
        break;
    case RootFolder::Outside:
        LocalErrors::throwOutside(path);
    case RootFolder::Missing:
        throwMissing(file);
    case RootFolder::Failed:
        NrqDebug("NRC").error() << "Error on open file in destination/storage:" << "path:" << file << "message:"
                                << LocalErrors::systemError(location.error);
        throw Exception::AccessDenied(QByteArray(), LocalErrors::orDefault(LocalErrors::systemError(location.error),
                                                                           QObject::tr("Unknown error on open file")));
    }
    struct stat st;
    // Asks the open descriptor, not the name: a rename over the path from here on does not change
    // which file is checked and read.
    if (::fstat(source.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        throwMissing(file);
    const QString version = versionOf(st);
    const QString asked = ObjectVersion::asked(metadata);
    // An empty version means the caller accepts whatever is stored.
    if (!asked.isEmpty() && asked != version)
        throwChanged(file);
    if (from < 0) {
        throw Exception::InvalidRequest(QByteArray(), QObject::tr("Invalid download range: %1, %2")
                                                          .arg(QString::number(from), QString::number(last)));
    }
    if (!device.isOpen() || !device.isWritable()) {
        NrqDebug("NRC").error() << "Download destination stream is not writable, path:" << file;
        throw Exception::DownloadDataError(
            QObject::tr("Error on write data to destination stream: the stream is not writable"));
    }
    NrqDebug("NRC").infoH() << "file exist in destination/storage:" << "path:" << file;
    NrqDebug("NRC").infoH() << "file open for download:" << "path:" << file << "size:" << qint64(st.st_size);

    copyFileRangeToStream(source.fd(), file, device, from, rangeCount(last), id);
    // Written in place while it was read, the bytes may be of two versions.
    struct stat after;
    // The bytes are already in the device by now, so after this exception its content must not be
    // taken as one version. A failing fstat counts as a change, since the version can no longer be
    // confirmed.
    if (::fstat(source.fd(), &after) != 0 || versionOf(after) != version)
        throwChanged(file);

    // The whole map is replaced here, so the version has to be recorded after it.
    metadata = FileMode::withPermissions(metadata, st.st_mode);
    ObjectVersion::record(metadata, version, qint64(st.st_size));
    NrqDebug("NRC").infoH() << "end download data:" << "path:" << file;
}

void CloudFileSystem::copyFileRangeToStream(int fd, const QString& file, QIODevice& device, qint64 position,
                                            qint64 count, const QUuid& id) const
{
    struct stat st;
    const qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    // A start at or past the end copies nothing and is no error. With a size of 100, position 90
    // and count 50, n is 10.
    const qint64 n = position >= size ? 0 : std::min(count, size - position);
    NrqDebug("NRC").debug() << "Copy File2Stream range: file size:" << size << "size:" << count << "max size:" << n
                            << "pos:" << position;
    if (n <= 0)
        return;
    const CopyPacing pacing;
    ProgressSender progress(id);
    // Into a plain file the bytes go inside the kernel, after what the device holds back.
    const int target = FileRanges::plainFile(device, QIODevice::WriteOnly);
    // Bytes still in the device's buffer belong before the copied ones, so they are flushed first.
    // If the flush fails, the bytes go through device.write below instead.
    if (target >= 0 && static_cast<QFileDevice&>(device).flush()) {
        const qint64 start = device.pos();
        qint64 copied = 0;
        bool refused = false;
        while (copied < n) {
            pacing.checkStop();
            const qint64 step = std::min(n - copied, DownloadWindow);
            const qint64 moved = FileRanges::copyInKernel(fd, position, target, start + copied, step);
            // A refusal counts only before the first byte has moved; later the same errno is a
            // real failure, as the loop below would start over from zero.
            if (moved < 0 && copied == 0 && FileRanges::kernelCopyRefused(errno)) {
                refused = true;
                break;
            }
            if (moved < 0) {
                // Taken first, because the logging and the seek below may change errno.
                const QString reason = LocalErrors::systemError(errno);
                const QString message =
                    QObject::tr("Error on write data to destination stream: path: %1 position: %2 data size: %3")
                        .arg(file, QString::number(position), QString::number(step));
                NrqDebug("NRC").error() << message << reason;
                // The kernel copy does not move the device's own position, so it is set behind the
                // bytes that did arrive.
                device.seek(start + copied);
                throw Exception::DownloadDataError(QStringLiteral("%1 (%2)").arg(message, reason));
            }
            if (moved == 0) {
                device.seek(start + copied);
                // position has advanced by copied, so the difference is the start: from 100 with n
                // 50, after 20 bytes, 120 - 20 + 50 gives the expected end 150.
                throwShorter(file, position, position - copied + n);
            }
            progress.report(static_cast<quint64>(moved), 0);
            position += moved;
            copied += moved;
        }
        if (!refused) {
            // Leaves the device as if the bytes had been written through it, so the caller's next
            // write follows them.
            device.seek(start + copied);
            return;
        }
    }
    // Plain reads, no memory map: a file that shrinks under us is an error, not a SIGBUS.
    QByteArray window(static_cast<int>(std::min(n, DownloadWindow)), Qt::Uninitialized);
    // Counting from zero is right here: the kernel path has returned, thrown or moved nothing, and
    // position is still the start.
    qint64 copied = 0;
    while (copied < n) {
        pacing.checkStop();
        const qint64 step = std::min(n - copied, DownloadWindow);
        QString error;
        const qint64 got = FileRanges::readFull(fd, window.data(), step, position, error);
        if (got < 0) {
            NrqDebug("NRC").error() << "Error on read source file:" << "path:" << file << "message:" << error;
            throw Exception::DownloadDataError(
                LocalErrors::orDefault(error, QObject::tr("Unknown error on read source file data")));
        }
        // readFull already repeats short reads, so a short count means that the file ended. The
        // window is dropped, not written in part.
        if (got < step)
            throwShorter(file, position + got, position - copied + n);
        // A partial write is a failure too; it is not continued, and the device keeps what it
        // took.
        if (device.write(window.constData(), step) != step) {
            QString message =
                QObject::tr("Error on write data to destination stream: path: %1 position: %2 data size: %3")
                    .arg(file, QString::number(position), QString::number(step));
            // A device that failed says why; one that only took less has nothing to add.
            const auto* target = qobject_cast<const QFileDevice*>(&device);
            if (target && target->error() != QFileDevice::NoError)
                message = QStringLiteral("%1 (%2)").arg(message, target->errorString());
            NrqDebug("NRC").error() << message;
            throw Exception::DownloadDataError(message);
        }
        // Reported only after the device took the window, so progress never runs ahead of the data
        // handed over.
        progress.report(static_cast<quint64>(step), 0);
        position += step;
        copied += step;
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
