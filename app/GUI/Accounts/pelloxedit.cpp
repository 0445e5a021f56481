#include "GUI/Accounts/pelloxedit.h"

#include "GUI/Accounts/pelloxkeys.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Pellox {

Edit::Edit(const QUuid& accountId, QWidget* parent)
    : KeyPairEdit(Cloud::TypePellox, rowKeys(), accountId, parent)
{
}

} // namespace Pellox
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
