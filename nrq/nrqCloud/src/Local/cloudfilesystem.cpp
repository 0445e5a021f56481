#include "Local/cloudfilesystem.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Records/listingobject.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/cloudconfignames.h"
#include "Local/autoremovefile.h"
#include "Local/listingiteratorcache.h"
#include "Local/rootpath.h"
#include "Log/nrqdebug.h"
#include "Utility/fileutility.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Separator = QLatin1Char('/');
constexpr qint64 CopyStep = 1024;
constexpr unsigned long BudgetWaitMs = 300;
constexpr qint64 DownloadWindow = 25600;
// How long a pipe-like source may stay silent before the upload gives up on it.
constexpr int SourceWaitMs = 30000;
constexpr int TempNameAttempts = 16;
const QString TempPrefix = QStringLiteral(".nrq-");
const QString TempSuffix = QStringLiteral(".upload");

const QDir::Filters ListingFilters =
    QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

class ListingObjectFileSystem : public ListingObject
{
public:
    ~ListingObjectFileSystem() override = default;
};

ListingObjectFileSystem makeListingObject(const QUrl& url, quint64 size, const QDateTime& time,
                                          bool isFolder)
{
    ListingObjectFileSystem record;
    record.setName(url.toString());
    record.setSize(size);
    record.setLastModified(time);
    record.setIsFolder(isFolder);
    return record;
}

QString systemError(int code)
{
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer));
}

