// Registers the OpenStack Swift provider types and private part with the foundation's factories.

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/cloudprivatefactory.h"
#include "Swift/cloudopenstack.h"
#include "Swift/cloudopenstackprivate.h"
#include "Swift/cloudopenstackproviders.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

template <typename Connection>
void add(Type type)
{
    CloudFactory::registerType(type, [] { return new Connection; });
}

bool registerSwiftFamily()
{
    CloudPrivateFactory::instance().registerOwn<PartKind::OpenStack>(
        [](Type) { return new CloudOpenStackPrivate; });

    CloudFactory::registerType(TypeOpenstack, [] { return new CloudOpenStack(TypeOpenstack); });
    add<CloudOracle>(TypeOracleCloud);
    add<CloudRackspace>(TypeRackspace);
    add<CloudSoftLayer>(TypeSoftLayer);
    add<CloudHPCloud>(TypeHPCloud);
    add<CloudHPCloud>(TypeHPHelion);
    return true;
}

const bool registered = registerSwiftFamily();

} // namespace

} // namespace Api
} // namespace Cloud
} // namespace NRQ
