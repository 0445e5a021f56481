/*
 * Gives each Swift-based service its own connection class by passing the provider type to the
 * shared CloudOpenStack constructor, which is all that sets these classes apart from one another.
 */
#include "Swift/cloudopenstackproviders.h"

namespace NRQ {
namespace Cloud {
namespace Api {

CloudOracle::CloudOracle()
    : CloudOpenStack(TypeOracleCloud)
{
}

CloudOracle::~CloudOracle() = default;

CloudRackspace::CloudRackspace()
    : CloudOpenStack(TypeRackspace)
{
}

CloudRackspace::~CloudRackspace() = default;

CloudSoftLayer::CloudSoftLayer()
    : CloudOpenStack(TypeSoftLayer)
{
}

CloudSoftLayer::~CloudSoftLayer() = default;

CloudHPCloud::CloudHPCloud()
    : CloudOpenStack(TypeHPCloud)
{
}

CloudHPCloud::~CloudHPCloud() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