QString orDefault(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

QString parentFolder(const QString& path)
{
    const int slash = path.lastIndexOf(Separator);
    return slash <= 0 ? QString(Separator) : path.left(slash);
}

// The folder part of an object path: everything up to and including its last "/".
QString folderPart(const QString& objectPath)
{
    return objectPath.left(objectPath.lastIndexOf(Separator) + 1);
}

bool lexists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// An existing destination the caller could not write to stays as it is, as if it had
// been opened for writing; nothing is truncated by the test.
bool destinationWritable(const QString& path, QString& error)
{
    if (!lexists(path))
        return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// Name of the file an upload is assembled in before it replaces its destination.
QString temporaryName(const QString& folder)
{
    return QStringLiteral("%1/%2%3%4")
        .arg(folder, TempPrefix)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(TempSuffix);
}

bool isUploadTemporary(const QString& fileName)
{
    return fileName.size() == TempPrefix.size() + 16 + TempSuffix.size()
        && fileName.startsWith(TempPrefix) && fileName.endsWith(TempSuffix);
}

// Creates a new, empty file of a unique hidden name in folder, so the destination is
// replaced only once the new content is complete.
std::unique_ptr<AutoRemoveFile> openTemporary(const QString& folder, QString& error)
{
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
        const QString name = temporaryName(folder);
        std::unique_ptr<AutoRemoveFile> candidate(new AutoRemoveFile(name));
        if (candidate->file().open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        error = candidate->file().errorString();
        // Whatever is at that name is not ours.
        candidate->setAutoRemove(false);
        if (!QFileInfo::exists(name))
            return nullptr;
    }
    return nullptr;
}

bool replaceFile(const QString& from, const QString& to, QString& error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = systemError(errno);
    return false;
}

// Progress goes to the process-wide channel; a channel that cannot be reached costs the
// transfer nothing but its progress.
class ProgressSender
{
public:
    ProgressSender()
    {
        try {
            m_reporter.reset(new Utility::ProgressReporter);
        } catch (const std::exception& e) {
            NrqDebug("NRC").warning() << "Progress channel not available:" << e.what();
        }
    }

    void report(const QUuid& id, quint64 downloaded, quint64 uploaded)
    {
        if (!m_reporter)
            return;
        m_reporter->update(QUuid(), downloaded, uploaded);
        // A null id already counted towards the global totals.
        if (!id.isNull())
            m_reporter->update(id, downloaded, uploaded);
    }

private:
    std::unique_ptr<Utility::ProgressReporter> m_reporter;
};

// Gathers the small copy steps into large writes at explicit offsets, so a short write
// (a disk filling up) is retried and then reported with the system's own reason.
class FileWriter
{
public:
    FileWriter(int fd, qint64 offset) : m_fd(fd), m_offset(offset) { m_buffer.reserve(Capacity); }

    bool append(const char* data, qint64 size, QString& error)
    {
        m_buffer.append(data, static_cast<int>(size));
        return m_buffer.size() < Capacity || flush(error);
    }

    bool flush(QString& error)
    {
        const char* data = m_buffer.constData();
        qint64 left = m_buffer.size();
        while (left > 0) {
            const ssize_t written = ::pwrite(m_fd, data, static_cast<size_t>(left), m_offset);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                error = systemError(errno);
                return false;
            }
            if (written == 0) {
                error = systemError(ENOSPC);
                return false;
            }
            data += written;
            left -= written;
            m_offset += written;
        }
        m_buffer.clear();
        return true;
    }

private:
    static constexpr int Capacity = 256 * 1024;
    int m_fd;
    qint64 m_offset;
    QByteArray m_buffer;
};

enum class CopyResult {
    Done,
    SourceFailed,
    WriteFailed
};

// The throttled copy of uploads: at most 1 KiB a step, each step granted by the
// file-system budget, never more than size bytes, written from offset on.
CopyResult throttledCopy(QIODevice& source, QFile& target, qint64 offset, qint64 size,
                         const QUuid& id, QCryptographicHash* hash, QString& error)
{
    ProgressSender progress;
    Utility::Bandwidth* bandwidth = Utility::Bandwidth::instance();
    FileWriter writer(target.handle(), offset);
    char buffer[CopyStep];
    qint64 total = 0;
    while (total < size) {
        // Never more than the declared size: the budget is not spent on bytes not written.
        const qint64 step = std::min(CopyStep, size - total);
        qint64 granted = bandwidth->fileSystemAllowed(step);
        while (granted <= 0) {
            QThread::msleep(BudgetWaitMs);
            granted = bandwidth->fileSystemAllowed(step);
        }
        const qint64 wanted = std::min(granted, step);
        qint64 got = source.read(buffer, wanted);
        if (got == 0 && !source.atEnd() && source.waitForReadyRead(SourceWaitMs))
            got = source.read(buffer, wanted);
        if (got < 0) {
            error = orDefault(source.errorString(), QObject::tr("Error on read data stream"));
            return CopyResult::SourceFailed;
        }
        if (got == 0) {
            error = QObject::tr("The data stream ended before the declared size: %1 of %2 bytes")
                        .arg(total)
                        .arg(size);
            return CopyResult::SourceFailed;
        }
        if (!writer.append(buffer, got, error))
            return CopyResult::WriteFailed;
        if (hash)
            hash->addData(buffer, static_cast<int>(got));
        progress.report(id, 0, static_cast<quint64>(got));
        total += got;
    }
    return writer.flush(error) ? CopyResult::Done : CopyResult::WriteFailed;
}

struct MultipartUpload
{
    quint64 offset = 0;
    QString temporaryPath;
    QString destination;
    QFileDevice::Permissions permissions;
};

struct MultipartRegistry
{
    QMutex mutex;
    QHash<QByteArray, MultipartUpload> uploads;
};

MultipartRegistry& multipartFileRegistry()
{
    static MultipartRegistry registry;
    return registry;
}

// Copies out the registered upload of that id; `remove` also ends its registration.
bool registeredUpload(const QByteArray& uploadId, MultipartUpload& upload, bool remove)
{
    MultipartRegistry& registry = multipartFileRegistry();
    QMutexLocker lock(&registry.mutex);
    const auto it = registry.uploads.find(uploadId);
    if (it == registry.uploads.end())
        return false;
    upload = *it;
    if (remove)
        registry.uploads.erase(it);
    return true;
}

bool findUpload(const QByteArray& uploadId, MultipartUpload& upload)
{
    return registeredUpload(uploadId, upload, false);
}

bool takeUpload(const QByteArray& uploadId, MultipartUpload& upload)
{
    return registeredUpload(uploadId, upload, true);
}

void forgetUpload(const QByteArray& uploadId)
{
    MultipartRegistry& registry = multipartFileRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.uploads.remove(uploadId);
}

[[noreturn]] void throwOutside(const QString& path)
{
    NrqDebug("NRC").error() << "Path refused, not valid or outside the storage folder:" << path;
    throw Exception::InvalidObjectName(
        QByteArray(),
        QStringLiteral("%1 %2").arg(
            QObject::tr("The object path is not valid or leads outside the storage folder:"), path));
}

// Folder part of a file upload, created with every missing parent; stays inside the root.
QString createDestinationFolder(const RootPath& root, const QString& path)
{
    const QString folder = root.folder(folderPart(path));
    if (folder.isEmpty() || !QDir().mkpath(folder) || !root.contains(folder)) {
        NrqDebug("NRC").error() << "Error on create destination path:" << "destination:"
                                << root.folderPath() << "create path:" << folderPart(path);
        throw Exception::CreateObjectError(QByteArray(),
                                           QObject::tr("Error on create destination path"));
    }
    return folder;
}

// The file an upload ends in: a symbolic link inside the root is written through, as
// opening it would; anything resolving outside the root is refused.
QString uploadDestination(const RootPath& root, const QString& path)
{
    const QString file = root.file(path, RootPath::FollowLast);
    const QString destination = file.isEmpty() ? QString() : root.resolved(file);
    if (destination.isEmpty()) {
        NrqDebug("NRC").error() << "Error on create destination path:" << "destination:"
                                << root.folderPath() << "create path:" << path;
        throw Exception::CreateObjectError(QByteArray(),
                                           QObject::tr("Error on create destination path"));
    }
    return destination;
}

[[noreturn]] void throwCreateFileError(const QString& file, const QString& error)
{
    const QString message =
        QStringLiteral("%1 %2").arg(QObject::tr("Error on create destination file:"), error);
    NrqDebug("NRC").error() << message << "file:" << file;
    throw Exception::CreateObjectError(QByteArray(), message);
}

// Makes the folders of an upload and a temporary file beside its destination, which
// the upload fills and then puts in place; throws when either cannot be written.
std::unique_ptr<AutoRemoveFile> openUploadTemporary(const RootPath& root, const QString& path,
                                                    QString& destination)
{
    createDestinationFolder(root, path);
    destination = uploadDestination(root, path);
    NrqDebug("NRC").debug() << "Uploaded destination file path:" << destination;

    QString error;
    if (!destinationWritable(destination, error))
        throwCreateFileError(destination, error);
    std::unique_ptr<AutoRemoveFile> holder = openTemporary(parentFolder(destination), error);
    if (!holder)
        throwCreateFileError(destination, error);
    return holder;
}

void applyPermissions(QFile& file, QFileDevice::Permissions permissions)
{
    if (!file.setPermissions(permissions)) {
        NrqDebug("NRC").warning() << "Error on set file permissions:" << "path:" << file.fileName()
                                  << "message:" << file.errorString();
    }
}

qint64 rangeCount(qint64 last)
{
    if (last < 0)
        return 0;
    return last == std::numeric_limits<qint64>::max() ? last : last + 1;
}

} // namespace

