#pragma once

#include "GUI/Accounts/keypairadd.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Azure {

/// Registers a new Azure Blob account.
class Add : public KeyPairAdd
{
    Q_OBJECT

public:
    explicit Add(QWidget* parent);
};

} // namespace Azure
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
