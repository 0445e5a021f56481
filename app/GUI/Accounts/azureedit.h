#pragma once

#include "GUI/Accounts/keypairedit.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Azure {

/// Changes a stored Azure Blob account.
class Edit : public KeyPairEdit
{
    Q_OBJECT

public:
    Edit(const QUuid& accountId, QWidget* parent);
};

} // namespace Azure
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
