#pragma once

#include "GUI/Sidebar/sidebargroupmodelwidget.h"

#include <QMetaObject>
#include <QUuid>

namespace NRQ {
namespace Skovel {

namespace Models {
class MountPointModel;
}

namespace GUI {

/// The "Devices" group: the mounted volumes, root first, with eject buttons on those that
/// can be unmounted or ejected. Announces the first root volume it hears of once, so the
/// panes open it by default.
class DevicesSidebarGroup : public TKV::GUI::SidebarGroupModelWidget
{
    Q_OBJECT

public:
    explicit DevicesSidebarGroup(QWidget* parent = nullptr);

    const QUuid& rootId() const;
    Models::MountPointModel* model() const;

signals:
    void sendRootId(QUuid id);
    void defaultActivated(QUuid id);

private slots:
    void onEject(QUuid id);
    void setRootId(QUuid id);

private:
    QUuid m_rootId;
    Models::MountPointModel* m_model = nullptr;
    QMetaObject::Connection m_relay;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
