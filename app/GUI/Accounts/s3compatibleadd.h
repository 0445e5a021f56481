#pragma once

#include "GUI/Accounts/endpointadd.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountS3Compatible {

/// Registers a new S3 Compatible account.
class Add : public EndpointAdd
{
    Q_OBJECT

public:
    explicit Add(QWidget* parent);
};

} // namespace AccountS3Compatible
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
