#include "GUI/Accounts/azurekeys.h"

#include "Foundation/cloudconfignames.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Azure {

KeyPairRows::Keys rowKeys()
{
    return {QT_TRANSLATE_NOOP("QObject", "Account Name:"), Cloud::Config::AzureBlob::Username,
            QT_TRANSLATE_NOOP("QObject", "Shared Key:"), Cloud::Config::AzureBlob::Password,
            QStringLiteral("container/folder/.../")};
}

} // namespace Azure
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