CloudFileSystem::CloudFileSystem()
    : IConnection(TypeFileSystem)
{
}

CloudFileSystem::~CloudFileSystem() = default;

bool CloudFileSystem::setConfig(const QVariantMap& config)
{
    if (!config.contains(Config::FileSystem::Path))
        return false;
    QString path = config.value(Config::FileSystem::Path).toString();
    // An empty or relative folder would make the whole disk or the process's current
    // folder the storage.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) {
        NrqDebug("NRC").error() << "Storage folder path is empty or not absolute:" << path;
        return false;
    }
    path = QDir::cleanPath(path);
    if (!path.endsWith(Separator))
        path.append(Separator);
    m_rootUrl = QUrl::fromLocalFile(path);
    return IConnection::setConfig(config);
}

bool CloudFileSystem::checkConfig(const QString& container, QVariantMap& config)
{
    Q_UNUSED(container)
    const QString path = config.value(Config::FileSystem::Path).toString();
    const QUrl url = QUrl::fromLocalFile(path);
    if (!path.isEmpty() && QDir::isAbsolutePath(path) && QDir(url.toLocalFile()).exists()) {
        setConfig(config);
        return true;
    }
    NrqDebug("NRC").error() << "Directory not exist:" << url;
    throw Exception::ContainerDoesNotExist(
        QByteArray(),
        QStringLiteral("%1 %2").arg(QObject::tr("The storage container does not exist:"),
                                    url.toString()));
}

const QUrl& CloudFileSystem::rootUrl() const
{
    return m_rootUrl;
}

RootPath CloudFileSystem::root() const
{
    return RootPath(m_rootUrl.toLocalFile());
}

QString CloudFileSystem::listingCacheKey(const QString& rootPath, const QString& prefix,
                                         const QString& delimiter, const QString& marker)
{
    // One substitution pass: a "%" in a folder name cannot shift the other fields.
    return QStringLiteral("%1|%2|%3|%4").arg(rootPath, prefix, delimiter, marker);
}

