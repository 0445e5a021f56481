#pragma once

// Volumes for the tests of the sidebar and the location list: folders of the test's own
// registered with the process-wide volume watcher as external disks (its worker is never
// started, so the machine's own mounts stay out), and a notification source that records
// the unmount and eject requests instead of acting on them.

#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "Core/volumesource.h"

#include <QDir>
#include <QStringList>

#include <memory>
#include <mutex>

namespace VolumesTest {

/// The requests the watcher made, as "unmount <path>" and "eject <path>".
struct Requests
{
    std::mutex mutex;
    QStringList lines;

    QStringList take()
    {
        std::lock_guard<std::mutex> locker(mutex);
        const QStringList out = lines;
        lines.clear();
        return out;
    }
};

class RecordingSource : public NRQ::Skovel::Core::VolumeSource
{
public:
    explicit RecordingSource(std::shared_ptr<Requests> requests)
        : m_requests(std::move(requests))
    {
    }
    void process(Events&, int) override {}
    void unmount(const QString& path) override { record(QStringLiteral("unmount ") + path); }
    void eject(const QString& path) override { record(QStringLiteral("eject ") + path); }

private:
    void record(const QString& line)
    {
        std::lock_guard<std::mutex> locker(m_requests->mutex);
        m_requests->lines << line;
    }
    std::shared_ptr<Requests> m_requests;
};

inline NRQ::Skovel::Core::MountPointManager& watcher()
{
    return *NRQ::Skovel::Core::MountPointManager::instance();
}

/// Makes the watcher's requests go to the returned record.
inline std::shared_ptr<Requests> recordRequests()
{
    auto requests = std::make_shared<Requests>();
    watcher().setSourceFactory(
        [requests]() { return std::unique_ptr<NRQ::Skovel::Core::VolumeSource>(new RecordingSource(requests)); });
    return requests;
}

inline void addRoot()
{
    watcher().addMountPoint(QStringLiteral("/"), false, true, false, false, true);
}

/// A folder under the base registered as a removable external disk. (The watcher lists no
/// internal volume but the root, so the root is the one row without an eject button.)
inline QString addDisk(const QString& base, const QString& name)
{
    const QString path = base + QLatin1Char('/') + name;
    QDir().mkpath(path);
    watcher().addMountPoint(path, true, true, true, false, false);
    return path;
}

/// Drops every volume the watcher holds.
inline void clear()
{
    for (const QSharedPointer<NRQ::Skovel::Core::MountPoint>& point : watcher().mountPoints())
        watcher().removeMountPoint(point->path());
}

inline QUuid idOf(const QString& path)
{
    for (const QSharedPointer<NRQ::Skovel::Core::MountPoint>& point : watcher().mountPoints()) {
        if (point->path() == path)
            return point->id();
    }
    return QUuid();
}

} // namespace VolumesTest
