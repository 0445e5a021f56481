#pragma once

#include <QModelIndex>
#include <QStyleOptionViewItem>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

/// The look the size, type and date columns share: their text colour, the given
/// alignment (none keeps the base one), and an enabled-only cell drawn as plain.
void applyCellStyle(QStyleOptionViewItem* option, const QModelIndex& index, Qt::Alignment alignment);

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
