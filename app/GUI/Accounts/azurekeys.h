#pragma once

#include "GUI/Accounts/keypairrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Azure {

/// The rows of the Azure Blob dialogs.
KeyPairRows::Keys rowKeys();

} // namespace Azure
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
