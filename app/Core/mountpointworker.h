#pragma once

#include "Core/volumesource.h"

#include <QRunnable>

#include <atomic>
#include <memory>

namespace NRQ {
namespace Skovel {
namespace Core {

class MountPointManager;

/// The pool task of the volume watcher: runs a notification source until its stop flag
/// is set and turns each notification into a call of the manager's filter.
class MountPointWorker : public QRunnable, public VolumeSource::Events
{
public:
    /// Longest wait for news in one slice; the stop flag is seen within it.
    static constexpr int SliceMs = 1000;

    /// The stop flag is shared with the manager, which may set it after the pool has
    /// deleted the worker.
    MountPointWorker(MountPointManager* manager, std::shared_ptr<std::atomic<bool>> stop);

    void run() override;

    void OnDiskAppeared(const VolumeDescription& description) override;
    void OnDiskDisappeared(const VolumeDescription& description) override;
    void OnDiskMountApproval(const VolumeDescription& description) override;
    void OnDiskUnmountApproval(const VolumeDescription& description) override;
    void OnDiskDescriptionChanged(const VolumeDescription& description) override;

    /// Hands a described volume to the manager's filter; volumes without a mount path and
    /// automounter placeholders are skipped.
    static void add(MountPointManager* manager, const VolumeDescription& description);

private:
    MountPointManager* m_manager;
    std::shared_ptr<std::atomic<bool>> m_stop;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