QString CloudFileSystem::nextListingEntry(ListingIteratorState& state)
{
    while (state.iterator && state.iterator->hasNext()) {
        const QString path = state.iterator->next();
        if (state.nameFilter.isEmpty() || path.startsWith(state.nameFilter, Qt::CaseSensitive)) {
            ++state.consumed;
            return path;
        }
    }
    return QString();
}

bool CloudFileSystem::isFolderEmpty(const QString& path)
{
    QDirIterator it(path, ListingFilters);
    return !it.hasNext();
}

QJsonDocument CloudFileSystem::listing(const QString& container, const QString& prefix,
                                       QString& marker, const QString& delimiter, ushort max)
{
    Q_UNUSED(container)
    const RootPath root = this->root();
    const QString rootPath = root.path();
    QJsonArray result;

    QSharedPointer<ListingIteratorState> state =
        listingIteratorCache().take(listingCacheKey(rootPath, prefix, delimiter, marker));
    // The key does not hold every field unambiguously for odd names: check the owner.
    if (state && (state->rootPath != rootPath || state->prefix != prefix
                  || state->delimiter != delimiter)) {
        state.reset();
    }

    if (!state) {
        QSharedPointer<ListingIteratorState> fresh(new ListingIteratorState);
        fresh->rootPath = rootPath;
        fresh->prefix = prefix;
        fresh->delimiter = delimiter;
        QString folder = root.folderPath();
        if (!prefix.endsWith(Separator)) {
            QString part = prefix;
            if (part.startsWith(Separator))
                part.remove(0, 1);
            if (part.isEmpty()) {
                NrqDebug("NRC").infoH() << "Listing destination folder:" << "path:"
                                        << root.folderPath();
            } else {
                NrqDebug("NRC").infoH() << "Listing destination folder:" << "path:"
                                        << root.folderPath() << "prefix:" << part;
                fresh->nameFilter = rootPath + part;
            }
        } else {
            folder = root.folder(prefix);
            if (folder.isEmpty() || !QFileInfo(folder).isDir() || !QDir(folder).isReadable())
                throw QString(QStringLiteral("change dir is not found: ") + prefix);
        }
        const QDirIterator::IteratorFlags flags =
            delimiter.isEmpty() ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
        fresh->iterator.reset(new QDirIterator(folder, ListingFilters, flags));
        if (!marker.isEmpty()) {
            const int skip = marker.toInt();
            while (fresh->iterator->hasNext() && fresh->consumed < skip)
                nextListingEntry(*fresh);
        }
        state = fresh;
    }

    int page = 0;
    while (state->iterator->hasNext() && page < max) {
        const QString path = nextListingEntry(*state);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // Uploads in progress are not objects yet.
        if (isUploadTemporary(info.fileName()) && !info.isDir())
            continue;
        // A link is listed, not followed; one that leads out of the root is not shown.
        if (info.isSymLink() && !root.contains(path, RootPath::FollowLast))
            continue;
        const bool folder = info.isDir();
        if (folder && delimiter.isEmpty() && !isFolderEmpty(path))
            continue;
        QString name = path.startsWith(rootPath) ? path.mid(rootPath.size()) : path;
        if (folder)
            name.append(Separator);
        ListingObjectFileSystem record;
        record.setName(name);
        record.setSize(static_cast<quint64>(std::max<qint64>(0, info.size())));
        record.setLastModified(info.lastModified().toUTC());
        record.setIsFolder(folder);
        result.append(record.json());
        ++page;
    }

    if (!state->iterator->hasNext()) {
        marker = QString();
    } else {
        const QString next = QString::number(state->consumed);
        listingIteratorCache().put(listingCacheKey(rootPath, prefix, delimiter, next), state);
        marker = next;
    }
    return QJsonDocument(result);
}

QJsonObject CloudFileSystem::upload(const QString& container, const QString& path,
                                    const QVariantMap& metadata, const QByteArray& data,
                                    const QUuid& id)
{
    QSharedPointer<QBuffer> buffer(new QBuffer);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return upload(container, path, metadata, buffer.staticCast<QIODevice>(), data.size(), id);
}

