/*
 * Passes the selected id from whoever calls select() to all listeners of one shared object, and
 * keeps the two account actions in step with it.
 */
#include "GUI/Sidebar/selectioncontrol.h"

#include "Core/accountmanager.h"
#include "GUI/Sidebar/sidebarmenus.h"

#include <QAction>

namespace TKV {
namespace GUI {

SelectionControl* SelectionControl::instance()
{
    static SelectionControl control;
    return &control;
}

void SelectionControl::select(const QUuid& id)
{
    NRQ::Skovel::Core::AccountManager* store = NRQ::Skovel::Core::AccountManager::instance();
    const bool account = store && !id.isNull() && store->accounts().contains(id);
    SidebarMenus* menus = SidebarMenus::instance();
    if (menus->editAccountAction())
        menus->editAccountAction()->setEnabled(account);
    if (menus->deleteAccountAction())
        menus->deleteAccountAction()->setEnabled(account);
    // Sent last, so listeners already find the actions in their new state. A null id is announced
    // too.
    emit changeSelection(id);
}

} // namespace GUI
} // namespace TKV
