/*
 * Lists the stored accounts in the sidebar through two models: the account model holds the rows
 * and a sorting proxy over it feeds the view. Row numbers taken from the view are therefore proxy
 * rows and must be looked up in the proxy, not in the account model. Edit and delete requests
 * arrive as signals of the base class and act on the current row.
 */
#include "GUI/Sidebar/accountsidebargroup.h"

#include "Core/accountmanager.h"
#include "GUI/Sidebar/sidebargrouptitle.h"
#include "GUI/iconmanager.h"
#include "Models/Sorting/accountsortproxymodel.h"
#include "Models/accountmodel.h"

#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QPointer>

namespace NRQ {
namespace Skovel {
namespace GUI {

using Core::AccountManager;
using TKV::GUI::IconManager;

AccountSidebarGroup::AccountSidebarGroup(QWidget* parent)
    : TKV::GUI::SidebarGroupModelWidget(tr("Connections"), 1, 0, parent)
    , m_proxy(new Models::Sorting::AccountSortProxyModel(this))
    , m_model(new Models::AccountModel(this))
{
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &AccountSidebarGroup::onAccountRemoved);
    connect(m_model, &Models::AccountModel::add, m_proxy, &Models::Sorting::AccountSortProxyModel::onSorting);
    // The proxy gets its source and the rows are loaded before setup(), which attaches the view
    // and sorts what is already there.
    m_proxy->setSourceModel(m_model);
    m_model->load();
    setup(m_proxy, true);
    title()->setButton(IconManager::icon(IconManager::AddButton, IconManager::Size16)
                           .pixmap(16, 16, QIcon::Normal, QIcon::Off),
                       true);
    connect(this, &AccountSidebarGroup::remove, this, &AccountSidebarGroup::onRemove);
    connect(this, &AccountSidebarGroup::edit, this, &AccountSidebarGroup::onEdit);
    // Without an account manager the group still shows, but deletions reach no store and edits
    // made elsewhere do not sort the list again.
    if (AccountManager* store = AccountManager::instance()) {
        connect(this, &AccountSidebarGroup::removeAccount, store, &AccountManager::removeAccount);
        // A renamed account moves to its place, whoever edited it.
        connect(store, &AccountManager::edit, m_proxy, &Models::Sorting::AccountSortProxyModel::onSorting);
    }
}

void AccountSidebarGroup::setEditDialogMaker(EditDialogMaker maker)
{
    m_editDialogMaker = std::move(maker);
}

Models::AccountModel* AccountSidebarGroup::model() const
{
    return m_model;
}

Models::Sorting::AccountSortProxyModel* AccountSidebarGroup::proxy() const
{
    return m_proxy;
}

QUuid AccountSidebarGroup::currentId() const
{
    // The view's current index lies in the shown column, so the id is fetched from column 0 of the
    // same proxy row. No current row gives a null id.
    const QModelIndex current = view()->currentIndex();
    if (!current.isValid())
        return QUuid();
    return m_proxy->index(current.row(), 0).data().toUuid();
}

void AccountSidebarGroup::onEdit()
{
    const QUuid id = currentId();
    AccountManager* store = AccountManager::instance();
    // Stops when no row is current or the account has already left the store, so no dialog opens
    // for a stale row.
    if (id.isNull() || !store || !store->accounts().contains(id))
        return;
    const auto type = static_cast<NRQ::Cloud::Type>(
        m_proxy->index(view()->currentIndex().row(), 2).data().toInt());
    QWidget* parent = QApplication::activeWindow();
    if (!parent)
        parent = this;
    // Both an unset maker and a maker that returns null for this type end the edit quietly.
    QPointer<QDialog> dialog = m_editDialogMaker ? m_editDialogMaker(type, id, parent) : nullptr;
    if (!dialog)
        return;
    dialog->exec();
    // Sorts again once the dialog has closed, since a new name may belong in another place.
    m_proxy->onSorting();
}

void AccountSidebarGroup::onRemove()
{
    emit removeAccount(currentId());
}

void AccountSidebarGroup::onAccountRemoved()
{
    // The model is taken from sender(), so this works only when called through a signal; a direct
    // call finds no model and does nothing.
    auto* model = qobject_cast<QAbstractItemModel*>(sender());
    if (model && model->rowCount() == 0)
        emit lastAccountRemoved();
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
