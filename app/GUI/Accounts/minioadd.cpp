#include "GUI/Accounts/minioadd.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountMinio {

Add::Add(QWidget* parent)
    : EndpointAdd(Cloud::TypeMinio, false, parent)
{
}

} // namespace AccountMinio
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
