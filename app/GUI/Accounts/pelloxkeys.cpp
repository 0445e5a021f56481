#include "GUI/Accounts/pelloxkeys.h"

#include "Foundation/cloudconfignames.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Pellox {

KeyPairRows::Keys rowKeys()
{
    return {QT_TRANSLATE_NOOP("QObject", "Access Key:"), Cloud::Config::S3::AccessKey,
            QT_TRANSLATE_NOOP("QObject", "Secret Key:"), Cloud::Config::S3::SecretKey,
            QStringLiteral("container/folder/.../")};
}

} // namespace Pellox
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
