#pragma once

#include "GUI/Sidebar/sidebargroupmodelwidget.h"

#include "Foundation/cloudtype.h"

#include <functional>

class QDialog;

namespace NRQ {
namespace Skovel {

namespace Models {
class AccountModel;
namespace Sorting {
class AccountSortProxyModel;
}
} // namespace Models

namespace GUI {

/// The "Connections" group: the stored accounts grouped by provider and sorted by name,
/// an add button in the header, and "Edit..." and "Delete..." for the current row.
class AccountSidebarGroup : public TKV::GUI::SidebarGroupModelWidget
{
    Q_OBJECT

public:
    /// Makes the edit dialog of an account (provider type, id, parent); null for a type
    /// without one. The main window hands in the account dialog factory.
    using EditDialogMaker = std::function<QDialog*(NRQ::Cloud::Type, const QUuid&, QWidget*)>;

    explicit AccountSidebarGroup(QWidget* parent = nullptr);

    void setEditDialogMaker(EditDialogMaker maker);

    Models::AccountModel* model() const;
    Models::Sorting::AccountSortProxyModel* proxy() const;

signals:
    void refresh();
    void lastAccountRemoved();
    void removeAccount(QUuid id);

public slots:
    void onEdit();
    void onRemove();

protected slots:
    void onAccountRemoved();

private:
    QUuid currentId() const;

    Models::Sorting::AccountSortProxyModel* m_proxy = nullptr;
    Models::AccountModel* m_model = nullptr;
    EditDialogMaker m_editDialogMaker;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