QJsonObject CloudFileSystem::upload(const QString& container, const QString& path,
                                    const QVariantMap& metadata, QSharedPointer<QIODevice> device,
                                    qint64 size, const QUuid& id)
{
    Q_UNUSED(container)
    const RootPath root = this->root();
    const CloudFileMetaData meta(metadata);

    if (path.endsWith(Separator)) {
        const QString folder = root.folder(path);
        if (folder.isEmpty() || !QDir().mkpath(folder) || !root.contains(folder)) {
            NrqDebug("NRC").error() << "Error on create empty folder:" << "destination:"
                                    << root.folderPath() << "create path:" << path;
            throw Exception::CreateObjectError(QByteArray(),
                                               QObject::tr("Error on create empty folder"));
        }
        return makeListingObject(QUrl(path, QUrl::TolerantMode), 0,
                                 QDateTime::currentDateTimeUtc(), true)
            .json();
    }

    if (size < 0) {
        throw Exception::CreateObjectError(
            QByteArray(), QObject::tr("Invalid data size: %1").arg(size));
    }
    QString destination;
    const std::unique_ptr<AutoRemoveFile> holder = openUploadTemporary(root, path, destination);
    QFile& file = holder->file();
    QString error;

    if (size != 0) {
        if (!::NRQ::Utility::preallocateFile(file.handle(), static_cast<quint64>(size))) {
            const QString text = systemError(errno);
            NrqDebug("NRC").error() << "Error on prealocate file:" << destination << "message:"
                                    << text;
            throw Exception::CreateObjectError(QByteArray(), text);
        }
        if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
            throw Exception::CreateObjectError(QByteArray(), QObject::tr("Error open data stream"));
        if (!device->isReadable())
            throw Exception::CreateObjectError(QByteArray(), QObject::tr("Error open data stream"));

        switch (throttledCopy(*device, file, 0, size, id, nullptr, error)) {
        case CopyResult::Done:
            break;
        case CopyResult::SourceFailed:
            NrqDebug("NRC").error() << "Error on read data stream:" << destination << "message:"
                                    << error;
            throw Exception::CreateObjectError(QByteArray(), error);
        case CopyResult::WriteFailed:
            NrqDebug("NRC").error() << "Error on write data to file:" << destination << "message:"
                                    << error;
            throw Exception::CreateObjectError(
                QByteArray(), orDefault(error, QObject::tr("Error on write data to file")));
        }
    }

    applyPermissions(file, meta.permission());
    file.close();
    if (!replaceFile(file.fileName(), destination, error))
        throwCreateFileError(destination, error);
    holder->setAutoRemove(false);

    return makeListingObject(QUrl(path, QUrl::TolerantMode), 0, QDateTime::currentDateTimeUtc(),
                             false)
        .json();
}

void CloudFileSystem::download(const QString& container, const QString& path, QIODevice& device,
                               QVariantMap& metadata, const QUuid& id)
{
    download(container, path, 0, std::numeric_limits<qint64>::max(), device, metadata, id);
}

void CloudFileSystem::download(const QString& container, const QString& path, qint64 from,
                               qint64 last, QIODevice& device, QVariantMap& metadata,
                               const QUuid& id)
{
    Q_UNUSED(container)
    const RootPath root = this->root();
    const QString file = root.file(path, RootPath::FollowLast);
    if (file.isEmpty())
        throwOutside(path);
    NrqDebug("NRC").debug() << "Downloaded file from destination path:" << file;

    if (!QFileInfo(parentFolder(file)).isDir() || !isRegularFile(file)) {
        NrqDebug("NRC").error() << "Error, file not exist in destination/storage:" << "path:"
                                << file;
        throw Exception::NoContent();
    }
    if (from < 0) {
        throw Exception::InvalidRequest(
            QByteArray(), QObject::tr("Invalid download range: %1, %2").arg(from).arg(last));
    }
    if (!device.isOpen() || !device.isWritable()) {
        NrqDebug("NRC").error() << "Download destination stream is not writable, path:" << file;
        throw Exception::DownloadDataError(
            QObject::tr("Error on write data to destination stream: the stream is not writable"));
    }
    NrqDebug("NRC").infoH() << "file exist in destination/storage:" << "path:" << file;

    AutoRemoveFile holder(file);
    holder.setAutoRemove(false);
    QFile& source = holder.file();
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        NrqDebug("NRC").error() << "Error on open file in destination/storage:" << "path:" << file
                                << "message:" << source.errorString();
        throw Exception::AccessDenied(
            QByteArray(), orDefault(source.errorString(), QObject::tr("Unknown error on open file")));
    }
    NrqDebug("NRC").infoH() << "file open for download:" << "path:" << file << "size:"
                            << source.size();

    copyFileRangeToStream(source, device, from, rangeCount(last), id);

    CloudFileMetaData meta(metadata);
    meta.setPermission(source.permissions());
    metadata = meta.metaData();
    NrqDebug("NRC").infoH() << "end download data:" << "path:" << file;
}

