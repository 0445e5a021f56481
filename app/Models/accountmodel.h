#pragma once

#include <QAbstractItemModel>
#include <QUuid>
#include <QVector>

namespace NRQ {
namespace Skovel {
namespace Models {

/// Name of the account model, for those who look it up by name.
constexpr const char Nrq_AccountModelInfo[] = "Nrq_AccountModelInfo";

/// The stored cloud accounts, one row per account id in the order they were added: the
/// id, the name with the provider's icon, and the provider type. Holds only the ids; every
/// cell is read live from the account store, whose add and remove the rows follow.
class AccountModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    /// The most recently made account model; the location lists put their proxies over it.
    static AccountModel* sharedInstance;

    explicit AccountModel(QObject* parent = nullptr);
    ~AccountModel() override;

    /// Follows the account store and fills the rows (reading the accounts file when the
    /// store holds none yet).
    void load();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    /// A row was appended.
    void add();
    void remove(QUuid id);

private slots:
    void onAdd(QUuid id);
    void onUpdate(QUuid id);
    void onRemove(QUuid id);

private:
    QVector<QUuid> m_ids;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
