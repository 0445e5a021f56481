#include "Core/Streams/placementfile.h"

#include "Core/apppaths.h"
#include "Local/durablerename.h"
#include "Log/nrqdebug.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

const QString PlacementFile::NameMarker = QStringLiteral(".skvpart-");

namespace {

const QString RecordPattern = QStringLiteral("placements-*.list");
// Beside the temporary-files folder, which each start clears, in a folder of its own.
QString recordFolder(const QString& temporaryFolder)
{
    return QDir::cleanPath(temporaryFolder + QStringLiteral("/../placements"));
}

// The record of this process: one line per file made, written before the file exists.
// It is emptied whenever no listed file is left, so it stays small.
class Record
{
public:
    static Record& instance()
    {
        static Record record;
        return record;
    }

    void list(const QString& path)
    {
        QMutexLocker locker(&m_mutex);
        ++m_live;
        if (!opened())
            return;
        const QByteArray line = QFile::encodeName(path).toHex() + '\n';
        // One append per line: a process that dies leaves whole lines before it.
        if (::write(m_fd, line.constData(), static_cast<size_t>(line.size())) != line.size())
            NrqDebug("SKV").warning() << "Error on list temporary file:" << path << std::strerror(errno);
    }

    void unlist()
    {
        QMutexLocker locker(&m_mutex);
        if (m_live > 0 && --m_live == 0 && m_fd >= 0 && ::ftruncate(m_fd, 0) != 0)
            NrqDebug("SKV").warning() << "Error on empty the temporary files record:" << std::strerror(errno);
    }

private:
    bool opened()
    {
        if (m_tried)
            return m_fd >= 0;
        m_tried = true;
        const QString temporary = AppPaths().temporaryFilesPath();
        if (temporary.isEmpty())
            return false;
        const QString folder = recordFolder(temporary);
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(QStringLiteral("placements-%1.list").arg(::getpid()));
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // Held while the process lives: the start-up cleaning of another run leaves it alone.
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            NrqDebug("SKV").warning() << "Error on open the temporary files record:" << path << std::strerror(errno);
        return m_fd >= 0;
    }

    QMutex m_mutex;
    int m_fd = -1;
    bool m_tried = false;
    int m_live = 0;
};

bool isPlacementName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1Char('.')) && name.contains(PlacementFile::NameMarker);
}

void removeListed(const QByteArray& content)
{
    for (const QByteArray& line : content.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray name = QByteArray::fromHex(line);
        const QString path = QFile::decodeName(name);
        struct stat info;
        // Only a plain file of this kind: never a link, never what a user named.
        if (!isPlacementName(path) || ::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlink(name.constData()) == 0)
            NrqDebug("SKV").info() << "Removed temporary file of an earlier run:" << path;
        else
            NrqDebug("SKV").warning() << "Error on remove temporary file:" << path << std::strerror(errno);
    }
}

} // namespace

PlacementFile::PlacementFile(const QString& destination, QObject* parent)
    : QFile(parent)
    , m_destination(destination)
{
}

mode_t PlacementFile::underUmask(mode_t requested)
{
    // Read without changing it: umask(2) would, for every thread at once.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    return requested & 0777 & ~mask;
}

void PlacementFile::setNewFileMode(mode_t mode)
{
    m_newFileMode = mode & 0777;
}

mode_t PlacementFile::placedMode() const
{
    return m_placedMode;
}

bool PlacementFile::modeApplied() const
{
    return m_modeApplied;
}

PlacementFile::~PlacementFile()
{
    if (m_autoRemove && !fileName().isEmpty())
        remove();
    if (m_listed)
        Record::instance().unlist();
}

const QString& PlacementFile::destination() const
{
    return m_destination;
}

void PlacementFile::setAutoRemove(bool autoRemove)
{
    m_autoRemove = autoRemove;
}

bool PlacementFile::open()
{
    const QFileInfo target(m_destination);
    const QString stem = target.path() + QStringLiteral("/.") + target.fileName() + NameMarker;
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = stem;
        for (int i = 0; i < 8; ++i)
            name += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))]);
        Record::instance().list(name);
        setFileName(name);
        // Made exclusively, so nothing planted in the folder is written through.
        if (!QFile::open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            Record::instance().unlist();
            // A name taken by another file: that file is not this object's to remove.
            const bool taken = QFileInfo::exists(name) || QFileInfo(name).isSymLink();
            const QString reason = errorString();
            setFileName(QString());
            if (taken)
                continue;
            setErrorString(reason);
            return false;
        }
        m_listed = true;
        // Only the owner may read it until it is complete.
        ::fchmod(handle(), 0600);
        return true;
    }
    setErrorString(QString::fromLocal8Bit(std::strerror(EEXIST)));
    return false;
}

bool PlacementFile::remove()
{
    if (isOpen())
        close();
    return ::unlink(QFile::encodeName(fileName()).constData()) == 0 || errno == ENOENT;
}

bool PlacementFile::putInPlace(QString* error, NRQ::Cloud::Api::DurableRename::When durable)
{
    namespace Durable = NRQ::Cloud::Api::DurableRename;
    // A replaced file keeps its mode, as an editor's save or cp over it would leave it.
    struct stat replaced;
    const bool replacing = ::stat(QFile::encodeName(m_destination).constData(), &replaced) == 0
                           && S_ISREG(replaced.st_mode);
    // The umask is read only for a new file.
    m_placedMode = replacing ? (replaced.st_mode & 0777) : underUmask(m_newFileMode);
    m_modeApplied = isOpen() ? ::fchmod(handle(), m_placedMode) == 0
                             : ::chmod(QFile::encodeName(fileName()).constData(), m_placedMode) == 0;
    QString reason;
    const Durable::Outcome outcome = Durable::rename(AT_FDCWD, QFile::encodeName(fileName()),
                                                     QFile::encodeName(m_destination), isOpen() ? handle() : -1,
                                                     reason, durable);
    if (outcome != Durable::Outcome::NotRenamed) {
        // The name is the destination's now: never removed as this file's.
        m_autoRemove = false;
        if (isOpen())
            close();
    }
    if (outcome != Durable::Outcome::Renamed && error)
        *error = reason;
    return outcome == Durable::Outcome::Renamed;
}

void PlacementFile::removeLeftovers(const QString& temporaryFolder)
{
    if (temporaryFolder.isEmpty())
        return;
    const QDir folder(recordFolder(temporaryFolder));
    for (const QString& name : folder.entryList({RecordPattern}, QDir::Files | QDir::Hidden)) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A record still locked belongs to a process that is running.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QFile record;
        if (record.open(fd, QIODevice::ReadOnly))
            removeListed(record.readAll());
        record.close();
        ::unlink(path.constData());
        ::close(fd);
    }
}

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
