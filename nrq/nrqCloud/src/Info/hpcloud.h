#pragma once

#include "Info/openstack.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of HP Cloud Object Storage (also used for HP Helion);
/// it always reports the HPCloud type.
class HPCloud : public OpenStack
{
public:
    HPCloud();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
