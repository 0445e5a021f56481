#include "Models/reportsortproxymodel.h"

#include "Core/eventrecord.h"
#include "Models/reportmodel.h"

#include <QDateTime>

namespace NRQ {
namespace Skovel {
namespace Models {

namespace {

// New-folder and signed-link records write the time with dots.
constexpr QLatin1String DottedDateTimeFormat("dd.MM.yyyy hh.mm.ss");

QDateTime stamp(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, Core::EventRecord::DateTimeFormat);
    if (!time.isValid())
        time = QDateTime::fromString(text, DottedDateTimeFormat);
    return time;
}

} // namespace

ReportSortProxyModel::ReportSortProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

ReportSortProxyModel::~ReportSortProxyModel() = default;

bool ReportSortProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant leftValue = left.data(Qt::DisplayRole);
    const QVariant rightValue = right.data(Qt::DisplayRole);
    if (left.column() == ReportModel::DateTime) {
        // The stamps begin with the day, so only their times give the order in time;
        // a stamp that reads as a time comes before one that does not.
        const QDateTime leftTime = stamp(leftValue.toString());
        const QDateTime rightTime = stamp(rightValue.toString());
        if (leftTime.isValid() || rightTime.isValid()) {
            if (leftTime.isValid() != rightTime.isValid())
                return leftTime.isValid();
            return leftTime > rightTime;
        }
    }
    return QString::compare(leftValue.toString(), rightValue.toString(), Qt::CaseInsensitive) > 0;
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
