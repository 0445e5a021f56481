#pragma once

#include "GUI/iconmanager.h"

#include <QIcon>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

/// The 19-pixel toolbar picture of the type, rendered once at 19x19 for a toolbar button.
QIcon toolbarImage(TKV::GUI::IconManager::Type type);

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
