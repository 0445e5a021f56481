#include "GUI/Sidebar/sidebarmenus.h"

#include <QAction>
#include <QMenu>

namespace TKV {
namespace GUI {

SidebarMenus* SidebarMenus::instance()
{
    static SidebarMenus menus;
    return &menus;
}

void SidebarMenus::setProviderList(QMenu* list)
{
    if (m_providerList)
        disconnect(m_providerList, nullptr, this, nullptr);
    m_providerList = list;
    // By signature, so any list with that signal serves.
    if (list)
        connect(list, SIGNAL(selectedCloudType(NRQ::Cloud::Type)), this, SIGNAL(selectedCloudType(NRQ::Cloud::Type)));
}

QMenu* SidebarMenus::providerList() const
{
    return m_providerList;
}

bool SidebarMenus::showProviderList(const QPoint& position)
{
    if (!m_providerList)
        return false;
    m_providerList->popup(position);
    return true;
}

void SidebarMenus::setAccountActions(QAction* edit, QAction* remove)
{
    m_editAccount = edit;
    m_deleteAccount = remove;
}

QAction* SidebarMenus::editAccountAction() const
{
    return m_editAccount;
}

QAction* SidebarMenus::deleteAccountAction() const
{
    return m_deleteAccount;
}

} // namespace GUI
} // namespace TKV
