#pragma once

#include <QSortFilterProxyModel>

namespace NRQ {
namespace Skovel {
namespace Models {
namespace Sorting {

/// The sort order of every pane tab, chosen by the source model's "ModelType": local
/// rows by their file information, cloud rows by the values the content model publishes,
/// search results in the order they arrived. Folders come first in ascending Name, Size
/// and Type; ".." never moves. Filters nothing.
class SortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SortFilterProxyModel(QObject* parent = nullptr);
    ~SortFilterProxyModel() override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

} // namespace Sorting
} // namespace Models
} // namespace Skovel
} // namespace NRQ
