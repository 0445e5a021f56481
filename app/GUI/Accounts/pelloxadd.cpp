#include "GUI/Accounts/pelloxadd.h"

#include "GUI/Accounts/pelloxkeys.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Pellox {

Add::Add(QWidget* parent)
    : KeyPairAdd(Cloud::TypePellox, rowKeys(), parent)
{
}

} // namespace Pellox
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
