#pragma once

#include "GUI/Accounts/keypairrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountAmazonS3 {

/// The rows of the Amazon S3 dialogs.
KeyPairRows::Keys rowKeys();

} // namespace AccountAmazonS3
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
