#pragma once

#include "GUI/Accounts/endpointedit.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountS3Compatible {

/// Changes a stored S3 Compatible account.
class Edit : public EndpointEdit
{
    Q_OBJECT

public:
    Edit(const QUuid& accountId, QWidget* parent);
};

} // namespace AccountS3Compatible
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
