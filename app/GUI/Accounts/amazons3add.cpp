#include "GUI/Accounts/amazons3add.h"

#include "GUI/Accounts/amazons3keys.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountAmazonS3 {

Add::Add(QWidget* parent)
    : KeyPairAdd(Cloud::TypeAmazonS3, rowKeys(), parent)
{
}

} // namespace AccountAmazonS3
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
