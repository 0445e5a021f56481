#include "GUI/Accounts/minioedit.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountMinio {

Edit::Edit(const QUuid& accountId, QWidget* parent)
    : EndpointEdit(Cloud::TypeMinio, false, accountId, parent)
{
}

} // namespace AccountMinio
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
