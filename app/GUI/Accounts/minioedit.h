#pragma once

#include "GUI/Accounts/endpointedit.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountMinio {

/// Changes a stored Minio account.
class Edit : public EndpointEdit
{
    Q_OBJECT

public:
    Edit(const QUuid& accountId, QWidget* parent);
};

} // namespace AccountMinio
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
