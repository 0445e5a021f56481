#include "GUI/Accounts/s3compatibleedit.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountS3Compatible {

Edit::Edit(const QUuid& accountId, QWidget* parent)
    : EndpointEdit(Cloud::TypeS3Compatible, true, accountId, parent)
{
}

} // namespace AccountS3Compatible
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
