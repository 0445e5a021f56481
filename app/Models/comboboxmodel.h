#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QPair>
#include <QPersistentModelIndex>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Models {

class MountPointModel;
namespace Sorting {
class AccountSortProxyModel;
}

/// Every place a pane can show in one flat list: the mounted volumes (root first), then
/// the stored accounts grouped by provider and sorted by name. Column 0 the id, column 1
/// the name shortened for display, column 2 an account's provider type; the user role
/// gives the kind (1 volume, 2 account). Passes on the news of an unmounted volume.
class ComboBoxModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit ComboBoxModel(QObject* parent = nullptr);
    ~ComboBoxModel() override;

    /// Width in pixels to which names are shortened.
    static constexpr int NameWidth = 150;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void remove(QUuid id);
    void unmounted(QUuid id, QUuid rootId);
    /// The accounts were re-sorted; a receiver that keeps a current row re-selects it by id.
    void sorting();

private slots:
    void addRows(const QModelIndex& parent, int first, int last);
    void rowRemove(const QModelIndex& parent, int first, int last);
    void onSorting();
    void beforeInsert(const QModelIndex& parent, int first, int last);
    void beforeRemove(const QModelIndex& parent, int first, int last);
    void beforeLayoutChange();
    void afterLayoutChange();
    void beforeReset();
    void afterReset();

private:
    int volumeCount() const;
    int offsetOf(const QObject* source) const;

    Sorting::AccountSortProxyModel* m_accounts = nullptr;
    MountPointModel* m_volumes = nullptr;
    // Account rows held by views across a re-sort, by account id.
    QList<QPair<QPersistentModelIndex, QUuid>> m_heldAccounts;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
