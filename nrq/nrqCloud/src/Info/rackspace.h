#pragma once

#include "Info/openstack.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Rackspace Cloud Files, with its US and UK
/// identity services.
class Rackspace : public OpenStack
{
public:
    Rackspace();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
