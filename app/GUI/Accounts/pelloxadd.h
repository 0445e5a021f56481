#pragma once

#include "GUI/Accounts/keypairadd.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace Pellox {

/// Registers a new Pellox account.
class Add : public KeyPairAdd
{
    Q_OBJECT

public:
    explicit Add(QWidget* parent);
};

} // namespace Pellox
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