QByteArray CloudFileSystem::download(const QString& container, const QString& path, qint64 from,
                                     qint64 last, QVariantMap& metadata, const QUuid& id)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    download(container, path, from, last, buffer, metadata, id);
    buffer.close();
    return data;
}

void CloudFileSystem::copyFileRangeToStream(QFile& file, QIODevice& device, qint64 position,
                                            qint64 count, const QUuid& id) const
{
    const qint64 size = file.size();
    const qint64 n = position >= size ? 0 : std::min(count, size - position);
    NrqDebug("NRC").debug() << "Copy File2Stream range: file size:" << size << "size:" << count
                            << "max size:" << n << "pos:" << position;
    if (n <= 0)
        return;
    // Plain reads, no memory map: a file that shrinks under us is an error, not a SIGBUS.
    if (!file.seek(position)) {
        NrqDebug("NRC").error() << "Error on read source file:" << "path:" << file.fileName()
                                << "message:" << file.errorString();
        throw Exception::DownloadDataError(
            orDefault(file.errorString(), QObject::tr("Unknown error on read source file data")));
    }
    ProgressSender progress;
    QByteArray window(static_cast<int>(std::min(n, DownloadWindow)), Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < n) {
        const qint64 step = std::min(n - copied, DownloadWindow);
        qint64 got = 0;
        while (got < step) {
            const qint64 read = file.read(window.data() + got, step - got);
            if (read < 0) {
                NrqDebug("NRC").error() << "Error on read source file:" << "path:"
                                        << file.fileName() << "message:" << file.errorString();
                throw Exception::DownloadDataError(orDefault(
                    file.errorString(), QObject::tr("Unknown error on read source file data")));
            }
            if (read == 0)
                break;
            got += read;
        }
        if (got < step) {
            const QString message =
                QObject::tr("Source file became shorter while reading: path: %1 position: %2 "
                            "expected size: %3")
                    .arg(file.fileName())
                    .arg(position + got)
                    .arg(position - copied + n);
            NrqDebug("NRC").error() << message;
            throw Exception::DownloadDataError(message);
        }
        if (device.write(window.constData(), step) != step) {
            const QString message =
                QObject::tr("Error on write data to destination stream: path: %1 position: %2 "
                            "data size: %3")
                    .arg(file.fileName())
                    .arg(position)
                    .arg(step);
            NrqDebug("NRC").error() << message;
            throw Exception::DownloadDataError(message);
        }
        progress.report(id, static_cast<quint64>(step), 0);
        position += step;
        copied += step;
    }
}

bool CloudFileSystem::delete_(const QString& container, const QJsonObject& object)
{
    Q_UNUSED(container)
    const RootPath root = this->root();
    QString name = object.value(QStringLiteral("Name")).toString();
    if (!name.startsWith(Separator))
        name.prepend(Separator);
    const bool isFolder = object.value(QStringLiteral("isFolder")).toBool();

    if (!isFolder) {
        // Removing a link removes the link only, so its own folder is what must be inside.
        const QString file = root.file(name, RootPath::KeepLast);
        if (file.isEmpty())
            throwOutside(name);
        NrqDebug("NRC").debug() << "Remove file from destination path:" << file;
        if (!QFileInfo(parentFolder(file)).isDir() || !lexists(file)) {
            NrqDebug("NRC").error() << "Removed file not exist path:" << file;
            throw Exception::NoContent();
        }
        QFile target(file);
        if (!target.remove()) {
            NrqDebug("NRC").error() << "Error on remove file from storage/destination:" << "path:"
                                    << file << "message:" << target.errorString();
            throw Exception::Operation(
                0, QByteArray(),
                orDefault(target.errorString(), QObject::tr("Unknown error on remove file")), false);
        }
        removePath(parentFolder(file));
        return true;
    }

    const QString folder = root.folder(name);
    if (folder.isEmpty())
        throwOutside(name);
    if (root.isRoot(folder)) {
        NrqDebug("NRC").error() << "Refused to remove the storage folder itself:" << folder;
        throw Exception::Operation(0, QByteArray(),
                                   QObject::tr("The storage folder itself cannot be removed"),
                                   false);
    }
    if (!QFileInfo(folder).isDir()) {
        NrqDebug("NRC").error() << "removed directory not exist:" << "path:"
                                << QUrl::fromLocalFile(name).toString();
        throw Exception::NoContent();
    }
    if (!isFolderEmpty(folder)) {
        NrqDebug("NRC").error() << "removed directory not empty:" << "path:" << folder;
        throw Exception::Operation(0, QByteArray(),
                                   QObject::tr("Removed path is directory and not empty"), false);
    }
    if (!QDir().rmdir(folder)) {
        NrqDebug("NRC").error() << "Error on remove directory:" << "path:" << folder;
        throw Exception::Operation(0, QByteArray(),
                                   QObject::tr("Unknown error on remove directory"), false);
    }
    removePath(parentFolder(folder));
    return true;
}

