#pragma once

#include "GUI/Accounts/keypairedit.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountAmazonS3 {

/// Changes a stored Amazon S3 account.
class Edit : public KeyPairEdit
{
    Q_OBJECT

public:
    Edit(const QUuid& accountId, QWidget* parent);
};

} // namespace AccountAmazonS3
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
