#pragma once

#include "Core/volumesource.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// The Linux source of the volume watcher: the kernel's mount table, watched for changes
/// (POLLPRI on /proc/self/mountinfo), compared with the last reading and reported as
/// disks that appeared, changed or went away. Unmount and eject go through UDisks2;
/// network shares are unmounted by the system's unmount tools.
class MountInfoSource : public VolumeSource
{
public:
    /// The table and the /sys tree are read from the paths given (tests use their own).
    explicit MountInfoSource(const QString& mountInfo = QStringLiteral("/proc/self/mountinfo"),
                             const QString& sysRoot = QStringLiteral("/sys"));
    ~MountInfoSource() override;

    void process(Events& events, int msecs) override;
    void unmount(const QString& path) override;
    void eject(const QString& path) override;

    /// The volumes of a mount table text by mount path; a later mount over the same place
    /// hides the earlier one. Kernel and runtime mounts are left out.
    static QMap<QString, VolumeDescription> volumes(const QByteArray& table, const QString& sysRoot,
                                                    const QString& devRoot = QStringLiteral("/dev"));

    MountInfoSource(const MountInfoSource&) = delete;
    MountInfoSource& operator=(const MountInfoSource&) = delete;

private:
    QByteArray readTable() const;
    void waitForChange(int msecs);

    QString m_mountInfo;
    QString m_sysRoot;
    int m_fd = -1;
    bool m_kernelTable = false;
    bool m_first = true;
    QByteArray m_lastTable;
    QMap<QString, VolumeDescription> m_known;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
