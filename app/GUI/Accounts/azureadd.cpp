#include "GUI/Accounts/azureadd.h"

#include "GUI/Accounts/azurekeys.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Azure {

Add::Add(QWidget* parent)
    : KeyPairAdd(Cloud::TypeAzureBlob, rowKeys(), parent)
{
}

} // namespace Azure
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
