#pragma once

#include "Info/openstack.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Oracle Storage Cloud, with the authentication
/// service of each of its data centres.
class OracleCloud : public OpenStack
{
public:
    OracleCloud();
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
