#pragma once

#include <QDateTime>
#include <QStyledItemDelegate>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

/// The date column: modification times in the user's locale, left-aligned.
class DateTimeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DateTimeDelegate(QObject* parent = nullptr);

    QString displayText(const QVariant& value, const QLocale& locale) const override;

    /// The time in local time, in the system locale's short date and time format.
    static QString dateText(const QDateTime& time);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
