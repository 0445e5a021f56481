#include "GUI/Accounts/azureedit.h"

#include "GUI/Accounts/azurekeys.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Azure {

Edit::Edit(const QUuid& accountId, QWidget* parent)
    : KeyPairEdit(Cloud::TypeAzureBlob, rowKeys(), accountId, parent)
{
}

} // namespace Azure
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
