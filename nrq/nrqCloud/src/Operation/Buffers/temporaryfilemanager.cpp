/*
 * Turns parts of a source into registry entries that jobs fetch by id. tryAdd makes sure of the
 * folder, takes a slot, copies outside the lock through copyToFile and registers the file;
 * tryAddFake goes through add and wraps the caller's device instead. get hands out shared
 * pointers, so an entry taken out by remove lives on while someone holds it. m_mutex guards the
 * map, the copy count and the readiness flags, and readyLocked expects it to be held.
 */
#include "Operation/Buffers/temporaryfilemanager.h"

#include "Foundation/Http/clientcurl.h"
#include "Log/nrqdebug.h"
#include "Operation/Buffers/privatefolder.h"
#include "Operation/Engine/operationmanager.h"
#include "Utility/fileutility.h"
#include "Utility/streamcopy.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QObject>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace NRQ {
namespace Cloud {

namespace {

constexpr qint64 CopyChunk = 16384;
// Copy steps between looks at the engine's stop.
constexpr qint64 CopyStep = 1024 * 1024;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

TemporaryFileManager::TemporaryFile::TemporaryFile(const QSharedPointer<QIODevice>& file, qint64 size)
    : m_file(file)
    , m_size(size)
{
}

TemporaryFileManager::TemporaryFile::~TemporaryFile() = default;

qint64 TemporaryFileManager::TemporaryFile::size() const
{
    return m_size;
}

QSharedPointer<QIODevice> TemporaryFileManager::TemporaryFile::file() const
{
    return m_file;
}

TemporaryFileManager::TemporaryFake::TemporaryFake(QIODevice* device, qint64 size)
    : TemporaryFile(QSharedPointer<QIODevice>(), size)
{
    // A size of 0 counts as unknown, like a negative one. The entry owns the view made for it, and
    // the view's destructor closes the caller's device when the last reference goes.
    if (size >= 1) {
        if (device)
            m_file = QSharedPointer<QIODevice>(device, &TemporaryFake::doDeleter);
    } else {
        m_file = QSharedPointer<QIODevice>(new FakeStream(device));
    }
}

qint64 TemporaryFileManager::TemporaryFake::size() const
{
    if (m_size > 0)
        return m_size;
    const auto* view = qobject_cast<const FakeStream*>(m_file.data());
    return view ? view->calculatedSize() : 0;
}

void TemporaryFileManager::TemporaryFake::doDeleter(QIODevice* device)
{
    Q_UNUSED(device)
    NrqDebug("NRC").debug() << "Call fake deleter.";
}

TemporaryFileManager& TemporaryFileManager::instance()
{
    static TemporaryFileManager store;
    return store;
}

// The limit is passed as a function, so the thread count is asked anew at each tryAdd and not
// fixed here.
TemporaryFileManager::TemporaryFileManager()
    : TemporaryFileManager(OperationManager::configuredTemporaryFolder(),
                           [] { return OperationManager::configuredThreadCount(); })
{
}

TemporaryFileManager::TemporaryFileManager(const QString& folder, std::function<int()> slotLimit)
    : m_folder(folder)
    , m_slots(std::move(slotLimit))
{
}

TemporaryFileManager::~TemporaryFileManager()
{
    QMutexLocker locker(&m_mutex);
    // Part files must go first, then the inner folder, then its base: rmdir removes empty folders
    // only.
    m_files.clear();
    // Only what this store made goes, and only when nothing else is in it.
    if (m_createdFolder)
        QDir().rmdir(m_folder);
    if (m_createdBase)
        QDir().rmdir(QFileInfo(m_folder).path());
}

bool TemporaryFileManager::isReady()
{
    QMutexLocker locker(&m_mutex);
    return readyLocked();
}

bool TemporaryFileManager::readyLocked()
{
    if (m_checked)
        return m_ready;
    // Set before the outcome is known, so a failure is remembered too and later calls return false
    // without another try.
    m_checked = true;
    QString error;
    const QString base = OperationManager::defaultTemporaryFolderBase();
    // The default folder lies in a per-user folder under the shared temporary folder.
    if (QFileInfo(m_folder).path() == base && !PrivateFolder::ensure(base, &error, &m_createdBase)) {
        NrqDebug("NRC").error() << "Error create path for temporary files, path:" << base << "message:" << error;
        return false;
    }
    if (!PrivateFolder::ensure(m_folder, &error, &m_createdFolder)) {
        NrqDebug("NRC").error() << "Error create path for temporary files, path:" << m_folder << "message:" << error;
        return false;
    }
    m_ready = true;
    return true;
}

QString TemporaryFileManager::folder() const
{
    return m_folder;
}

TemporaryFileManager::Result TemporaryFileManager::tryAdd(qint64 size, QIODevice& source,
                                                          const QByteArray& head)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!readyLocked())
            return {QUuid(), QObject::tr("Error create path for temporary chunks files")};
        // Running copies count as files: with a limit of 4, three files and one copy refuse the
        // next part. m_slots runs under m_mutex, so it must not call back into this store.
        if (m_files.size() + m_copying >= m_slots())
            return {QUuid(), QString()};
        // The slot is held while the copy runs outside the lock.
        ++m_copying;
    }
    const Result result = copyToFile(size, source, head);
    QMutexLocker locker(&m_mutex);
    // After a successful copy the file is already registered, so the part is briefly counted twice
    // rather than not at all, which keeps the limit.
    --m_copying;
    return result;
}

