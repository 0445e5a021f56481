/*
 * Presents the account store as a flat three-column table. The rows are only a list of ids,
 * changed by the slots that load() connects to the store's signals, while data() looks the account
 * up in the store at each read. An id can therefore outlive its account for a moment, and data()
 * has to cope with that.
 */
#include "Models/accountmodel.h"

#include "Core/account.h"
#include "Core/accountmanager.h"

#include <QIcon>
#include <QPixmap>

namespace NRQ {
namespace Skovel {
namespace Models {

using Core::Account;
using Core::AccountManager;

namespace {

constexpr int IconSize = 16;

} // namespace

AccountModel* AccountModel::sharedInstance = nullptr;

AccountModel::AccountModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    // The latest model takes over the shared pointer. The destructor clears it only if it still
    // points to itself, so deleting an older model does not unhook a newer one.
    sharedInstance = this;
}

AccountModel::~AccountModel()
{
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

void AccountModel::load()
{
    // Connecting comes before the store is read; otherwise the accounts announced during its load
    // would never become rows.
    AccountManager* store = AccountManager::instance();
    connect(store, SIGNAL(add(QUuid)), this, SLOT(onAdd(QUuid)));
    connect(store, SIGNAL(update(QUuid)), this, SLOT(onUpdate(QUuid)));
    connect(store, SIGNAL(remove(QUuid)), this, SLOT(onRemove(QUuid)));
    if (store->accounts().isEmpty()) {
        // The store announces every account it reads, so the rows arrive through onAdd.
        store->load();
        return;
    }
    const QList<QUuid> ids = store->accounts().keys();
    // Accounts already in the store take the same way in as announced ones, with the same
    // duplicate check and an add() for each.
    for (const QUuid& id : ids)
        onAdd(id);
}

void AccountModel::onAdd(QUuid id)
{
    // The store announces an account stored again under its id as added: one row each.
    if (m_ids.contains(id)) {
        // Listeners hear add() here too, although the row count stays the same.
        emit add();
        return;
    }
    // The new row's number is the old size: with 3 ids both bounds are 3. The list may change only
    // between the begin and end calls, or attached proxies lose track of their rows.
    beginInsertRows(QModelIndex(), m_ids.size(), m_ids.size());
    m_ids.append(id);
    endInsertRows();
    emit add();
}

void AccountModel::onUpdate(QUuid)
{
    // Cells are read live: the new name shows on the next repaint.
}

void AccountModel::onRemove(QUuid id)
{
    const int row = m_ids.indexOf(id);
    // An id without a row gives -1, which must not reach beginRemoveRows.
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_ids.remove(row);
    endRemoveRows();
}

QModelIndex AccountModel::index(int row, int column, const QModelIndex& parent) const
{
    // The table is flat, so no row has children and a valid parent yields no index.
    if (parent.isValid() || row < 0 || row >= m_ids.size() || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex AccountModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int AccountModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_ids.size();
}

int AccountModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant AccountModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_ids.size())
        return QVariant();
    // An id that the store no longer knows gives a null pointer here, and its cells then read as
    // empty.
    const QSharedPointer<Account> account = AccountManager::instance()->accounts().value(m_ids.at(index.row()));
    if (!account)
        return QVariant();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return account->id();
        case 1:
            return account->name();
        case 2:
            // The plain int matters: AccountSortProxyModel ranks only values whose variant type is
            // Int.
            return static_cast<int>(account->type());
        default:
            return QVariant();
        }
    }
    if (role == Qt::DecorationRole && index.column() == 1) {
        // The list's picture for both modes, so a selected row shows the logo unchanged.
        const QPixmap image =
            AccountManager::typeIcon(account->type(), 0).pixmap(IconSize, IconSize, QIcon::Normal, QIcon::Off);
        QIcon icon;
        // Without a picture the icon stays empty rather than holding null pixmaps.
        if (!image.isNull()) {
            icon.addPixmap(image, QIcon::Normal, QIcon::Off);
            icon.addPixmap(image, QIcon::Selected, QIcon::Off);
        }
        return icon;
    }
    return QVariant();
}

QVariant AccountModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractItemModel::headerData(section, orientation, role);
    // The titles are translated once, at the first call, and kept from then on.
    static const QStringList titles{tr("ID"), tr("Name"), tr("Type")};
    return section >= 0 && section < titles.size() ? QVariant(titles.at(section)) : QVariant();
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
