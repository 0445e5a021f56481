#include "GUI/Accounts/s3compatibleadd.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountS3Compatible {

Add::Add(QWidget* parent)
    : EndpointAdd(Cloud::TypeS3Compatible, true, parent)
{
}

} // namespace AccountS3Compatible
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