QJsonArray CloudFileSystem::delete_(const QString& container, const QJsonArray& objects)
{
    Q_UNUSED(container)
    Q_UNUSED(objects)
    throw Exception::UnsupportedOperation();
}

void CloudFileSystem::removePath(const QString& folder) const
{
    const RootPath root = this->root();
    QString current = QDir::cleanPath(folder);
    // Only folders strictly below the root are pruned; the root and above never.
    while (!root.isRoot(current) && root.contains(current, RootPath::KeepLast)) {
        if (!QDir().rmdir(current))
            return;
        current = parentFolder(current);
    }
}

QByteArray CloudFileSystem::beginMultipartUpload(const QString& container, const QString& path,
                                                 const QVariantMap& metadata)
{
    Q_UNUSED(container)
    const RootPath root = this->root();
    const CloudFileMetaData meta(metadata);
    QString destination;
    const std::unique_ptr<AutoRemoveFile> holder = openUploadTemporary(root, path, destination);
    holder->file().close();

    MultipartUpload upload;
    upload.temporaryPath = holder->file().fileName();
    upload.destination = destination;
    // Applied when the file is complete: a read-only mode must not lock out the parts.
    upload.permissions = meta.permission();
    const QByteArray uploadId = QUuid::createUuid().toByteArray();
    {
        MultipartRegistry& registry = multipartFileRegistry();
        QMutexLocker lock(&registry.mutex);
        registry.uploads.insert(uploadId, upload);
    }
    holder->setAutoRemove(false);
    return uploadId;
}

QByteArray CloudFileSystem::uploadMultipart(const QString& container, const QString& path,
                                            const QByteArray& uploadId, quint64 partNumber,
                                            const QByteArray& data, const QUuid& id)
{
    QSharedPointer<QBuffer> buffer(new QBuffer);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return uploadMultipart(container, path, uploadId, partNumber, buffer.staticCast<QIODevice>(),
                           data.size(), id);
}

QByteArray CloudFileSystem::uploadMultipart(const QString& container, const QString& path,
                                            const QByteArray& uploadId, quint64 partNumber,
                                            QSharedPointer<QIODevice> device, qint64 size,
                                            const QUuid& id)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    Q_UNUSED(partNumber)
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))
        || !device->isReadable() || size < 0) {
        NrqDebug("NRC").error() << "Error open dataStream for uploadMultipart";
        throw Exception::InvalidData(QByteArray());
    }

    MultipartUpload upload;
    const bool known = findUpload(uploadId, upload);
    // The assembly must still be our own regular file inside the root, not a link planted
    // in its place.
    const QFileInfo assembly(upload.temporaryPath);
    if (!known || !assembly.exists() || assembly.isSymLink() || !assembly.isFile()
        || !root().contains(upload.temporaryPath, RootPath::KeepLast)) {
        NrqDebug("NRC").error() << "Multipart upload destination file not exist:" << "path"
                                << upload.destination;
        forgetUpload(uploadId);
        throw Exception::Operation(0, QByteArray(),
                                   QObject::tr("Multipart upload destination file not exist"), false);
    }

    QFile file(upload.temporaryPath);
    if (!file.open(QIODevice::ReadWrite)) {
        const QString error = file.errorString();
        NrqDebug("NRC").error() << "Error open destination file data, to append data" << "path:"
                                << upload.destination << "message:" << error;
        forgetUpload(uploadId);
        file.remove();
        throw Exception::Operation(
            0, QByteArray(),
            orDefault(error, QObject::tr("Multipart upload destination file, error open")), false);
    }

    QCryptographicHash hash(QCryptographicHash::Md5);
    QString error;
    const CopyResult result = throttledCopy(*device, file, static_cast<qint64>(upload.offset), size,
                                            id, &hash, error);
    file.close();
    if (result != CopyResult::Done) {
        NrqDebug("NRC").error() << "Error write part to multipart destination file" << "path:"
                                << upload.destination << "message:" << error;
        file.close();
        file.remove();
        forgetUpload(uploadId);
        throw Exception::Operation(
            0, QByteArray(), orDefault(error, QObject::tr("Multipart upload error write part")),
            false);
    }

    {
        MultipartRegistry& registry = multipartFileRegistry();
        QMutexLocker lock(&registry.mutex);
        const auto it = registry.uploads.find(uploadId);
        if (it != registry.uploads.end())
            it->offset += static_cast<quint64>(size);
    }
    return hash.result().toBase64();
}

