/*
 * Shows the mounted volumes and passes on two things: eject requests to the mount point manager
 * and the root volume's id to listeners. The id goes out through sendRootId(), which is also
 * relayed to defaultActivated() until the first non-null announcement.
 */
#include "GUI/Sidebar/devicessidebargroup.h"

#include "Core/mountpointmanager.h"
#include "Models/mountpointmodel.h"

namespace NRQ {
namespace Skovel {
namespace GUI {

DevicesSidebarGroup::DevicesSidebarGroup(QWidget* parent)
    : TKV::GUI::SidebarGroupModelWidget(tr("Devices"), 1, 0, parent)
    , m_model(new Models::MountPointModel(this))
{
    m_model->load();
    // The signal is connected only further down, so a root found during load() is read here
    // directly.
    m_rootId = m_model->rootId();
    setup(m_model, false);
    connect(m_model, &Models::MountPointModel::sendRootId, this, &DevicesSidebarGroup::setRootId);
    connect(this, &DevicesSidebarGroup::eject, this, &DevicesSidebarGroup::onEject);
    m_relay = connect(this, &DevicesSidebarGroup::sendRootId, this, &DevicesSidebarGroup::defaultActivated);
}

const QUuid& DevicesSidebarGroup::rootId() const
{
    return m_rootId;
}

Models::MountPointModel* DevicesSidebarGroup::model() const
{
    return m_model;
}

void DevicesSidebarGroup::setRootId(QUuid id)
{
    m_rootId = id;
    // A null id is remembered but not announced, and it leaves the relay in place for the next
    // real root.
    if (id.isNull())
        return;
    // Must come before the disconnect, or the relay would never fire. Later roots still reach
    // sendRootId() listeners.
    emit sendRootId(id);
    // Only the first root announcement opens the panes' default volume.
    disconnect(m_relay);
}

void DevicesSidebarGroup::onEject(QUuid id)
{
    if (id.isNull())
        return;
    if (Core::MountPointManager* watcher = Core::MountPointManager::instance().data())
        watcher->eject(id);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
