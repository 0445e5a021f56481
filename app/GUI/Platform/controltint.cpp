#include "GUI/Platform/controltint.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

QString controlTintColorName(int kind)
{
    Q_UNUSED(kind)
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight).name(QColor::HexRgb);
}

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
