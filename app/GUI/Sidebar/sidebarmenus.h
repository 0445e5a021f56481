#pragma once

#include "Foundation/cloudtype.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QPoint;

namespace TKV {
namespace GUI {

/// The shared menus that the sidebar shows but does not own: the provider list behind the
/// Connections add button and the account actions "Edit..." and "Delete...". The main
/// window hands them in once, before it builds the sidebar.
class SidebarMenus : public QObject
{
    Q_OBJECT

public:
    static SidebarMenus* instance();

    /// The provider list; its selectedCloudType(NRQ::Cloud::Type) is relayed by this object.
    void setProviderList(QMenu* list);
    QMenu* providerList() const;
    /// Pops the provider list up at the global position; false when there is none.
    bool showProviderList(const QPoint& position);

    void setAccountActions(QAction* edit, QAction* remove);
    QAction* editAccountAction() const;
    QAction* deleteAccountAction() const;

signals:
    /// The user picked a provider in the provider list.
    void selectedCloudType(NRQ::Cloud::Type type);

private:
    SidebarMenus() = default;

    QPointer<QMenu> m_providerList;
    QPointer<QAction> m_editAccount;
    QPointer<QAction> m_deleteAccount;
};

} // namespace GUI
} // namespace TKV
