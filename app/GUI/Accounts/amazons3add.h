#pragma once

#include "GUI/Accounts/keypairadd.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountAmazonS3 {

/// Registers a new Amazon S3 account.
class Add : public KeyPairAdd
{
    Q_OBJECT

public:
    explicit Add(QWidget* parent);
};

} // namespace AccountAmazonS3
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
