/*
 * Shows date cells as ready-made text: dateText formats a time, and displayText passes the cell's
 * string through without applying the view's locale.
 */
#include "GUI/Delegates/datetimedelegate.h"

#include "GUI/Delegates/cellstyle.h"

#include <QLocale>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

DateTimeDelegate::DateTimeDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QString DateTimeDelegate::displayText(const QVariant& value, const QLocale&) const
{
    return value.toString();
}

void DateTimeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Runs after the base call, which fills the option from the index and could otherwise
    // overwrite the alignment.
    applyCellStyle(option, index, Qt::AlignLeft | Qt::AlignVCenter);
}

QString DateTimeDelegate::dateText(const QDateTime& time)
{
    return QLocale::system().toString(time.toLocalTime(), QLocale::ShortFormat);
}

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
