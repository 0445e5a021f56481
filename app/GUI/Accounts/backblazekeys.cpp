/*
 * Supplies the labels, record keys and path hint that turn the generic key pair rows into the
 * Backblaze B2 form.
 */
#include "GUI/Accounts/backblazekeys.h"

#include "Foundation/cloudconfignames.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountBackBlaze {

KeyPairRows::Keys rowKeys()
{
    // The labels are only marked here; the KeyPairRows constructor translates them in the same
    // "QObject" context.
    return {QT_TRANSLATE_NOOP("QObject", "Key ID:"), Cloud::Config::BackBlaze::AccountId,
            QT_TRANSLATE_NOOP("QObject", "Application Key:"), Cloud::Config::BackBlaze::ApplicationKey,
            QStringLiteral("container|id/folder/.../")};
}

} // namespace AccountBackBlaze
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
