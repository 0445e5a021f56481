#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// One line of a mount table in the form of /proc/self/mountinfo.
struct MountEntry
{
    quint32 major = 0;
    quint32 minor = 0;
    QString root;       // the folder of the file system mounted here ("/" unless a bind mount)
    QString mountPoint; // where it is mounted
    QString options;    // the per-mount options ("rw,relatime")
    QString fsType;
    QString source;     // the device or the network share
};

/// The Linux layer under the volume watcher: parsing of the kernel's mount table and the
/// facts of a mount's device that /dev and /sys hold.
class MountTable
{
public:
    /// The entries of a mountinfo text in table order; malformed lines are skipped.
    static QList<MountEntry> parse(const QByteArray& text);
    /// A mountinfo field with its octal escapes ("\040" for a blank) decoded.
    static QString unescape(const QByteArray& field);

    /// A file system reached over the network (NFS, SMB, SSHFS and the like).
    static bool isNetwork(const MountEntry& entry);
    /// A mount the user stores files on: the root file system, a device-backed file system
    /// at a user-visible place, or a network share. Kernel and runtime mounts are not.
    static bool isVolume(const MountEntry& entry);
    /// The host of a network share's source ("server:/export", "//server/share"); empty otherwise.
    static QString networkHost(const MountEntry& entry);

    /// The file-system UUID of the block device major:minor from devRoot/disk/by-uuid;
    /// empty when it has none.
    static QString filesystemUuid(quint32 major, quint32 minor, const QString& devRoot);
    /// Whether the block device major:minor (or the disk of its partition) is marked
    /// removable under sysRoot/dev/block.
    static bool isRemovable(quint32 major, quint32 minor, const QString& sysRoot);
    /// Whether the block device major:minor sits outside the machine, as /sys shows it: on a
    /// USB or FireWire bus, a disk image (loop device), or a device-mapper device (LVM, LUKS)
    /// whose underlying devices are all external. Internal SATA, NVMe and virtual disks are not.
    static bool isExternal(quint32 major, quint32 minor, const QString& sysRoot);
    /// Whether the mount's options let it be written.
    static bool isWritable(const MountEntry& entry);
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
