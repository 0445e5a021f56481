#pragma once

#include <QMap>
#include <QSortFilterProxyModel>

namespace NRQ {
namespace Skovel {
namespace Models {
namespace Sorting {

/// Orders the account list by a fixed rank of the provider type and, within a type, by
/// name without regard to case.
class AccountSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit AccountSortProxyModel(QObject* parent = nullptr);
    ~AccountSortProxyModel() override;

public slots:
    /// Sorts by name, then (stably) by type rank.
    void onSorting();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    int rank(int type) const;

    QMap<int, int> m_typeOrder;
};

} // namespace Sorting
} // namespace Models
} // namespace Skovel
} // namespace NRQ
