#pragma once

#include "GUI/Accounts/keypairedit.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Pellox {

/// Changes a stored Pellox account.
class Edit : public KeyPairEdit
{
    Q_OBJECT

public:
    Edit(const QUuid& accountId, QWidget* parent);
};

} // namespace Pellox
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
