#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

/// The desktop's accent colour as "#rrggbb": the highlight colour of the application's
/// palette, which the desktop theme sets. Every kind of control gives the same colour.
QString controlTintColorName(int kind = 0);

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
