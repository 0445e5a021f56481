#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// What a notification source tells about one disk: the volume's kind and mount path
/// and the medium's flags. An empty path means the disk carries no mounted volume.
struct VolumeDescription
{
    QString kind;   // file-system type ("ext4", "nfs4", "autofs")
    QString path;   // mount path as a local file path
    QString device; // device or share text ("/dev/sdb1", "//host/share"); may be empty
    QString uuid;   // the file system's UUID; empty when it has none
    bool removable = false;
    bool writable = false;
    bool ejectable = false;
    bool network = false;
    bool internal = false;
};

/// The system's disk notifications under the volume watcher. One source serves one
/// worker run (or one unmount request); the watcher's filter does not depend on it.
class VolumeSource
{
public:
    /// The five notifications a source delivers, on the thread that calls process().
    class Events
    {
    public:
        virtual ~Events() = default;
        virtual void OnDiskAppeared(const VolumeDescription& description) = 0;
        virtual void OnDiskDisappeared(const VolumeDescription& description) = 0;
        virtual void OnDiskMountApproval(const VolumeDescription& description) = 0;
        virtual void OnDiskUnmountApproval(const VolumeDescription& description) = 0;
        virtual void OnDiskDescriptionChanged(const VolumeDescription& description) = 0;
    };

    virtual ~VolumeSource() = default;

    /// Delivers what happened since the last call, waiting at most msecs for news. The
    /// first call reports every volume already present as appeared.
    virtual void process(Events& events, int msecs) = 0;
    /// Asks the system to unmount the volume at the path; the outcome is not awaited.
    virtual void unmount(const QString& path) = 0;
    /// Asks the system to eject the medium of the volume at the path; not awaited.
    virtual void eject(const QString& path) = 0;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