TemporaryFileManager::Result TemporaryFileManager::copyToFile(qint64 size, QIODevice& source,
                                                              const QByteArray& head)
{
    // QTemporaryFile deletes its file when destroyed, so each early return below also clears the
    // partial file from disk.
    QSharedPointer<QTemporaryFile> file(new QTemporaryFile(QDir(m_folder).filePath(QStringLiteral("part-XXXXXX"))));
    if (!file->open()) {
        const QString error = file->errorString();
        NrqDebug("NRC").debug() << "Error create temporary file, path:" << m_folder << "message:" << error;
        return {QUuid(), QStringLiteral("%1 %2").arg(QObject::tr("Error on create temporary chunk file:"), error)};
    }
    if (size > 0 && !NRQ::Utility::preallocateFile(file->handle(), static_cast<quint64>(size))) {
        const QString error = systemError();
        NrqDebug("NRC").debug() << "Error preallocate temporary file, path:" << m_folder << "message:" << error;
        return {QUuid(),
                QStringLiteral("%1 %2").arg(QObject::tr("error on preallocate size for temporary chunk file:"), error)};
    }
    if (!head.isEmpty() && file->write(head) != head.size())
        return {QUuid(), QObject::tr("Error on write temporary chunk file: %1").arg(file->errorString())};

    // head counts towards size: for a size of 3000000 and a head of 1000 the steps ask for
    // 1048576, 1048576 and 901848 bytes. A known size no larger than head leaves the source
    // untouched.
    qint64 copied = head.size();
    NRQ::Utility::StreamCopy copier(CopyChunk);
    while (size < 0 || copied < size) {
        if (Api::ClientCurl::Terminate.load())
            return {QUuid(), QObject::tr("Command is terminated by user")};
        const qint64 step = size < 0 ? CopyStep : std::min(CopyStep, size - copied);
        const qint64 got = copier.exec(*file, source, step);
        if (got < 0)
            return {QUuid(), QObject::tr("Error on copy the source into a temporary chunk file: %1")
                                 .arg(source.errorString())};
        copied += got;
        // A short step is taken as the end of the source, which is how a copy with a negative size
        // finishes.
        if (got < step)
            break;
    }
    // A source that ends early leaves copied below size, so the file is cut to copied; the rewind
    // lets its reader start at the first byte.
    if (!file->flush() || (size > 0 && copied < size && !file->resize(copied)) || !file->seek(0))
        return {QUuid(), QObject::tr("Error on write temporary chunk file: %1").arg(file->errorString())};

    const QUuid id = QUuid::createUuid();
    QMutexLocker locker(&m_mutex);
    m_files.insert(id, QSharedPointer<TemporaryFile>::create(file, copied));
    return {id, QString()};
}

TemporaryFileManager::Result TemporaryFileManager::tryAddFake(qint64 size, QIODevice* device)
{
    // The entry goes into m_files and so counts against the limit that tryAdd checks.
    return add(QSharedPointer<TemporaryFake>::create(device, size));
}

TemporaryFileManager::Result TemporaryFileManager::add(const QSharedPointer<TemporaryFile>& file)
{
    const QUuid id = QUuid::createUuid();
    QMutexLocker locker(&m_mutex);
    m_files.insert(id, file);
    return {id, QString()};
}

QSharedPointer<TemporaryFileManager::TemporaryFile> TemporaryFileManager::get(const QUuid& id) const
{
    QMutexLocker locker(&m_mutex);
    return m_files.value(id);
}

void TemporaryFileManager::remove(const QUuid& id)
{
    // Declared outside the locked block, so that a last reference is dropped after the mutex is
    // released and closing a file does not hold up other threads.
    QSharedPointer<TemporaryFile> entry;
    {
        QMutexLocker locker(&m_mutex);
        entry = m_files.take(id);
    }
    // The file is closed and deleted here unless a job still holds it.
}

int TemporaryFileManager::count() const
{
    QMutexLocker locker(&m_mutex);
    return m_files.size() + m_copying;
}

} // namespace Cloud
} // namespace NRQ
