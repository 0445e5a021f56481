/*
 * Compares source cells by the type of their values: two strings as names, two integers through
 * the rank table. onSorting makes two passes over the same lessThan, which tells them apart by
 * value type alone.
 */
#include "Models/Sorting/accountsortproxymodel.h"

#include "Foundation/cloudtype.h"

namespace NRQ {
namespace Skovel {
namespace Models {
namespace Sorting {

AccountSortProxyModel::AccountSortProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_typeOrder{{Cloud::TypeAmazonS3, 0}, {Cloud::TypeAzureBlob, 1}, {Cloud::TypeBackBlaze, 2},
                  {Cloud::TypePellox, 3},   {Cloud::TypeMinio, 4},     {Cloud::TypeS3Compatible, 5}}
{
}

AccountSortProxyModel::~AccountSortProxyModel() = default;

int AccountSortProxyModel::rank(int type) const
{
    // A type missing from the table gets 0, the same rank as TypeAmazonS3, so it sorts among those
    // accounts.
    return m_typeOrder.value(type, 0);
}

void AccountSortProxyModel::onSorting()
{
    // The type pass must come last: being stable, it keeps the name order among accounts of equal
    // rank.
    sort(1, Qt::AscendingOrder);
    sort(2, Qt::AscendingOrder);
}

bool AccountSortProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = sourceModel()->data(left, Qt::DisplayRole);
    const QVariant b = sourceModel()->data(right, Qt::DisplayRole);
    if (a.type() == QVariant::String && b.type() == QVariant::String)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
    if (a.type() == QVariant::Int && b.type() == QVariant::Int)
        return rank(a.toInt()) < rank(b.toInt());
    return false;
}

} // namespace Sorting
} // namespace Models
} // namespace Skovel
} // namespace NRQ
