#pragma once

#include "GUI/Accounts/endpointadd.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountMinio {

/// Registers a new Minio account.
class Add : public EndpointAdd
{
    Q_OBJECT

public:
    explicit Add(QWidget* parent);
};

} // namespace AccountMinio
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
