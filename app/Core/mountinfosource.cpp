/*
 * Turns the text of a mount table into volume descriptions and reports the differences between two
 * readings as events. Each process() call waits for a change, reads the table, compares it with
 * m_lastTable and then m_known, and stores the new state for the next call. unmount() and eject()
 * don't use that stored state: they read the table again, so they act on what is mounted at that
 * moment.
 */
#include "Core/mountinfosource.h"

#include "Core/mounttable.h"
#include "Core/udisksclient.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

// statfs magic of procfs: only the kernel's own table signals changes through poll.
constexpr long ProcSuperMagic = 0x9fa0;
// A table in an ordinary file (tests) is read again this often.
constexpr int FileRereadMs = 100;

// The uuid is not compared, so a change in it alone raises no event.
bool sameDescription(const VolumeDescription& a, const VolumeDescription& b)
{
    return a.kind == b.kind && a.path == b.path && a.device == b.device && a.removable == b.removable
           && a.writable == b.writable && a.ejectable == b.ejectable && a.network == b.network
           && a.internal == b.internal;
}

} // namespace

MountInfoSource::MountInfoSource(const QString& mountInfo, const QString& sysRoot)
    : m_mountInfo(mountInfo)
    , m_sysRoot(sysRoot)
{
    // This descriptor serves the file system check and poll; readTable() opens the file anew for
    // each reading. If the open fails, m_kernelTable stays false and waiting becomes a plain
    // sleep.
    m_fd = ::open(QFile::encodeName(m_mountInfo).constData(), O_RDONLY | O_CLOEXEC);
    struct statfs fs;
    m_kernelTable = m_fd >= 0 && ::fstatfs(m_fd, &fs) == 0 && static_cast<long>(fs.f_type) == ProcSuperMagic;
}

MountInfoSource::~MountInfoSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QMap<QString, VolumeDescription> MountInfoSource::volumes(const QByteArray& table, const QString& sysRoot,
                                                          const QString& devRoot)
{
    QMap<QString, VolumeDescription> found;
    for (const MountEntry& entry : MountTable::parse(table)) {
        if (!MountTable::isVolume(entry)) {
            // Something mounted over a volume hides it.
            found.remove(entry.mountPoint);
            continue;
        }
        VolumeDescription description;
        description.kind = entry.fsType;
        description.path = entry.mountPoint;
        description.device = entry.source;
        description.uuid = MountTable::filesystemUuid(entry.major, entry.minor, devRoot);
        description.network = MountTable::isNetwork(entry);
        description.removable = !description.network && MountTable::isRemovable(entry.major, entry.minor, sysRoot);
        // Most USB disks report a fixed medium; their bus still makes them external.
        const bool external =
            !description.network && (description.removable || MountTable::isExternal(entry.major, entry.minor, sysRoot));
        // A USB disk with removable false but isExternal() true becomes ejectable and not
        // internal. For a network share, removable, ejectable and internal are all false.
        description.ejectable = external;
        description.internal = !description.network && !external;
        description.writable = MountTable::isWritable(entry);
        // Entries are taken in table order, so a later volume at the same mount point replaces the
        // earlier one.
        found.insert(entry.mountPoint, description);
    }
    return found;
}

QByteArray MountInfoSource::readTable() const
{
    QFile file(m_mountInfo);
    // The kernel's table has no size; read it in one go.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void MountInfoSource::waitForChange(int msecs)
{
    if (m_kernelTable) {
        // The kernel flags a changed mount table with POLLPRI. The result can be ignored, because
        // process() compares the bytes after a timeout or an interruption too.
        pollfd watched{m_fd, POLLPRI, 0};
        ::poll(&watched, 1, msecs);
        return;
    }
    // With msecs at 1000 this sleeps 100 ms, with 30 it sleeps 30, and a negative value does not
    // sleep.
    QThread::msleep(static_cast<unsigned long>(qBound(0, msecs, FileRereadMs)));
}

void MountInfoSource::process(Events& events, int msecs)
{
    // The first call reads at once and reports each volume already mounted as appeared, since
    // m_known is still empty.
    if (!m_first)
        waitForChange(msecs);
    const QByteArray table = readTable();
    if (!m_first && table == m_lastTable)
        return;
    m_first = false;
    m_lastTable = table;

    const QMap<QString, VolumeDescription> now = volumes(table, m_sysRoot);
    // Disappearances go out before appearances and carry the former description, as the new table
    // no longer has one. A path that stays mounted with another device counts as a changed
    // description.
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it) {
        if (!now.contains(it.key()))
            events.OnDiskDisappeared(it.value());
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto known = m_known.constFind(it.key());
        if (known == m_known.cend())
            events.OnDiskAppeared(it.value());
        else if (!sameDescription(known.value(), it.value()))
            events.OnDiskDescriptionChanged(it.value());
    }
    m_known = now;
}

void MountInfoSource::unmount(const QString& path)
{
    const VolumeDescription volume = volumes(readTable(), m_sysRoot).value(path);
    // A path that is not a volume now yields a default description, and nothing is done.
    if (volume.path.isEmpty())
        return;
    if (!volume.network) {
        UDisksClient::unmount(volume.device);
        return;
    }
    // UDisks2 manages block devices only; shares go to the tools that mounted them.
    if (volume.kind.startsWith(QLatin1String("fuse.")))
        QProcess::startDetached(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("--"), path});
    else
        QProcess::startDetached(QStringLiteral("umount"), {QStringLiteral("--"), path});
}

void MountInfoSource::eject(const QString& path)
{
    const VolumeDescription volume = volumes(readTable(), m_sysRoot).value(path);
    if (!volume.path.isEmpty() && !volume.network)
        UDisksClient::eject(volume.device);
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
