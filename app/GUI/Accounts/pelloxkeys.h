#pragma once

#include "GUI/Accounts/keypairrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Pellox {

/// The rows of the Pellox dialogs.
KeyPairRows::Keys rowKeys();

} // namespace Pellox
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
