#include "GUI/Accounts/amazons3keys.h"

#include "Foundation/cloudconfignames.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountAmazonS3 {

KeyPairRows::Keys rowKeys()
{
    return {QT_TRANSLATE_NOOP("QObject", "Access Key:"), Cloud::Config::S3::AccessKey,
            QT_TRANSLATE_NOOP("QObject", "Secret Key:"), Cloud::Config::S3::SecretKey,
            QStringLiteral("bucket/folder/.../")};
}

} // namespace AccountAmazonS3
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