QJsonObject CloudFileSystem::endMultipartUpload(const QString& container, const QString& path,
                                                const QByteArray& uploadId,
                                                const QList<QPair<quint64, QByteArray>>& parts)
{
    Q_UNUSED(container)
    Q_UNUSED(parts)
    MultipartUpload upload;
    const bool known = takeUpload(uploadId, upload);
    const QFileInfo assembly(upload.temporaryPath);
    if (!known || !assembly.exists() || assembly.isSymLink() || !assembly.isFile()) {
        NrqDebug("NRC").error() << "Multipart upload destination file not exist:" << "path"
                                << upload.destination;
        throw Exception::Operation(0, QByteArray(),
                                   QObject::tr("Multipart upload destination file not exist"), false);
    }

    AutoRemoveFile holder(upload.temporaryPath);
    applyPermissions(holder.file(), upload.permissions);
    QString error;
    const RootPath root = this->root();
    if (!root.contains(upload.destination, RootPath::KeepLast))
        throwOutside(path);
    if (!replaceFile(upload.temporaryPath, upload.destination, error)) {
        NrqDebug("NRC").error() << "Error on finish multipart upload:" << "path:"
                                << upload.destination << "message:" << error;
        throw Exception::Operation(0, QByteArray(), error, false);
    }
    holder.setAutoRemove(false);
    return makeListingObject(QUrl(path, QUrl::TolerantMode), upload.offset,
                             QDateTime::currentDateTimeUtc(), false)
        .json();
}

void CloudFileSystem::abortMultipartUpload(const QString& container, const QString& path,
                                           const QByteArray& uploadId)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    MultipartUpload upload;
    if (takeUpload(uploadId, upload) && !QFile::remove(upload.temporaryPath)) {
        NrqDebug("NRC").warning() << "Error on remove aborted multipart upload file:"
                                  << upload.temporaryPath;
    }
}

QJsonArray CloudFileSystem::listPartsMultipart(const QString& container, const QString& path,
                                               const QByteArray& uploadId, quint64& marker)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    Q_UNUSED(uploadId)
    Q_UNUSED(marker)
    return QJsonArray();
}

QPair<bool, QByteArray> CloudFileSystem::checkUploadPart(quint64 partNumber,
                                                         const QJsonArray& parts,
                                                         const QByteArray& data)
{
    Q_UNUSED(partNumber)
    Q_UNUSED(parts)
    Q_UNUSED(data)
    return qMakePair(false, QByteArray());
}

QPair<bool, QByteArray> CloudFileSystem::checkUploadPart(quint64 partNumber,
                                                         const QJsonArray& parts,
                                                         QSharedPointer<QIODevice> device,
                                                         qint64 size)
{
    Q_UNUSED(partNumber)
    Q_UNUSED(parts)
    Q_UNUSED(device)
    Q_UNUSED(size)
    return qMakePair(false, QByteArray());
}

QMap<QByteArray, QByteArray> CloudFileSystem::header(const QString& container, const QString& path)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    return QMap<QByteArray, QByteArray>();
}

void CloudFileSystem::setHeader(const QString& container, const QString& path,
                                const QMap<QByteArray, QByteArray>& headers)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    Q_UNUSED(headers)
}

QString CloudFileSystem::signUrl(const QString& container, const QString& path, bool useSsl,
                                 const QDateTime& expires)
{
    Q_UNUSED(container)
    Q_UNUSED(useSsl)
    Q_UNUSED(expires)
    const RootPath root = this->root();
    const bool folder = path.endsWith(Separator);
    const QString local = folder ? root.folder(path) : root.file(path, RootPath::FollowLast);
    if (local.isEmpty())
        throwOutside(path);
    QString text = local;
    if (folder && !text.endsWith(Separator))
        text.append(Separator);
    return QString::fromLatin1(QUrl::fromLocalFile(text).toEncoded(QUrl::FullyEncoded));
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
