/*
 * Draws size cells right-aligned and turns byte counts into short texts. sizeText does the scaling
 * and rounding; displayText shows the cell's string as it is, so the view's locale has no effect.
 */
#include "GUI/Delegates/sizedelegate.h"

#include "GUI/Delegates/cellstyle.h"

#include <QCoreApplication>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

namespace {

// Largest number shown in one unit; anything above it moves to the next, so the whole part has at
// most four digits.
constexpr double Largest = 1023.0;

} // namespace

SizeDelegate::SizeDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QString SizeDelegate::displayText(const QVariant& value, const QLocale&) const
{
    return value.toString();
}

void SizeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    applyCellStyle(option, index, Qt::AlignRight | Qt::AlignVCenter);
}

QString SizeDelegate::sizeText(int kind, double bytes)
{
    if (kind == 0 || kind == 2)
        return QStringLiteral("--");
    if (bytes <= Largest)
        return QString::number(bytes, 'f', 0) + QCoreApplication::translate("QObject", " bytes");
    int divisions = 0;
    double value = bytes;
    // Counts the steps of 1024 that choose the unit. For 1572864 bytes the value goes to 1536,
    // then 1.5, so two divisions give "1,5 MB"; 1024 bytes give "1 KB".
    while (value > Largest) {
        value *= 1.0 / 1024.0;
        ++divisions;
    }
    QString unit;
    int decimals = 0;
    switch (divisions) {
    case 1:
        unit = QCoreApplication::translate("QObject", " KB");
        break;
    case 2:
        unit = QCoreApplication::translate("QObject", " MB");
        decimals = 1;
        break;
    case 3:
        unit = QCoreApplication::translate("QObject", " GB");
        decimals = 2;
        break;
    case 4:
        unit = QCoreApplication::translate("QObject", " TB");
        decimals = 2;
        break;
    default:
        return QString();
    }
    // QString::number is locale-independent; the comma is the application's own.
    return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(',')) + unit;
}

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
