/*
 * Joins two source models into one flat list: volume rows come first under their own numbers, and
 * account rows follow, shifted down by the current volume count. Each source's before and after
 * signals are relayed as matching begin and end calls with the shifted rows. Finished insertions
 * and removals, like an edit in the account store, then re-sort the accounts. That sort reaches
 * views as a layout change, during which held account rows are found again by their id.
 */
#include "Models/comboboxmodel.h"

#include "Core/accountmanager.h"
#include "Models/Sorting/accountsortproxymodel.h"
#include "Models/accountmodel.h"
#include "Models/mountpointmodel.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>

namespace NRQ {
namespace Skovel {
namespace Models {

namespace {

constexpr int VolumeKind = 1;
constexpr int AccountKind = 2;
constexpr int Columns = 3;

} // namespace

ComboBoxModel::ComboBoxModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    m_accounts = new Sorting::AccountSortProxyModel(this);
    // The proxy drops the rows of a list that goes without a word: the reset is announced
    // around its own handling, one connection made before the proxy's and one after.
    AccountModel* list = AccountModel::sharedInstance;
    if (list)
        connect(list, &QObject::destroyed, this, [this]() { beginResetModel(); });
    m_accounts->setSourceModel(list);
    if (list)
        connect(list, &QObject::destroyed, this, [this]() { endResetModel(); });
    // This sort and the volume load below run before the relays are connected, so rows already
    // there by then are simply part of the new model and are not announced as insertions.
    m_accounts->onSorting();

    m_volumes = new MountPointModel(this);
    m_volumes->load();

    if (Core::AccountManager* store = Core::AccountManager::instance())
        connect(store, SIGNAL(edit()), this, SLOT(onSorting()));

    // Both sources are relayed with their announcements before and after the change, so
    // views never see rows that are gone or miss rows that came.
    for (QAbstractItemModel* source : {static_cast<QAbstractItemModel*>(m_accounts),
                                       static_cast<QAbstractItemModel*>(m_volumes)}) {
        connect(source, SIGNAL(rowsAboutToBeInserted(QModelIndex, int, int)), this,
                SLOT(beforeInsert(QModelIndex, int, int)));
        connect(source, SIGNAL(rowsInserted(QModelIndex, int, int)), this, SLOT(addRows(QModelIndex, int, int)));
        connect(source, SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)), this,
                SLOT(beforeRemove(QModelIndex, int, int)));
        connect(source, SIGNAL(rowsRemoved(QModelIndex, int, int)), this, SLOT(rowRemove(QModelIndex, int, int)));
        connect(source, SIGNAL(modelAboutToBeReset()), this, SLOT(beforeReset()));
        connect(source, SIGNAL(modelReset()), this, SLOT(afterReset()));
    }
    // Only the accounts are sorted, so only their layout changes are relayed.
    connect(m_accounts, SIGNAL(layoutAboutToBeChanged()), this, SLOT(beforeLayoutChange()));
    connect(m_accounts, SIGNAL(layoutChanged()), this, SLOT(afterLayoutChange()));
    connect(m_volumes, SIGNAL(unmounted(QUuid, QUuid)), this, SIGNAL(unmounted(QUuid, QUuid)));
}

ComboBoxModel::~ComboBoxModel() = default;

int ComboBoxModel::volumeCount() const
{
    return m_volumes->rowCount();
}

// With 3 volumes, account row 2 is row 5 here, while volume row 2 stays row 2. The count is read
// afresh on each call because volumes come and go.
int ComboBoxModel::offsetOf(const QObject* source) const
{
    return source == m_accounts ? volumeCount() : 0;
}

void ComboBoxModel::beforeInsert(const QModelIndex& parent, int first, int last)
{
    // Only top-level rows are shown. The end handler makes the same test, so a begin call is never
    // left without its end, nor an end without its begin.
    if (parent.isValid())
        return;
    const int offset = offsetOf(sender());
    beginInsertRows(QModelIndex(), offset + first, offset + last);
}

