#include "GUI/Accounts/amazons3edit.h"

#include "GUI/Accounts/amazons3keys.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountAmazonS3 {

Edit::Edit(const QUuid& accountId, QWidget* parent)
    : KeyPairEdit(Cloud::TypeAmazonS3, rowKeys(), accountId, parent)
{
}

} // namespace AccountAmazonS3
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
