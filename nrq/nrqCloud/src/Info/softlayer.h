#pragma once

#include "Info/openstack.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of SoftLayer Object Storage, with the authentication
/// service of each of its data centres.
class SoftLayer : public OpenStack
{
public:
    SoftLayer();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