void ComboBoxModel::addRows(const QModelIndex& parent, int, int)
{
    if (parent.isValid())
        return;
    // The insertion must be closed before sorting: the sort announces a layout change, which must
    // not fall inside an open insertion.
    endInsertRows();
    onSorting();
}

void ComboBoxModel::beforeRemove(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int offset = offsetOf(sender());
    beginRemoveRows(QModelIndex(), offset + first, offset + last);
}

void ComboBoxModel::rowRemove(const QModelIndex& parent, int, int)
{
    if (parent.isValid())
        return;
    // As with insertions, the removal is closed before the re-sort can announce a layout change.
    endRemoveRows();
    onSorting();
}

void ComboBoxModel::beforeReset()
{
    beginResetModel();
}

void ComboBoxModel::afterReset()
{
    endResetModel();
}

void ComboBoxModel::onSorting()
{
    // The lesser key goes first: the name order of this pass survives among accounts with equal
    // column 2 values as long as the proxy's sort is stable. Swapping the two calls would lose the
    // grouping.
    m_accounts->sort(1, Qt::AscendingOrder);
    m_accounts->sort(2, Qt::AscendingOrder);
    emit sorting();
}

void ComboBoxModel::beforeLayoutChange()
{
    // Announced before the persistent indexes are read, because views may create theirs in answer
    // to this signal. The ids must also be read here, while the proxy still has its old order.
    emit layoutAboutToBeChanged();
    m_heldAccounts.clear();
    const int volumes = volumeCount();
    const QModelIndexList held = persistentIndexList();
    for (const QModelIndex& index : held) {
        // Volume rows do not move in a re-sort and are not held. With 2 volumes, a held row 4 is
        // remembered by the id in proxy row 2.
        if (index.row() >= volumes)
            m_heldAccounts.append(qMakePair(QPersistentModelIndex(index),
                                            m_accounts->index(index.row() - volumes, 0).data().toUuid()));
    }
}

void ComboBoxModel::afterLayoutChange()
{
    const int volumes = volumeCount();
    QHash<QUuid, int> rows;
    for (int row = 0; row < m_accounts->rowCount(); ++row)
        rows.insert(m_accounts->index(row, 0).data().toUuid(), volumes + row);
    for (const auto& held : qAsConst(m_heldAccounts)) {
        const QModelIndex from = held.first;
        const int row = rows.value(held.second, -1);
        // An id that is no longer listed gives -1, and its held index becomes invalid instead of
        // pointing at another account. The column is kept.
        changePersistentIndex(from, row < 0 ? QModelIndex() : index(row, from.column()));
    }
    m_heldAccounts.clear();
    emit layoutChanged();
}

QModelIndex ComboBoxModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ComboBoxModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int ComboBoxModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : volumeCount() + m_accounts->rowCount();
}

int ComboBoxModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Without an account list the proxy has no columns; the volumes still need theirs.
    return m_accounts->sourceModel() ? m_accounts->columnCount() : Columns;
}

QVariant ComboBoxModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.model() != this)
        return QVariant();
    const int volumes = volumeCount();
    const bool volume = index.row() < volumes;
    // The kind follows from the row's position alone, so the sources are not asked.
    if (role == Qt::UserRole)
        return volume ? VolumeKind : AccountKind;
    if (role != Qt::DisplayRole && role != Qt::DecorationRole)
        return QVariant();
    // The inverse of the shift used in the relays: with 2 volumes, row 5 reads proxy row 3.
    const QModelIndex source = volume ? m_volumes->index(index.row(), index.column())
                                      : m_accounts->index(index.row() - volumes, index.column());
    const QVariant value = source.data(role);
    // Only the displayed name is shortened, cutting out its middle when it is wider than NameWidth
    // in the default font. A caller that needs the full name cannot take it from here.
    if (role == Qt::DisplayRole && index.column() == 1)
        return QFontMetrics(QFont()).elidedText(value.toString(), Qt::ElideMiddle, NameWidth);
    return value;
}

QVariant ComboBoxModel::headerData(int section, Qt::Orientation, int) const
{
    return section;
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
