#pragma once

#include <QSortFilterProxyModel>

namespace NRQ {
namespace Skovel {
namespace Models {

/// Sorts the history table so that the order a view calls ascending runs from the
/// greatest value to the smallest: the newest time stamp first, texts from Z to A.
class ReportSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ReportSortProxyModel(QObject* parent = nullptr);
    ~ReportSortProxyModel() override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
