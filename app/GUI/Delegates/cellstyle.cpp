#include "GUI/Delegates/cellstyle.h"

#include <QColor>
#include <QPalette>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

namespace {

// The title colour of the sidebar's colour set.
const QColor TextColour(123, 115, 115);

} // namespace

void applyCellStyle(QStyleOptionViewItem* option, const QModelIndex& index, Qt::Alignment alignment)
{
    if (alignment != Qt::Alignment())
        option->displayAlignment = alignment;
    option->palette.setColor(QPalette::All, QPalette::Text, TextColour);
    if (index.isValid() && index.flags() == Qt::ItemIsEnabled)
        option->state = QStyle::State_Off;
}

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
