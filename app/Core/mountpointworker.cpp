/*
 * Runs on a pool thread and feeds the manager's list. run() lets the source work in slices, and
 * the source calls back into the On... methods on that same thread. News of a volume present,
 * changed or about to be mounted goes through add(); news of one gone or about to go removes its
 * path.
 */
#include "Core/mountpointworker.h"

#include "Core/mountpointmanager.h"

namespace NRQ {
namespace Skovel {
namespace Core {

MountPointWorker::MountPointWorker(MountPointManager* manager, std::shared_ptr<std::atomic<bool>> stop)
    : m_manager(manager)
    , m_stop(std::move(stop))
{
    setAutoDelete(true);
}

void MountPointWorker::run()
{
    {
        // The inner block destroys the source before workerEnded() is called. After that call the
        // manager's destructor may finish, so nothing here may touch m_manager any more.
        const std::unique_ptr<VolumeSource> source = m_manager->makeSource();
        while (source && !m_stop->load())
            source->process(*this, SliceMs);
    }
    m_manager->workerEnded();
}

void MountPointWorker::add(MountPointManager* manager, const VolumeDescription& description)
{
    // The path is the key the manager finds records by, so a volume without one could not be
    // removed later.
    if (description.kind == QLatin1String("autofs") || description.path.isEmpty())
        return;
    manager->addMountPoint(description.path, description.removable, description.writable, description.ejectable,
                           description.network, description.internal, description.device, description.uuid);
}

void MountPointWorker::OnDiskAppeared(const VolumeDescription& description)
{
    add(m_manager, description);
}

void MountPointWorker::OnDiskDescriptionChanged(const VolumeDescription& description)
{
    add(m_manager, description);
}

void MountPointWorker::OnDiskMountApproval(const VolumeDescription& description)
{
    add(m_manager, description);
}

void MountPointWorker::OnDiskDisappeared(const VolumeDescription& description)
{
    m_manager->removeMountPoint(description.path);
}

void MountPointWorker::OnDiskUnmountApproval(const VolumeDescription& description)
{
    m_manager->removeMountPoint(description.path);
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
